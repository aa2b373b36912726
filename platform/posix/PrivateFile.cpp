// POSIX implementation of the owner-only files: a temporary file created anew (never through a
// link) with mode 0600 (and fchmod, whatever the umask), write, fsync, rename; reading checks the
// owner and mode on the open descriptor.

#include "platform/PrivateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "platform/posix/RegularFile.h"

namespace {

// True when `status` belongs to this user and nobody else may read, write or enter it.
bool OwnedAlone(const struct stat& status) {
  return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// True when `path` is a folder of this user alone; otherwise `why` says what it is.
bool FolderOfUserAlone(const std::string& path, std::string* why) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *why = path + " is no folder";
    return false;
  }
  if (!OwnedAlone(status)) {
    *why = path + " is not the user's alone";
    return false;
  }
  return true;
}

}  // namespace

namespace platform {

bool WritePrivateFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  const int fd = CreateFreshFile(temporary.c_str(), O_WRONLY, 0600);
  if (fd < 0) return false;
  bool written = fchmod(fd, 0600) == 0;
  for (size_t at = 0; written && at < text.size();) {
    const ssize_t step = write(fd, text.data() + at, text.size() - at);
    written = step > 0;
    if (written) at += static_cast<size_t>(step);
  }
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  written = written && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) unlink(temporary.c_str());
  return written;
}

bool ReadPrivateFile(const std::string& path, size_t limit, std::string* text) {
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && OwnedAlone(status) &&
              static_cast<size_t>(status.st_size) <= limit;
  if (read) {
    text->resize(static_cast<size_t>(status.st_size));
    const ssize_t got = pread(fd, text->data(), text->size(), 0);
    read = got == static_cast<ssize_t>(text->size());
  }
  close(fd);  // read only: nothing to lose
  if (!read) text->clear();
  return read;
}

bool UserSecret(const std::string& name, size_t bytes, std::string* secret) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;  // read once per process
  std::lock_guard<std::mutex> hold(mutex);
  secret->clear();
  if (auto found = known.find(name); found != known.end()) {
    *secret = found->second;
    return true;
  }
  const char* stateHome = std::getenv("XDG_STATE_HOME");
  std::string state = stateHome != nullptr ? stateHome : "";
  if (state.empty() || state[0] != '/') {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return false;
    state = std::string(home) + "/.local/state";
  }
  const std::string folder = state + "/mervale";
  const std::string path = folder + "/" + name;
  if (!ReadPrivateFile(path, bytes, secret) || secret->size() != bytes) {
    std::error_code ignored;  // a folder that cannot be made fails the write below
    std::filesystem::create_directories(folder, ignored);
    std::random_device random;
    std::string fresh(bytes, '\0');
    for (char& byte : fresh) byte = static_cast<char>(random());
    // Another process may make the file at the same time: whichever rename came last holds,
    // and that is what is read back.
    if (!WritePrivateFile(path, fresh) || !ReadPrivateFile(path, bytes, secret) ||
        secret->size() != bytes) {
      secret->clear();
      return false;
    }
  }
  known[name] = *secret;
  return true;
}

std::string UserRuntimeFolder(const std::string& name, std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') {
    *why = "XDG_RUNTIME_DIR is not set";
    return "";
  }
  if (runtime[0] != '/') {
    *why = std::string("XDG_RUNTIME_DIR is no absolute path: ") + runtime;
    return "";
  }
  if (!FolderOfUserAlone(runtime, why)) return "";
  const std::string folder = std::string(runtime) + "/" + name;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = folder + ": " + std::strerror(errno);
    return "";
  }
  return FolderOfUserAlone(folder, why) ? folder : "";
}

std::vector<std::string> FolderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace platform
