// Folder listing with a wildcard pattern ("C:\Music\*.mp3", "C:\Music\*"), Windows-shaped. '*'
// and '?' match without regard to case; entries come in name order without regard to case.
// Each entry says what it is, links followed: a folder (FILE_ATTRIBUTE_DIRECTORY), a regular
// file (FILE_ATTRIBUTE_NORMAL) or anything else, a FIFO, device or socket
// (FILE_ATTRIBUTE_DEVICE); dangling links are left out.
// A host name that cannot be written in a library path (it holds a backslash) is listed with
// FILE_ATTRIBUTE_UNSTORABLE beside what it is, for the caller to pass over and tell; a name too
// long for cFileName is passed over with a log line. Each search handle belongs to one thread.
#pragma once

#include "platform/WinTypes.h"

inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// This platform's own: the name cannot be part of a library path (never set on Windows, whose
// names hold no backslash).
inline constexpr DWORD FILE_ATTRIBUTE_UNSTORABLE = 0x80000000;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  DWORD nFileSizeLow;
  int64_t modifiedTime;  // seconds since 1 January 1970
  char cFileName[MAX_PATH];
};

struct FolderSearch;
using HANDLE = FolderSearch*;
inline HANDLE const INVALID_HANDLE_VALUE = nullptr;

// Starts a search for `pattern` (a folder, a backslash and a name pattern); fills the first
// match. INVALID_HANDLE_VALUE when the folder cannot be read or nothing matches; GetLastError
// then tells which (ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND).
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// The outcome of this thread's last FindFirstFileA: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no
// such folder, or nothing matched), ERROR_ACCESS_DENIED (the folder cannot be read).
DWORD GetLastError();
// The next match; FALSE when there is none.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
