// Folder listing over POSIX: FindFirstFileA reads the whole folder, keeps the entries that match
// the name pattern and sorts them, so FindNextFileA only walks a list and the order does not
// depend on the file system.

#include "platform/FolderSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Log.h"
#include "platform/Paths.h"

struct FolderSearch {
  std::vector<WIN32_FIND_DATAA> entries;  // in name order without regard to case
  size_t next = 1;                        // the first entry went out with FindFirstFileA
};

namespace {

using platform::AsciiLower;

// Whether `name` matches `pattern` ('*' any run, '?' any one character), without regard to
// case. Backtracks only to the last '*', so it is linear in practice.
bool Matches(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool NameLess(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
  for (size_t i = 0;; ++i) {
    const char x = AsciiLower(a.cFileName[i]);
    const char y = AsciiLower(b.cFileName[i]);
    if (x != y || x == '\0') {
      return x != y ? static_cast<unsigned char>(x) < static_cast<unsigned char>(y)
                    : std::strcmp(a.cFileName, b.cFileName) < 0;
    }
  }
}

thread_local DWORD lastError = ERROR_SUCCESS;

// The attributes of what a status describes: a folder, a regular file, or anything else.
DWORD AttributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return S_ISREG(info.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DEVICE;
}

// Fills `data` for the entry `name` of the host folder `folder` (open as `dir`) from one
// fstatat, links followed, with FILE_ATTRIBUTE_UNSTORABLE when the name holds a backslash; false
// when it cannot be described (it vanished, a dangling link, a name too long).
bool Describe(DIR* dir, const std::string& folder, const char* name, WIN32_FIND_DATAA* data) {
  if (std::strlen(name) >= sizeof data->cFileName) {
    const std::string host = (folder.back() == '/' ? folder : folder + "/") + name;
    Log(("FolderSearch - Passed over " + host + ": the name is too long").c_str());
    return false;
  }
  struct stat info;
  if (fstatat(dirfd(dir), name, &info, 0) != 0) {
    return false;
  }
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = AttributesOf(info);
  if (std::strchr(name, '\\') != nullptr) data->dwFileAttributes |= FILE_ATTRIBUTE_UNSTORABLE;
  data->nFileSizeLow = static_cast<DWORD>(info.st_size);
  data->modifiedTime = info.st_mtime;
  std::strcpy(data->cFileName, name);
  return true;
}

}  // namespace

DWORD GetLastError() { return lastError; }

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  lastError = ERROR_INVALID_PARAMETER;
  if (pattern == nullptr || data == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  const std::string_view whole = pattern;
  const size_t cut = whole.find_last_of("\\/");
  const std::string folderPart(cut == std::string_view::npos ? "" : whole.substr(0, cut + 1));
  const std::string_view namePattern =
      cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  const std::string folder = platform::HostPath(folderPart.c_str());
  DIR* dir = namePattern.empty() || folder.empty() ? nullptr : opendir(folder.c_str());
  if (dir == nullptr) {
    lastError = errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  lastError = ERROR_FILE_NOT_FOUND;
  FolderSearch* search = new FolderSearch;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    WIN32_FIND_DATAA found;
    if (name != "." && name != ".." && Matches(namePattern, name) &&
        Describe(dir, folder, entry->d_name, &found)) {
      search->entries.push_back(found);
    }
  }
  closedir(dir);
  if (search->entries.empty()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  lastError = ERROR_SUCCESS;
  std::sort(search->entries.begin(), search->entries.end(), NameLess);
  *data = search->entries.front();
  return search;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  if (search == nullptr || data == nullptr || search->next >= search->entries.size()) {
    return 0;
  }
  *data = search->entries[search->next++];
  return 1;
}

BOOL FindClose(HANDLE search) {
  if (search == nullptr) {
    return 0;
  }
  delete search;
  return 1;
}
