// Window messages: an HWND names a window object of this layer with a thread-safe queue.
// PostMessage appends a message and returns; SendMessage returns only after the window's owner
// has handled it (at once when called on the thread that pumps the window). Messages arrive in
// the order posted or sent.
#pragma once

#include "platform/WinTypes.h"

struct MessageWindow;
using HWND = MessageWindow*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Called for each message a pump dispatches.
using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A new window whose messages `procedure` handles (null: messages are only queued and read).
// The thread that calls GetMessage on it is its pumping thread.
HWND CreateMessageWindow(WNDPROC procedure);
// Destroys the window. Messages still queued are dropped (their payloads are not released).
void DestroyMessageWindow(HWND hwnd);

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for the next message of `hwnd` and fills `msg`; FALSE when the window was told to quit
// (PostQuitMessage) and the queue is empty.
BOOL GetMessage(MSG* msg, HWND hwnd);
// As GetMessage but waits at most `timeoutMs` milliseconds; FALSE when nothing arrived.
BOOL PeekMessageWait(MSG* msg, HWND hwnd, DWORD timeoutMs);
// Hands `msg` to the window's procedure (answers 0 without one) and releases a SendMessage
// waiting for it.
LRESULT DispatchMessage(const MSG* msg);
// Makes GetMessage answer FALSE once the queue is empty.
void PostQuitMessage(HWND hwnd);
