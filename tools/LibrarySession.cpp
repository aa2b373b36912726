// Locating, locking, opening and saving the library for the command-line application.

#include "tools/LibrarySession.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Wexbridge\\Spinwell";

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

std::string Home() { return EnvironmentOr("HOME", "/"); }

// The library path of a host folder, ending in a backslash; empty when it cannot be written.
std::string LibraryFolderPath(const std::string& hostFolder) {
  char path[260];
  if (!platform::LibraryPath(hostFolder, path, sizeof(path) - 1)) return "";
  size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] != '\\') {
    path[length] = '\\';
    path[length + 1] = '\0';
  }
  return path;
}

// A string value of the settings key; false when missing. Values without a terminating NUL are
// read up to their length.
bool ReadSetting(HKEY key, const char* name, std::string* value) {
  BYTE data[261] = {};
  DWORD size = 260;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  data[size < 260 ? size : 260] = 0;
  *value = reinterpret_cast<const char*>(data);
  return !value->empty();
}

bool WriteSetting(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Writes the value only when the store does not already hold it, so that a run that changes
// nothing writes nothing.
bool WriteSettingOnce(HKEY key, const char* name, const std::string& value) {
  std::string stored;
  return (ReadSetting(key, name, &stored) && stored == value) || WriteSetting(key, name, value);
}

// The library folder the engine will use: "LibraryPath", else "SpinwellDir", which is set on
// first run to a data folder of the application's own, as an installer would.
bool RegisteredFolder(std::string* libraryFolder, std::string* error) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, &key) != ERROR_SUCCESS) {
    *error = "cannot open the settings store";
    return false;
  }
  bool found = ReadSetting(key, "LibraryPath", libraryFolder) ||
               ReadSetting(key, "SpinwellDir", libraryFolder);
  if (!found) {
    std::string data = EnvironmentOr("XDG_DATA_HOME", Home() + "/.local/share") + "/mervale";
    std::filesystem::create_directories(data);
    *libraryFolder = LibraryFolderPath(data);
    found = !libraryFolder->empty() && WriteSetting(key, "SpinwellDir", *libraryFolder);
    if (!found) *error = "cannot store the application folder setting";
  }
  RegCloseKey(key);
  return found;
}

}  // namespace

LibrarySession::~LibrarySession() {
  if (open_) engine_.Shutdown(nullptr);
}

bool LibrarySession::FindFolder(const std::string& folderOverride, std::string* error) {
  if (folderOverride.empty()) {
    std::string libraryFolder;
    if (!RegisteredFolder(&libraryFolder, error)) return false;
    hostFolder_ = platform::HostPath(libraryFolder.c_str());
  } else {
    // A settings store of the run's own, beside the library, names this folder to the engine.
    hostFolder_ = platform::AbsoluteHostPath(folderOverride);
    std::string store = hostFolder_ + "/.mervale-settings";
    std::error_code ignored;
    std::filesystem::create_directories(store, ignored);
    HKEY key = nullptr;
    std::string libraryFolder = LibraryFolderPath(hostFolder_);
    bool stored = !libraryFolder.empty() && platform::SetEnvironment("WEXBRIDGE_REGISTRY", store) &&
                  RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, &key) == ERROR_SUCCESS &&
                  WriteSettingOnce(key, "LibraryPath", libraryFolder);
    if (key != nullptr) RegCloseKey(key);
    if (!stored) {
      *error = "cannot use " + hostFolder_ + " as the library folder";
      return false;
    }
  }
  std::error_code made;
  std::filesystem::create_directories(hostFolder_, made);
  if (hostFolder_.empty() || !std::filesystem::is_directory(hostFolder_)) {
    *error = "the library folder '" + hostFolder_ + "' does not exist and cannot be made";
    return false;
  }
  return true;
}

bool LibrarySession::Open(const std::string& folderOverride, std::string* error) {
  if (!FindFolder(folderOverride, error)) return false;
  long holder = 0;
  if (!lock_.Acquire(hostFolder_ + "/Wexbridge.wdb.lock", &holder)) {
    heldElsewhere_ = holder >= 0;
    if (holder > 0) {
      *error = "the library in " + hostFolder_ + " is in use by process " + std::to_string(holder);
    } else if (holder == 0) {
      *error = "the library in " + hostFolder_ + " is in use by another process";
    } else {
      *error = "cannot create the lock file in " + hostFolder_;
    }
    return false;
  }
  if (!platform::SetWorkingFolder(hostFolder_)) {
    *error = "cannot enter the library folder " + hostFolder_;
    return false;
  }
  if (!engine_.Initialize(&database_)) {
    *error = "cannot open or create the library in " + hostFolder_ + " (see the log)";
    return false;
  }
  open_ = true;
  return true;
}

bool LibrarySession::Close(std::string* error) {
  if (!open_) return true;
  if (!engine_.Shutdown(nullptr)) {
    *error = "saving the library failed; its file keeps what was saved before (see wdb.log in " +
             hostFolder_ + ")";
    return false;
  }
  open_ = false;
  lock_.Release();
  return true;
}

std::string DefaultMusicFolder() {
  std::string folder = EnvironmentOr("XDG_MUSIC_DIR", "");
  if (!folder.empty()) return folder;
  std::ifstream dirs(EnvironmentOr("XDG_CONFIG_HOME", Home() + "/.config") + "/user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string prefix = "XDG_MUSIC_DIR=\"";
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1) continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    return value;
  }
  return Home() + "/Music";
}
