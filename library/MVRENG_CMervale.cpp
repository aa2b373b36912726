// The facade's lifecycle: the library directory from the registry, opening or creating the
// library file, saving, shutting down, the library lock and the deallocators that take back what
// the library handed out. Initialize, Shutdown and WriteDB hold the lock; the deallocators take
// none and touch only what they are given.

#include "library/MVRENG_CMervale.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "library/CatalogueNames.h"
#include "library/LibraryLock.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/ExeDirectory.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/Registry.h"

namespace {

constexpr DWORD kDirectorySize = 260;
constexpr char kDatabaseName[] = "Wexbridge.wdb";
constexpr char kInitFailed[] = "Mervale::Initialize - MVRLib Initialization failed.";

// Writes the log's waiting lines on the way out of Shutdown, after the lock is released.
struct LogFlushOnReturn {
  LogFlushOnReturn() = default;
  LogFlushOnReturn(const LogFlushOnReturn&) = delete;
  LogFlushOnReturn& operator=(const LogFlushOnReturn&) = delete;
  ~LogFlushOnReturn() { LogFlush(); }
};

// What reading the library directory found.
enum class DirectoryRead { kFound, kMissing, kTooLong, kNotText };

// Reads the text value `name` of `key` into `directory` (kDirectorySize + 1 bytes). kFound with a
// NUL-terminated text; kMissing (directory unchanged) when the value is not there; kTooLong when
// it holds kDirectorySize bytes or more of text; kNotText (directory unchanged) when the value is
// not of a text type, whose bytes would make a path of whatever they hold.
DirectoryRead QueryDirectory(HKEY key, const char* name, char* directory) {
  char value[kDirectorySize + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kDirectorySize;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (result == ERROR_MORE_DATA) return DirectoryRead::kTooLong;
  if (result != ERROR_SUCCESS) return DirectoryRead::kMissing;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return DirectoryRead::kNotText;
  if (std::memchr(value, '\0', size) == nullptr && size >= kDirectorySize) {
    return DirectoryRead::kTooLong;
  }
  std::memcpy(directory, value, sizeof(value));
  return DirectoryRead::kFound;
}

// Takes the library directory from "LibraryPath", else from "SpinwellDir", and stores it as
// "LibraryPath" when that was missing. `directory` holds the executable's directory on entry and
// keeps it when the registry has neither value or no key. kTooLong or kNotText when the value
// read cannot be used (nothing is stored then); kFound otherwise.
DirectoryRead ReadLibraryDirectory(char* directory) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    return DirectoryRead::kFound;
  }
  DirectoryRead read = DirectoryRead::kFound;
  HKEY subKey = nullptr;
  if (RegOpenKeyExA(key, "Spinwell", 0, KEY_ALL_ACCESS, &subKey) == ERROR_SUCCESS) {
    read = QueryDirectory(subKey, "LibraryPath", directory);
    if (read == DirectoryRead::kMissing) {
      read = QueryDirectory(subKey, "SpinwellDir", directory);
      if (read == DirectoryRead::kFound || read == DirectoryRead::kMissing) {
        // The whole buffer is stored, as later runs read it back: the text and zeros after it.
        char stored[kDirectorySize] = {};
        std::memcpy(stored, directory, std::strlen(directory));
        if (RegSetValueExA(subKey, "LibraryPath", 0, REG_SZ, reinterpret_cast<BYTE*>(stored),
                           kDirectorySize) != ERROR_SUCCESS) {
          Log("Mervale::Initialize - Could not store LibraryPath in the registry");
        }
      }
    }
    RegCloseKey(subKey);
  }
  RegCloseKey(key);
  return read == DirectoryRead::kMissing ? DirectoryRead::kFound : read;
}

// Moves the file at `path`, which the database could not open, aside to a new name beside it
// ("<path>.unreadable-YYYYMMDD-HHMMSS", with "-N" added when that name is taken, into `*moved`),
// so that creating a new library never replaces it. True when nothing is at `path` any more. A file
// that cannot even be opened for reading and writing (a read-only file, one without permission) may
// well be a good library: it stays where it is and the answer is false.
bool MoveUnreadableAside(const char* path, std::string* moved) {
  if (!platform::FileExists(path)) return true;
  FILE* probe = platform::OpenFile(path, "r+b");
  if (probe == nullptr) {
    LogLine(kLogBufferBytes, "Mervale::Initialize - Could not open %s for reading and writing",
            path);
    return false;
  }
  (void)platform::CloseFile(probe);  // opened only to look, nothing written
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), ".unreadable-%04u%02u%02u-%02u%02u%02u", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  std::string aside = std::string(path) + stamp;
  for (int n = 1; platform::FileExists(aside.c_str()) && n < 1000; n++) {
    aside = std::string(path) + stamp + "-" + std::to_string(n);
  }
  if (platform::FileExists(aside.c_str()) || !platform::RenameFile(path, aside.c_str())) {
    LogLine(kLogBufferBytes, "Mervale::Initialize - Could not open %s and could not move it aside",
            path);
    return false;
  }
  LogLine(kLogBufferBytes, "Mervale::Initialize - Could not open %s, moved it aside to %s", path,
          aside.c_str());
  *moved = aside;
  return true;
}

// Empties `list` (each item's destructor runs) and deletes it when asked.
template <class T>
void ReleaseList(VXList<T>* list, bool deleteList) {
  if (list == nullptr) return;
  list->RemoveAll();
  if (deleteList) delete list;
}

}  // namespace

MVRENG_CMervale::MVRENG_CMervale() = default;

MVRENG_CMervale::~MVRENG_CMervale() {
  if (lockCreated) DeleteCriticalSection(&lock);
}

void MVRENG_CMervale::_LockLibrary() { EnterCriticalSection(&lock); }

void MVRENG_CMervale::_UnlockLibrary() { LeaveCriticalSection(&lock); }

void MVRENG_CMervale::SetAccentFolding(bool on) {
  LockGuard guard(*this);
  foldAccents = on;
  if (database != nullptr) database->foldForMatching = on;
}

bool MVRENG_CMervale::Initialize(CDBWexbridge* db) {
  if (!lockCreated) {
    InitializeCriticalSection(&lock);
    lockCreated.store(true, std::memory_order_release);
  }
  LockGuard guard(*this);
  importActive = false;
  movedAside.clear();
  database = db;
  if (database != nullptr) database->foldForMatching = foldAccents;

  char directory[kDirectorySize + 1] = {};
  GetExeDirectory(directory, kDirectorySize);
  const DirectoryRead read = ReadLibraryDirectory(directory);
  size_t length = std::strlen(directory);
  if (read == DirectoryRead::kNotText) {
    Log("Mervale::Initialize - Library directory in the registry is not a text value");
    Log(kInitFailed);
    return false;
  }
  if (read == DirectoryRead::kTooLong || length + sizeof(kDatabaseName) > sizeof(path)) {
    Log("Mervale::Initialize - Library directory too long for the database path");
    Log(kInitFailed);
    return false;
  }
  // "%sWexbridge.wdb": the directory is a prefix as it stands, no backslash is inserted.
  std::memcpy(path, directory, length);
  std::memcpy(path + length, kDatabaseName, sizeof(kDatabaseName));
  LogLine(kLogBufferBytes, "Mervale::Initialize - DB Path is %s", path);

  bool opened = database != nullptr && database->Open(path);
  if (!opened && database != nullptr && MoveUnreadableAside(path, &movedAside)) {
    opened = database->Create(path) && database->Open(path);
  }
  if (!opened) {
    Log(kInitFailed);
    return false;
  }
  Log("Mervale::Initialize - MVRLib Initialized correctly");
  catalogueNames.reset();  // an index of another library's records
  initialized = true;
  return true;
}

bool MVRENG_CMervale::Shutdown(const char* targetPath) {
  LogFlushOnReturn flush;
  LockGuard guard(*this);
  if (database == nullptr) return true;
  // A database that never opened (a failed Initialize) has nothing to close or write.
  if (database->isOpen && !database->Close(targetPath)) {
    Log("Mervale::Shutdown - The database could not be closed");
    return false;
  }
  initialized = false;
  database = nullptr;
  catalogueNames.reset();
  return true;
}

bool MVRENG_CMervale::WriteDB() {
  LockGuard guard(*this);
  if (database == nullptr) return false;
  return database->Write(nullptr);
}

void MVRENG_CMervale::_BeginBatch() {
  LockGuard guard(*this);
  if (database != nullptr) database->BeginBatch();
}

bool MVRENG_CMervale::_EndBatch() {
  LockGuard guard(*this);
  if (database == nullptr || database->EndBatch()) return true;
  Log("CMervale::_EndBatch - The batch's changes could not be made durable in place; the "
      "library is rewritten at shutdown");
  return false;
}

void MVRENG_CMervale::_BeginImportRun(std::function<int64_t()> countFiles) {
  LockGuard guard(*this);
  if (database != nullptr) database->BeginAdditions(std::move(countFiles));
}

void MVRENG_CMervale::_FileDone() {
  LockGuard guard(*this);
  if (database != nullptr) database->StepDone();
}

void MVRENG_CMervale::_EndImportRun() {
  LockGuard guard(*this);
  if (database != nullptr) database->EndAdditions();
}

void MVRENG_CMervale::DeallocSongList(VXList<TMVR_Song>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocArtistList(VXList<TMVR_Artist>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocAlbumList(VXList<TMVR_Album>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocGenreList(VXList<TMVR_Genre>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocBurnList(VXList<TMVR_Burn>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocPlaylistList(VXList<TMVR_Playlist>* list, bool deleteList) {
  ReleaseList(list, deleteList);
}

void MVRENG_CMervale::DeallocString(char* text) { std::free(text); }

// Buffers are character arrays made with the library's new[].
void MVRENG_CMervale::DeallocBuffer(char* buffer) { delete[] buffer; }

void MVRENG_CMervale::DeallocSong(TMVR_Song* song) { delete song; }

void MVRENG_CMervale::DeallocKnownDir(TKnownDirInfo* info) { delete info; }
