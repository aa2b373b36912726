// Stand-in for the HKEY_CURRENT_USER registry: keys holding typed values with their exact bytes.
// The store persists per user in one file, "registry", in the registry folder (WEXBRIDGE_REGISTRY,
// else $XDG_CONFIG_HOME or ~/.config, in the application's folder "mervale"); every change is
// written to a temporary file, synced and renamed over it (format: posix/Registry.cpp).
// Thread-safe: one process-wide lock guards the store.
#pragma once

#include <string>

#include "platform/WinTypes.h"

struct RegistryKey;
using HKEY = RegistryKey*;

// The predefined root key.
extern const HKEY HKEY_CURRENT_USER;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// Opens `subKey` (backslash-separated, may be empty) below `key`, reading the store again first
// when another process changed it. ERROR_SUCCESS and *result set, or ERROR_FILE_NOT_FOUND
// (*result null) when the key does not exist; ERROR_INVALID_HANDLE for a key not open.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result);
// Creates `subKey` (and its parents) when missing, then opens it. ERROR_ACCESS_DENIED (*result
// null) when the store cannot be written.
LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result);
// Reads a value, copying its stored bytes as they are (no NUL is added). With `data` null only the
// type and size are given. ERROR_FILE_NOT_FOUND when missing; ERROR_MORE_DATA (nothing copied,
// *dataSize set to the size needed) when too small; ERROR_INVALID_PARAMETER when `data` is given
// without `dataSize`. Key and value names are compared without regard to case. Access rights are
// not checked.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// Stores a value of `type` with exactly `dataSize` bytes of `data`, durably (temporary file and
// rename). ERROR_ACCESS_DENIED when the store cannot be written; nothing changes then (when only
// the final sync of the folder failed, the new store is in place but may not survive a power
// cut: the change is kept and ERROR_ACCESS_DENIED still reports the doubt). ERROR_FILE_NOT_FOUND
// when the key was deleted meanwhile; ERROR_INVALID_PARAMETER for null `data` with a size.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
// Deletes a value. ERROR_FILE_NOT_FOUND when missing; ERROR_ACCESS_DENIED as RegSetValueExA.
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Closes a key handle (closing HKEY_CURRENT_USER does nothing). ERROR_INVALID_HANDLE for a
// handle that is not open.
LONG RegCloseKey(HKEY key);

// ---- Added to the Windows-shaped set ----

// Deletes the key `subKey` below `key` with its values. ERROR_FILE_NOT_FOUND when missing;
// ERROR_ACCESS_DENIED when it has subkeys, is the root, or the store cannot be written.
LONG RegDeleteKeyA(HKEY key, const char* subKey);

namespace platform {
// The host path of the store file (for tests that damage or inspect it).
std::string RegistryStoreFile();
// Test seam: removes the store file; the registry is empty afterwards.
void EraseRegistry();
}  // namespace platform
