// Stand-in for the HKEY_CURRENT_USER registry: keys holding typed values with their exact bytes.
// The store persists per user in one file under the registry folder (WEXBRIDGE_REGISTRY, else
// $XDG_CONFIG_HOME or ~/.config, in the application's folder); every change is written to a
// temporary file and renamed over it. Thread-safe: one process-wide lock guards the store.
#pragma once

#include "platform/WinTypes.h"

struct RegistryKey;
using HKEY = RegistryKey*;

// The predefined root key.
extern const HKEY HKEY_CURRENT_USER;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// Opens `subKey` (backslash-separated, may be empty) below `key`. ERROR_SUCCESS and *result set,
// or ERROR_FILE_NOT_FOUND when the key does not exist.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result);
// Creates `subKey` (and its parents) when missing, then opens it.
LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result);
// Reads a value. With `data` null only the type and size are given. ERROR_FILE_NOT_FOUND when
// missing; ERROR_MORE_DATA (nothing copied, *dataSize set to the size needed) when too small.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// Stores a value of `type` with exactly `dataSize` bytes of `data`, durably (temporary file and
// rename). ERROR_ACCESS_DENIED when the store cannot be written; nothing changes then.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
// Deletes a value. ERROR_FILE_NOT_FOUND when missing.
LONG RegDeleteValueA(HKEY key, const char* valueName);
LONG RegCloseKey(HKEY key);
