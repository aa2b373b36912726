// Window messages: an HWND names a window object of this layer with a thread-safe queue.
// PostMessage appends a message and returns; SendMessage returns only after the window's owner
// has handled it (at once when called on the thread that pumps the window). Messages arrive in
// the order posted or sent. The pumping thread is the window's creator until a thread calls
// GetMessage or PeekMessageWait on it. A sender waits as long as nobody dispatches its message:
// a window that is never pumped keeps it waiting until the window is destroyed.
#pragma once

#include "platform/WinTypes.h"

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
// Destroys the window. Messages still queued are dropped (their payloads are not released);
// waiting senders get 0; later calls with the handle fail (FALSE or 0).
void DestroyMessageWindow(HWND hwnd);

// Appends a message and returns at once. FALSE when the window does not exist.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure's answer to the message; 0 when the window does not exist, has no procedure,
// is destroyed while the sender waits, or its pump fetched the message without dispatching it.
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
