// Locating, locking, opening and saving the library for the command-line application.

#include "app/LibrarySession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "library/LibraryFolder.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/WriteFailure.h"

#include "app/CatalogueView.h"
#include "app/SongOutput.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Wexbridge\\Spinwell";

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

std::string Home() { return EnvironmentOr("HOME", "/"); }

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
    std::error_code made;
    std::filesystem::create_directories(data, made);
    if (made) {
      *error = "cannot make the data folder " + data + ": " + made.message();
      RegCloseKey(key);
      return false;
    }
    *libraryFolder = mervale::LibraryFolder(data);
    found = !libraryFolder->empty() && WriteSetting(key, "SpinwellDir", *libraryFolder);
    if (!found) *error = "cannot store the application folder setting" + WriteFailureCause();
  }
  RegCloseKey(key);
  return found;
}

}  // namespace

std::string WriteFailureCause() {
  std::string path;
  int error = 0;
  if (!platform::TakeWriteFailure(&path, &error)) return "";
  if (error == ELOOP) return ": cannot write " + path + ": it is a symbolic link, never followed";
  return ": cannot write " + path + ": " + std::strerror(error);
}

LibrarySession::~LibrarySession() {
  // A caller that wants the outcome calls Close; here a failed close has only its log line.
  if (open_) (void)engine_.Shutdown(nullptr);
}

bool LibrarySession::FindFolder(const std::string& folderOverride, std::string* error) {
  if (folderOverride.empty()) {
    std::string libraryFolder;
    if (!RegisteredFolder(&libraryFolder, error)) return false;
    hostFolder_ = platform::HostPath(libraryFolder.c_str());
  } else {
    // A settings store of the run's own, beside the library, names this folder to the engine
    // (written only when it does not name it yet, so that a run that changes nothing writes
    // nothing).
    hostFolder_ = platform::AbsoluteHostPath(folderOverride);
    std::string store = hostFolder_ + "/.mervale-settings";
    std::error_code ignored;
    std::filesystem::create_directories(store, ignored);
    const bool stored = platform::SetEnvironment("WEXBRIDGE_REGISTRY", store) &&
                        mervale::UseLibraryFolder(hostFolder_);
    if (!stored) {
      *error = "cannot use " + hostFolder_ + " as the library folder" + WriteFailureCause();
      return false;
    }
  }
  std::error_code made;
  std::filesystem::create_directories(hostFolder_, made);
  std::error_code looked;
  if (hostFolder_.empty() || !std::filesystem::is_directory(hostFolder_, looked)) {
    *error = "the library folder '" + hostFolder_ + "' does not exist and cannot be made" +
             (made ? ": " + made.message() : std::string());
    return false;
  }
  return true;
}

bool LibrarySession::Open(const std::string& folderOverride, std::string* error) {
  if (!FindFolder(folderOverride, error)) return false;
  long holder = 0;
  if (!lock_.Acquire(LockPath(), &holder, &holderLines_)) {
    heldElsewhere_ = holder >= 0;
    holder_ = holder;
    if (holder > 0) {
      *error = "the library in " + hostFolder_ + " is in use by process " + std::to_string(holder);
    } else if (holder == 0) {
      *error = "the library in " + hostFolder_ + " is in use by another process";
    } else {
      *error = "cannot create the lock file in " + hostFolder_ + WriteFailureCause();
    }
    return false;
  }
  if (!platform::SetWorkingFolder(hostFolder_)) {
    *error = "cannot enter the library folder " + hostFolder_;
    return false;
  }
  // A library the user may only read still answers the commands that only read.
  database_.openReadOnlyWhenNeeded = true;
  // People search as they type: "bjork" finds "Björk".
  engine_.SetAccentFolding(true);
  const bool initialized = engine_.Initialize(&database_);
  if (engine_.MovedAside()[0] != '\0') {
    std::fprintf(stderr,
                 "mervale: %s was no readable library; it was kept as %s and a new, empty "
                 "library was made\n",
                 DisplayPath(engine_.path).c_str(), DisplayPath(engine_.MovedAside()).c_str());
  }
  if (!initialized) {
    *error = "cannot open or create the library in " + hostFolder_ + WriteFailureCause() +
             " (see the log)";
    return false;
  }
  (void)LoadCatalogueView(engine_);  // unreadable catalogues: genres show by number only
  open_ = true;
  return true;
}

std::string LibrarySession::LockPath() const { return hostFolder_ + "/Wexbridge.wdb.lock"; }

bool LibrarySession::RecordInLock(const std::string& lines) { return lock_.RecordLines(lines); }

bool LibrarySession::Close(std::string* error) {
  if (!open_) return true;
  if (!engine_.Shutdown(nullptr)) {
    *error = "saving the library failed" + WriteFailureCause() +
             "; its file keeps what was saved before (see wdb.log in " + hostFolder_ + ")";
    return false;
  }
  if (database_.CountsLeftToNextOpen()) {
    closeNote_ =
        "the changes are stored, though the library file's counts of songs added could "
        "not be brought up to date" +
        WriteFailureCause() + " (the next command that opens the library does it)";
  }
  open_ = false;
  lock_.Release();
  return true;
}

std::string DefaultMusicFolder() {
  std::string folder = EnvironmentOr("XDG_MUSIC_DIR", "");
  if (!folder.empty()) return folder;
  // Read as every file the program reads: only a regular file, never waiting on a FIFO.
  const std::string settings =
      EnvironmentOr("XDG_CONFIG_HOME", Home() + "/.config") + "/user-dirs.dirs";
  FILE* dirs = platform::OpenFile(settings.c_str(), "r");
  std::string found;
  char text[4096];
  while (found.empty() && dirs != nullptr && std::fgets(text, sizeof(text), dirs) != nullptr) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::string prefix = "XDG_MUSIC_DIR=\"";
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1) continue;
    found = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (found.rfind("$HOME", 0) == 0) found = Home() + found.substr(5);
  }
  if (dirs != nullptr) (void)platform::CloseFile(dirs);  // read only: nothing to lose
  return found.empty() ? Home() + "/Music" : found;
}

std::string TypedFolder(const std::string& typed) {
  if (typed.empty() || typed[0] == '/') return typed;
  if (typed == "~") return Home();
  if (typed.rfind("~/", 0) == 0) return Home() + typed.substr(1);
  const std::string music = DefaultMusicFolder();
  return music + (!music.empty() && music.back() == '/' ? "" : "/") + typed;
}
