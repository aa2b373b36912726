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
#include "platform/FileSystem.h"
#include "platform/FolderSearch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"

namespace fs = std::filesystem;

namespace platform {
std::string HostPath(const char* libraryPath) {
  std::string path = libraryPath;
  std::string prefix;
  if (path.size() >= 2 && path[1] == ':') {
    const char drive = static_cast<char>(path[0] | 0x20);
    const char* drives = std::getenv("WEXBRIDGE_DRIVES");
    std::string all = drives ? drives : "";
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      std::string item = all.substr(at, end - at);
      if (item.size() > 2 && (item[0] | 0x20) == drive && item[1] == '=') prefix = item.substr(2);
      at = end + 1;
    }
    if (prefix.empty()) return "";
    path = path.substr(2);
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  return prefix + path;
}
FILE* OpenFile(const char* path, const char* mode) {
  std::string host = HostPath(path);
  return host.empty() ? nullptr : std::fopen(host.c_str(), mode);
}
bool CloseFile(FILE* file) { return std::fclose(file) == 0; }
size_t ReadBytes(FILE* file, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, file);
}
bool WriteBytes(FILE* file, const void* buffer, size_t size) {
  return std::fwrite(buffer, 1, size, file) == size;
}
bool SeekFile(FILE* file, int64_t offset) { return std::fseek(file, offset, SEEK_SET) == 0; }
int64_t TellFile(FILE* file) { return std::ftell(file); }
bool GetFileStatus(const char* path, FileStatus* status) {
  std::error_code error;
  fs::path host = HostPath(path);
  *status = FileStatus();
  auto kind = fs::status(host, error);
  if (error || !fs::exists(kind)) return false;
  status->isDirectory = fs::is_directory(kind);
  if (!status->isDirectory) status->size = static_cast<int64_t>(fs::file_size(host, error));
  auto time = fs::last_write_time(host, error);
  status->modifiedTime = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(time).time_since_epoch())
                             .count();
  return true;
}
}  // namespace platform

namespace {
std::mutex logMutex;
bool capturing = false;
std::vector<std::string> captured;
}  // namespace
void Log(const char* text) {
  std::lock_guard<std::mutex> hold(logMutex);
  if (capturing) captured.emplace_back(text);
}
void LogCaptureStart() {
  std::lock_guard<std::mutex> hold(logMutex);
  capturing = true;
  captured.clear();
}
std::vector<std::string> LogCaptured() {
  std::lock_guard<std::mutex> hold(logMutex);
  return captured;
}
void LogCaptureStop() {
  std::lock_guard<std::mutex> hold(logMutex);
  capturing = false;
}

namespace {
std::atomic<int64_t> fixedTime{-1};
}
void SetFixedTime(int64_t unixTime) { fixedTime = unixTime; }
int32_t CurrentUnixTime() {
  return static_cast<int32_t>(fixedTime >= 0 ? fixedTime.load() : std::time(nullptr));
}
void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  section->lock = new std::recursive_mutex();
}
void EnterCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->lock)->lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->lock)->unlock();
}
void DeleteCriticalSection(CRITICAL_SECTION* section) {
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}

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
  return PostMessage(hwnd, message, wParam, lParam);
}
LRESULT DispatchMessage(const MSG*) { return 0; }
BOOL PeekMessageWait(MSG* msg, HWND hwnd, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(hwnd->mutex);
  if (!hwnd->ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [hwnd] { return !hwnd->queue.empty(); })) {
    return 0;
  }
  *msg = hwnd->queue.front();
  hwnd->queue.pop_front();
  return 1;
}

struct FolderSearch {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};
namespace {
bool Match(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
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
  size_t slash = all.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : all.substr(0, slash);
  std::string mask = slash == std::string::npos ? all : all.substr(slash + 1);
  std::error_code error;
  auto* search = new FolderSearch();
  for (const auto& entry : fs::directory_iterator(platform::HostPath(folder.c_str()), error)) {
    std::string name = entry.path().filename().string();
    if (name.size() >= MAX_PATH || !Match(mask.c_str(), name.c_str())) continue;
    WIN32_FIND_DATAA item{};
    std::error_code kindError;
    item.dwFileAttributes =
        entry.is_directory(kindError) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    std::strcpy(item.cFileName, name.c_str());
    search->entries.push_back(item);
  }
  std::sort(search->entries.begin(), search->entries.end(),
            [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
              return strcasecmp(a.cFileName, b.cFileName) < 0;
            });
  if (search->entries.empty()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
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

namespace {
std::mutex songsMutex;
std::vector<TMVR_Song> stubSongs;
}  // namespace
MVRENG_CMervale::~MVRENG_CMervale() {}
void MVRENG_CMervale::_LockLibrary() { EnterCriticalSection(&lock); }
void MVRENG_CMervale::_UnlockLibrary() { LeaveCriticalSection(&lock); }
bool MVRENG_CMervale::Initialize(CDBWexbridge*) {
  InitializeCriticalSection(&lock);
  std::lock_guard<std::mutex> hold(songsMutex);
  stubSongs.clear();
  initialized = true;
  return true;
}
bool MVRENG_CMervale::FindSongByPath(TMVR_Song& song, const char* filePath, int32_t) {
  std::lock_guard<std::mutex> hold(songsMutex);
  for (const TMVR_Song& stored : stubSongs) {
    if (strcasecmp(stored.FilePath, filePath) == 0) {
      song = stored;
      return true;
    }
  }
  return false;
}
int32_t MVRENG_CMervale::AddSong(TMVR_Song& song, bool) {
  std::lock_guard<std::mutex> hold(songsMutex);
  for (const TMVR_Song& stored : stubSongs) {
    if (strcasecmp(stored.FilePath, song.FilePath) == 0) return -1;
  }
  song.SongID = static_cast<int32_t>(stubSongs.size());
  stubSongs.push_back(song);
  return song.SongID;
}
bool MVRENG_CMervale::GetSong(int32_t songID, TMVR_Song& song, bool) {
  std::lock_guard<std::mutex> hold(songsMutex);
  if (songID < 0 || songID >= static_cast<int32_t>(stubSongs.size())) return false;
  song = stubSongs[static_cast<size_t>(songID)];
  return true;
}
int32_t MVRENG_CMervale::GetSongCount() {
  std::lock_guard<std::mutex> hold(songsMutex);
  return static_cast<int32_t>(stubSongs.size());
}
void MVRENG_CMervale::DeallocSong(TMVR_Song* song) { delete song; }
void MVRENG_CMervale::DeallocKnownDir(TKnownDirInfo* info) { delete info; }
void MVRENG_CMervale::DeallocString(char* text) { std::free(text); }
