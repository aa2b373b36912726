// Library paths to host paths and back over POSIX. The drive table is read from
// WEXBRIDGE_DRIVES at first use and guarded by one mutex; the look-up of names without regard
// to case reads the folders on the way, so it costs one lstat per component (and one folder
// listing per component whose exact name does not exist).

#include "platform/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace platform {
namespace {

constexpr int kDriveCount = 26;

struct DriveTable {
  std::mutex mutex;
  bool loaded = false;
  std::array<std::string, kDriveCount> folders;  // empty: not mapped
};

DriveTable& Drives() {
  static DriveTable* table = new DriveTable;  // never destroyed: threads may map paths at exit
  return *table;
}

int DriveIndex(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Splits `path` at slashes (and at backslashes unless `keepBackslash`) and folds "." and ".."
// lexically. In a `rooted` path ".." never climbs above the start (a drive's folder stays its
// root); a relative path keeps its leading "..".
std::vector<std::string> SplitComponents(std::string_view path, bool keepBackslash, bool rooted) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != '/' && (keepBackslash || path[end] != '\\')) {
      ++end;
    }
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.emplace_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& base, const std::string& name) {
  if (base.empty()) {
    return name;
  }
  return base.back() == '/' ? base + name : base + "/" + name;
}

// A host folder in its normal form: absolute, no trailing slash except for "/" itself.
std::string NormalFolder(const std::string& folder) {
  std::string normal = "/";
  for (const std::string& part : SplitComponents(folder, true, true)) {
    normal = Join(normal, part);
  }
  return normal;
}

void LoadLocked(DriveTable& table) {
  table.folders.fill(std::string());
  table.folders['Z' - 'A'] = "/";
  table.loaded = true;
  const char* env = std::getenv("WEXBRIDGE_DRIVES");
  std::string_view text = env == nullptr ? std::string_view() : env;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.empty()) {
      continue;
    }
    const int drive = entry.size() >= 2 && entry[1] == '=' ? DriveIndex(entry[0]) : -1;
    const std::string folder(entry.size() >= 2 ? entry.substr(2) : std::string_view());
    if (drive < 0 || (!folder.empty() && folder[0] != '/')) {
      Log(("Paths - Ignored drive mapping '" + std::string(entry) + "' of WEXBRIDGE_DRIVES")
              .c_str());
      continue;
    }
    table.folders[drive] = folder.empty() ? std::string() : NormalFolder(folder);
  }
}

std::array<std::string, kDriveCount> DriveFolders() {
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!table.loaded) {
    LoadLocked(table);
  }
  return table.folders;
}

std::string DriveFolder(char letter) {
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!table.loaded) {
    LoadLocked(table);
  }
  return table.folders[DriveIndex(letter)];
}

// The entry of `folder` whose name equals `name` without regard to case; of several, the least
// in byte order, so the answer does not depend on the folder's order. Empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return std::string();
  }
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (EqualNoCase(entry->d_name, name) && (found.empty() || found > entry->d_name)) {
      found = entry->d_name;
    }
  }
  closedir(dir);
  return found;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string HostPath(const char* libraryPath) {
  if (libraryPath == nullptr) {
    return std::string();
  }
  std::string_view path = libraryPath;
  std::string resolved;
  if (path.size() >= 2 && path[1] == ':' && DriveIndex(path[0]) >= 0) {
    resolved = DriveFolder(path[0]);
    if (resolved.empty()) {
      return std::string();
    }
    path.remove_prefix(2);
  } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    resolved = "/";  // no drive but rooted: a host path as it stands
  }
  const bool rooted = !resolved.empty();
  bool exists = true;  // whether `resolved` exists, so a look-up is worth making
  for (const std::string& part : SplitComponents(path, false, rooted)) {
    std::string exact = Join(resolved, part);
    if (exists && !Exists(exact)) {
      const std::string other = FindNoCase(resolved, part);
      exists = !other.empty();
      if (exists) {
        exact = Join(resolved, other);
      }
    }
    resolved = std::move(exact);
  }
  return resolved.empty() ? std::string(".") : resolved;
}

bool LibraryPath(const std::string& hostPath, char* out, size_t size) {
  if (out == nullptr || size == 0) {
    return false;
  }
  out[0] = '\0';
  if (hostPath.empty()) {
    return false;
  }
  std::string absolute = hostPath;
  if (absolute[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      return false;
    }
    absolute = std::string(cwd) + "/" + absolute;
  }
  const std::vector<std::string> parts = SplitComponents(absolute, true, true);
  const std::array<std::string, kDriveCount> folders = DriveFolders();
  int bestDrive = -1;
  size_t bestLength = 0;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (folders[drive].empty()) {
      continue;
    }
    const std::vector<std::string> prefix = SplitComponents(folders[drive], true, true);
    const bool matches =
        prefix.size() <= parts.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
    if (matches && (bestDrive < 0 || prefix.size() > bestLength)) {
      bestDrive = drive;
      bestLength = prefix.size();
    }
  }
  if (bestDrive < 0) {
    return false;
  }
  std::string library = std::string(1, static_cast<char>('A' + bestDrive)) + ":\\";
  for (size_t i = bestLength; i < parts.size(); ++i) {
    if (parts[i].find('\\') != std::string::npos) {
      return false;
    }
    library += (i == bestLength ? "" : "\\") + parts[i];
  }
  if (library.size() >= size) {
    return false;
  }
  std::memcpy(out, library.c_str(), library.size() + 1);
  return true;
}

void MapDrive(char drive, const std::string& hostFolder) {
  const int index = DriveIndex(drive);
  if (index < 0) {
    return;
  }
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!table.loaded) {
    LoadLocked(table);
  }
  table.folders[index] = hostFolder.empty() ? std::string() : NormalFolder(hostFolder);
}

void ResetDrives() {
  DriveTable& table = Drives();
  std::lock_guard<std::mutex> lock(table.mutex);
  LoadLocked(table);
}

}  // namespace platform
