// The Windows-shaped base types that the platform layer's services use. Only the few names the
// system needs; widths as on the 32-bit platform the system was written for, pointers native.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr int MAX_PATH = 260;

// A window of platform/WindowMessages.h, by handle.
struct MessageWindow;
using HWND = MessageWindow*;

// A re-entrant lock of platform/CriticalSection.h.
struct CRITICAL_SECTION {
  void* lock = nullptr;  // the platform's recursive mutex, made by InitializeCriticalSection
};
