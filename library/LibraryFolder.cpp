// The application's helpers of library/LibraryFolder.h: the settings store's "LibraryPath" and
// the path mapping of platform/Paths.h.

#include "library/LibraryFolder.h"

#include <cstring>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace mervale {

namespace {

constexpr const char* kSettingsKey = "Software\\Wexbridge\\Spinwell";
constexpr size_t kPathSize = 260;

// The text value `name` of `key`; empty when missing. A value without a terminating NUL is read
// up to its length.
std::string ReadSetting(HKEY key, const char* name) {
  BYTE data[kPathSize + 1] = {};
  DWORD size = kPathSize;
  DWORD type = REG_NONE;
  if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return "";
  data[size < kPathSize ? size : kPathSize] = 0;
  return reinterpret_cast<const char*>(data);
}

}  // namespace

bool LibraryPath(const std::string& hostPath, char* out, size_t size) {
  return platform::LibraryPath(hostPath, out, size);
}

std::string LibraryFolder(const std::string& hostFolder) {
  char path[kPathSize];
  if (!platform::LibraryPath(hostFolder, path, sizeof(path) - 1)) return "";
  const size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] != '\\') {
    path[length] = '\\';
    path[length + 1] = '\0';
  }
  return path;
}

std::string HostPath(const char* libraryPath) { return platform::HostPath(libraryPath); }

bool UseLibraryFolder(const std::string& hostFolder) {
  const std::string folder = LibraryFolder(hostFolder);
  HKEY key = nullptr;
  if (folder.empty() || RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) {
    return false;
  }
  const bool stored =
      ReadSetting(key, "LibraryPath") == folder ||
      RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return stored;
}

}  // namespace mervale
