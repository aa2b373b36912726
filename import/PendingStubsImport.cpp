// Temporary stand-ins for platform and library services that other branches provide, so the
// import can be built and tested before they land. Deleted once main has the real code.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/ExeDirectory.h"
#include "platform/FileSystem.h"
#include "platform/FolderSearch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Trash.h"
#include "platform/WindowMessages.h"

namespace fs = std::filesystem;

// An HWND points straight at one of these. PostMessage appends under the mutex and PeekMessageWait
// removes from the front, so messages come out in the order they were posted, whichever thread
// posted them.
struct MessageWindow {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<MSG> queue;
};
HWND CreateMessageWindow(WNDPROC) { return new MessageWindow(); }
void DestroyMessageWindow(HWND hwnd) { delete hwnd; }
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(hwnd->mutex);
  hwnd->queue.push_back(MSG{hwnd, message, wParam, lParam});
  hwnd->ready.notify_all();
  return 1;
}
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Queues like a post and returns 1 before anyone has handled the message, so whatever lParam
  // points to must outlive this call.
  return PostMessage(hwnd, message, wParam, lParam);
}
LRESULT DispatchMessage(const MSG*) { return 0; }
BOOL PeekMessageWait(MSG* msg, HWND hwnd, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(hwnd->mutex);
  // The predicate makes a message that is already queued return at once and keeps a spurious
  // wakeup from ending the wait. On a timeout *msg is left untouched.
  if (!hwnd->ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [hwnd] { return !hwnd->queue.empty(); })) {
    return 0;
  }
  *msg = hwnd->queue.front();
  hwnd->queue.pop_front();
  return 1;
}

// A snapshot of the matching entries taken when the search starts; later changes to the folder
// don't show up in it.
struct FolderSearch {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};
namespace {
bool Match(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  // The star first tries to match nothing, then swallows one character and tries again. For
  // "*.mp3" against "a.mp3", '.' fails against 'a', so the star takes 'a' and the rest matches.
  if (*pattern == '*')
    return Match(pattern + 1, name) || (*name != '\0' && Match(pattern, name + 1));
  if (*name == '\0') return false;
  if (*pattern == '?' || std::tolower(*pattern) == std::tolower(*name)) {
    return Match(pattern + 1, name + 1);
  }
  return false;
}
}  // namespace
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  std::string all = pattern;
  // "C:\Music\*.mp3" splits into the folder "C:\Music" and the mask "*.mp3".
  size_t slash = all.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : all.substr(0, slash);
  std::string mask = slash == std::string::npos ? all : all.substr(slash + 1);
  std::error_code error;
  auto* search = new FolderSearch();
  for (const auto& entry : fs::directory_iterator(platform::HostPath(folder.c_str()), error)) {
    std::string name = entry.path().filename().string();
    // Leaves room for the terminator when strcpy fills cFileName below.
    if (name.size() >= MAX_PATH || !Match(mask.c_str(), name.c_str())) continue;
    WIN32_FIND_DATAA item{};
    std::error_code kindError;
    item.dwFileAttributes =
        entry.is_directory(kindError) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    std::strcpy(item.cFileName, name.c_str());
    search->entries.push_back(item);
  }
  // Directory iteration has no guaranteed order; sorting makes the results repeatable.
  std::sort(search->entries.begin(), search->entries.end(),
            [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
              return strcasecmp(a.cFileName, b.cFileName) < 0;
            });
  // A folder that can't be opened also ends here, because the error code leaves the iteration
  // empty.
  if (search->entries.empty()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  // Entry 0 has just been handed out, so FindNextFileA continues at 1.
  search->next = 1;
  return search;
}
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  if (search->next >= search->entries.size()) return 0;
  *data = search->entries[search->next++];
  return 1;
}
BOOL FindClose(HANDLE search) {
  delete search;
  return 1;
}

// A handle holds only the key's full path; the values live in Store(), so two handles to the same
// path see the same data.
struct RegistryKey {
  std::string path;
};
namespace {
std::mutex registryMutex;
RegistryKey registryRoot{""};
// Maps key path to value name to type and bytes. Callers hold registryMutex while they use the
// returned reference.
std::map<std::string, std::map<std::string, std::pair<DWORD, std::string>>>& Store() {
  static std::map<std::string, std::map<std::string, std::pair<DWORD, std::string>>> store;
  return store;
}
// The root's path is empty, so "Software" under it gets no leading backslash, while "App" under
// "Software" gives "Software\App".
std::string Join(HKEY key, const char* subKey) {
  std::string path = key->path;
  if (subKey != nullptr && subKey[0] != '\0')
    path += (path.empty() ? "" : "\\") + std::string(subKey);
  return path;
}
}  // namespace
const HKEY HKEY_CURRENT_USER = &registryRoot;
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, DWORD, HKEY* result) {
  std::lock_guard<std::mutex> hold(registryMutex);
  const std::string path = Join(key, subKey);
  // The root opens even though nothing has been stored for it.
  if (!path.empty() && Store().count(path) == 0) return ERROR_FILE_NOT_FOUND;
  *result = new RegistryKey{path};
  return ERROR_SUCCESS;
}
LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result) {
  std::lock_guard<std::mutex> hold(registryMutex);
  std::string path = Join(key, subKey);
  // Creates each ancestor too: "A\B\C" adds "A" and "A\B" here and the full path after the loop.
  // Existing keys keep their values.
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    Store()[path.substr(0, at)];
  }
  Store()[path];
  *result = new RegistryKey{path};
  return ERROR_SUCCESS;
}
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  std::lock_guard<std::mutex> hold(registryMutex);
  auto& values = Store()[key->path];
  auto found = values.find(valueName);
  if (found == values.end()) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = found->second.first;
  const std::string& bytes = found->second.second;
  // A buffer that is too small receives no data, only the needed size. Null data is a size query
  // and succeeds.
  if (data != nullptr && *dataSize < bytes.size()) {
    *dataSize = static_cast<DWORD>(bytes.size());
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::memcpy(data, bytes.data(), bytes.size());
  *dataSize = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  std::lock_guard<std::mutex> hold(registryMutex);
  // The explicit length keeps zero bytes inside binary values and any terminator the caller
  // counted.
  Store()[key->path][valueName] = {type,
                                   std::string(reinterpret_cast<const char*>(data), dataSize)};
  return ERROR_SUCCESS;
}
LONG RegDeleteValueA(HKEY key, const char* valueName) {
  std::lock_guard<std::mutex> hold(registryMutex);
  return Store()[key->path].erase(valueName) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}
LONG RegCloseKey(HKEY key) {
  // The root is a static object, not one made with new, so it must not be deleted.
  if (key != HKEY_CURRENT_USER) delete key;
  return ERROR_SUCCESS;
}

int GetExeDirectory(char* buffer, int size) {
  const char* directory = "C:\\";
  // Three characters plus the terminator need 4 bytes; the result, 3, leaves the terminator out.
  if (size < 4) return 0;
  std::strcpy(buffer, directory);
  return 3;
}

namespace platform {
namespace {
std::atomic<bool> trashRefusing{false};
}
bool MoveToTrash(const char* path) {
  // While the switch is set, the call fails before touching the file.
  if (trashRefusing) return false;
  std::error_code error;
  // Deletes the file outright. False covers both an error and a path where nothing existed.
  return std::filesystem::remove(HostPath(path), error);
}
void SetTrashRefusing(bool refusing) { trashRefusing = refusing; }
}  // namespace platform
