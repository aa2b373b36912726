// Folder import: one folder, a folder tree (depth first, children before parents) or a list of
// favourite folders, each music file handed to ImportSong, with folder messages to the window.
// Runs on the caller's (worker) thread; KillImport, from any other thread, clears importActive
// under the library lock, and the run reads it without the lock before each folder entry, each
// file and each favourite.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/AsciiCase.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/FolderSearch.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"

namespace {

constexpr size_t kPathLimit = 259;  // characters of a path, without its terminator
constexpr DWORD kFavoritePauseMs = 20;

bool EndsWithBackslash(const std::string& path) { return !path.empty() && path.back() == '\\'; }

std::string WithBackslash(const char* folder) {
  std::string path = folder;
  if (!EndsWithBackslash(path)) path += '\\';
  return path;
}

// The library path `path` (a file's, or a folder's ending with a backslash) when it fits, else
// its shorter form through a stand-in drive: the one of the music folder `root` (a library
// path), made when there is none and the form through it would fit (platform/Paths.h). Empty
// when no form fits.
std::string FittingPath(const std::string& path, const char* root) {
  const bool folder = EndsWithBackslash(path);
  if (path.size() <= kPathLimit) return path;
  const std::string host = platform::HostPath(path.c_str());
  char shorter[kPathLimit + 1];
  const size_t room = folder ? kPathLimit : kPathLimit + 1;  // a folder's backslash follows
  if (platform::LibraryPath(host, shorter, room))
    return std::string(shorter) + (folder ? "\\" : "");
  // The form through a drive standing for the music folder: "X:\" and the names below it.
  const std::string rootHost = platform::HostPath(root);
  const bool inside = host.compare(0, rootHost.size(), rootHost) == 0 &&
                      (host.size() == rootHost.size() || host[rootHost.size()] == '/');
  const size_t below = host.size() > rootHost.size() ? host.size() - rootHost.size() - 1 : 0;
  std::string refusal;  // told by the platform's log and TakeStandInRefusal
  if (!inside || 3 + below >= room || !platform::MakeStandInDrive(rootHost, &refusal) ||
      !platform::LibraryPath(host, shorter, room)) {
    return std::string();
  }
  return std::string(shorter) + (folder ? "\\" : "");
}

bool IsSubfolder(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && entry.cFileName[0] != '.';
}

// Posts a copy of `text` (malloc'd, given back with DeallocString); logs when it cannot.
void PostFolderText(HWND hwnd, UINT message, const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    LogLine(kLongLogBufferBytes, "Mervale::Import - No memory for the message of %s, not posted",
            text.c_str());
    return;
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  if (!PostMessage(hwnd, message, reinterpret_cast<WPARAM>(copy), 0)) std::free(copy);
}

void PostFolderDone(HWND hwnd, const char* folder, int32_t fileCount, int32_t newestDate) {
  auto* info = new (std::nothrow) TKnownDirInfo();
  if (info == nullptr) {
    LogLine(kLongLogBufferBytes,
            "Mervale::ImportSongs - No memory for the report of %s, not posted", folder);
    return;
  }
  std::memcpy(info->path, folder, std::strlen(folder) + 1);
  info->fileCount = fileCount;
  info->newestDate = newestDate;
  if (!PostMessage(hwnd, WM_IMPORT_FOLDERDONE, reinterpret_cast<WPARAM>(info), 0)) delete info;
}

// One level of the tree walk: a folder, its entries as listed once when it was entered (its
// subfolders are walked from them, then its own files imported from them) and the position of
// the walk among them.
struct ScanLevel {
  std::string path;
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
  bool unreadable = false;  // its listing was refused: nothing in it is imported
};

// The folders one walk has entered, by what they are rather than by name, so that a link back
// into the walk (to an ancestor, or a loop of links) is not followed again.
class EnteredFolders {
 public:
  // True when `folder` was not entered before (it is entered now); false when it was, or when
  // it cannot be looked at (it vanished).
  bool Enter(const std::string& folder) {
    platform::FileStatus status;
    if (!platform::GetFileStatus(folder.c_str(), &status)) return false;
    return entered_.insert({status.device, status.inode}).second;
  }

 private:
  std::set<std::pair<uint64_t, uint64_t>> entered_;
};

// The entries of `folder` (ending with a backslash) in the order of the folder search, read once
// for all the passes of the folder (each pass takes the ones its mask would match). `unreadable`,
// when given, tells whether the listing was refused (rather than empty).
std::vector<WIN32_FIND_DATAA> ListFolder(const char* folder, bool* unreadable = nullptr) {
  std::vector<WIN32_FIND_DATAA> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(folder) + "*").c_str(), &found);
  if (unreadable != nullptr) {
    *unreadable = search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
  }
  for (bool more = search != INVALID_HANDLE_VALUE; more;
       more = FindNextFileA(search, &found) != 0) {
    entries.push_back(found);
  }
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return entries;
}

// Whether `name` ends with `extension`, letters A to Z compared without regard to case: what
// the mask "*" followed by the extension matches.
bool HasExtension(const char* name, const char* extension) {
  const size_t nameLength = std::strlen(name);
  const size_t length = std::strlen(extension);
  return nameLength >= length &&
         platform::AsciiEqualNoCase(name + nameLength - length, extension, length);
}

bool IsRegularFile(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Passes over the entry `name` of `folder` whose name cannot be stored (it holds a backslash): a
// log line, and the listener told of its host path, since it has no library path.
void PassOverUnstorable(MVRENG_CMervale& engine, const char* folder, const char* name) {
  const std::string host = platform::HostPath(folder) + "/" + name;
  LogLine(kLongLogBufferBytes,
          "Mervale::ImportSongs - Name holds a backslash, which a library path cannot, passed "
          "over: %s",
          host.c_str());
  engine._TellPassedOver(host.c_str(), MVRENG_CMervale::ImportRefusal::kNameNotStorable);
}

bool Unstorable(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_UNSTORABLE) != 0;
}

// One folder pass: hands each file of `entries` (of `folder`, walked from the music folder
// `root`) whose name ends with `extension` to ImportSong as a candidate of `format`, while the
// run is active. Answers the number of files handed over.
int32_t ImportPass(MVRENG_CMervale& engine, HWND hwnd, int importFlags, const char* folder,
                   const char* root, const std::vector<WIN32_FIND_DATAA>& entries,
                   const char* extension, int32_t format, int32_t* unused) {
  int32_t fileCount = 0;
  for (size_t i = 0; i < entries.size() && engine.importActive; ++i) {
    const WIN32_FIND_DATAA& found = entries[i];
    if (!HasExtension(found.cFileName, extension)) continue;
    if (Unstorable(found)) {
      PassOverUnstorable(engine, folder, found.cFileName);
      continue;
    }
    if (!IsRegularFile(found)) {
      LogLine(kLongLogBufferBytes, "Mervale::ImportSongs - Not a regular file, passed over: %s%s",
              folder, found.cFileName);
      engine._TellPassedOver((std::string(folder) + found.cFileName).c_str(),
                             MVRENG_CMervale::ImportRefusal::kNotRegularFile);
      continue;
    }
    const std::string path = FittingPath(std::string(folder) + found.cFileName, root);
    if (path.empty()) {
      LogLine(kLongLogBufferBytes, "Mervale::ImportSongs - Path too long, passed over: %s%s",
              folder, found.cFileName);
      engine._TellPassedOver((std::string(folder) + found.cFileName).c_str(),
                             MVRENG_CMervale::ImportRefusal::kPathTooLong);
      continue;
    }
    TMVR_ImportEntry candidate;
    std::memcpy(candidate.path, path.c_str(), path.size() + 1);
    candidate.format = format;
    // A file an update knows is its to follow, from the listing's status alone.
    MVRENG_CMervale::KnownFiles* known = engine._KnownFiles();
    if (known != nullptr &&
        known->Take(candidate.path, format, found.nFileSizeLow, found.modifiedTime)) {
      ++fileCount;
      engine._FileDone();
      continue;
    }
    // The song's own result is told to the window and the listener; the folder counts every
    // file it handed over.
    (void)engine.ImportSong(hwnd, importFlags, candidate, false, unused);
    ++fileCount;
    engine._FileDone();
  }
  return fileCount;
}

// Tells the import's listener of each regular file of `entries` (of `folder`) whose name ends
// with `extension`, a format the import flags leave out. Logs nothing: the import does not look
// at these files.
void TellLeftOut(MVRENG_CMervale& engine, const char* folder,
                 const std::vector<WIN32_FIND_DATAA>& entries, const char* extension) {
  for (const WIN32_FIND_DATAA& found : entries) {
    if (!HasExtension(found.cFileName, extension)) continue;
    if (Unstorable(found)) {
      PassOverUnstorable(engine, folder, found.cFileName);
      continue;
    }
    if (!IsRegularFile(found)) continue;
    engine._TellPassedOver((std::string(folder) + found.cFileName).c_str(),
                           MVRENG_CMervale::ImportRefusal::kFormatLeftOut);
  }
}

// The tree walk's batch of commits: the songs of the folders imported are made durable together
// about once a second (a folder's own batch nests inside it), and the rest when the walk ends,
// whichever way. A killed process loses none of them; a power cut at most the last second's.
class WalkBatch {
 public:
  explicit WalkBatch(MVRENG_CMervale& engine)
      : engine_(engine), since_(std::chrono::steady_clock::now()) {
    engine_._BeginBatch();
  }
  ~WalkBatch() { (void)engine_._EndBatch(); }  // logged; the shutdown rewrites what it could not
  WalkBatch(const WalkBatch&) = delete;
  WalkBatch& operator=(const WalkBatch&) = delete;

  // After a folder: makes what the walk stored durable when the last time is a second ago.
  void FolderDone() {
    const auto now = std::chrono::steady_clock::now();
    if (now - since_ < std::chrono::seconds(1)) return;
    (void)engine_._EndBatch();
    engine_._BeginBatch();
    since_ = now;
  }

 private:
  MVRENG_CMervale& engine_;
  std::chrono::steady_clock::time_point since_;
};

// The work of ImportSongs on the files of `folder` (walked from the music folder `root`) as
// `entries` lists them (null: the folder is listed now, when a pass or the listener needs it).
// `listened` tells whether the import has a listener.
bool ImportFolderFiles(MVRENG_CMervale& engine, HWND hwnd, int importFlags, char* folder,
                       const char* root, const std::vector<WIN32_FIND_DATAA>* listed, bool listened,
                       int32_t* unused) {
  LogLine(kLongLogBufferBytes, "Mervale::ImportSongs - Importing from %s", folder);
  engine.newestFileDate = 0;
  int32_t fileCount = 0;
  // One pass per extension of each selected format, in the table's order, over one listing.
  const bool anySelected = (importFlags & platform::AllAudioFormatBits()) != 0;
  std::vector<WIN32_FIND_DATAA> ownListing;
  if (listed == nullptr && (anySelected || listened)) ownListing = ListFolder(folder);
  const std::vector<WIN32_FIND_DATAA>& entries = listed != nullptr ? *listed : ownListing;
  // The folder's songs are made durable together when its files are done.
  engine._BeginBatch();
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    const bool selected = (importFlags & format.importBit) != 0;
    if (!selected && !listened) continue;
    for (const platform::AudioExtension& extension : format.extensions) {
      if (extension.text == nullptr || !engine.importActive) break;
      if (!selected) {
        TellLeftOut(engine, folder, entries, extension.text);
        continue;
      }
      fileCount += ImportPass(engine, hwnd, importFlags, folder, root, entries, extension.text,
                              format.code, unused);
    }
  }
  (void)engine._EndBatch();  // logged; the shutdown rewrites what could not be synced
  if (!engine.importActive) return false;
  if (fileCount > 0) PostFolderDone(hwnd, folder, fileCount, engine.newestFileDate);
  return true;
}

// Whether the walk leaves `folder` out (a recycle folder or one on the skip list), as
// VerifyImportFolder decides, without its log line.
bool SkippedFolder(const char* folder, VXList<TVXPath>& skipFolders) {
  const std::string lower = platform::AsciiLowered(folder);
  if (lower.find("recycled") != std::string::npos) return true;
  for (int32_t i = 0; i < skipFolders.count; ++i) {
    const char* skip = skipFolders.items[i].path;
    const size_t length = strnlen(skip, sizeof(skipFolders.items[i].path));
    if (lower.size() >= length && platform::AsciiEqualNoCase(skip, lower.c_str(), length)) {
      return true;
    }
  }
  return false;
}

// About how many files the walk of `folder` will hand to ImportPass: the regular files with an
// extension of a format `importFlags` selects, in the folders it will enter. Lists each folder
// once more than the walk; logs nothing. Stops early (with what it counted) when the import is
// stopped.
int64_t CountTreeFiles(MVRENG_CMervale& engine, const char* folder, int importFlags,
                       VXList<TVXPath>& skipFolders) {
  std::vector<const char*> extensions;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    if ((importFlags & format.importBit) == 0) continue;
    for (const platform::AudioExtension& extension : format.extensions) {
      if (extension.text == nullptr) break;
      extensions.push_back(extension.text);
    }
  }
  int64_t files = 0;
  EnteredFolders entered;
  (void)entered.Enter(folder);
  std::vector<std::string> left{WithBackslash(folder)};
  while (!left.empty() && engine.importActive) {
    const std::string path = std::move(left.back());
    left.pop_back();
    for (const WIN32_FIND_DATAA& found : ListFolder(path.c_str())) {
      if (Unstorable(found)) continue;
      if (IsSubfolder(found)) {
        const std::string subfolder = path + found.cFileName + "\\";
        if (subfolder.size() <= kPathLimit && !SkippedFolder(subfolder.c_str(), skipFolders) &&
            entered.Enter(subfolder)) {
          left.push_back(subfolder);
        }
        continue;
      }
      if (!IsRegularFile(found)) continue;
      for (const char* extension : extensions) {
        if (!HasExtension(found.cFileName, extension)) continue;
        files++;
        break;
      }
    }
  }
  return files;
}

// A tree walk's run of files for the engine (MVRENG_CMervale::_BeginImportRun), whichever way
// the walk ends.
class ImportRun {
 public:
  ImportRun(MVRENG_CMervale& engine, std::function<int64_t()> countFiles) : engine_(engine) {
    engine_._BeginImportRun(std::move(countFiles));
  }
  ~ImportRun() { engine_._EndImportRun(); }
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

 private:
  MVRENG_CMervale& engine_;
};

}  // namespace

void MVRENG_CMervale::SetImportListener(ImportListener* listener) { importListener = listener; }

void MVRENG_CMervale::SetKnownFiles(KnownFiles* known) { knownFiles = known; }

void MVRENG_CMervale::_TellPassedOver(const char* path, ImportRefusal reason) {
  ImportListener* listener = importListener.load();
  if (listener != nullptr) listener->PassedOver(path, reason);
}

bool MVRENG_CMervale::ImportSongs(HWND hwnd, int importFlags, char* folder, int32_t* unused) {
  return ImportFolderFiles(*this, hwnd, importFlags, folder, folder, nullptr,
                           importListener.load() != nullptr, unused);
}

bool MVRENG_CMervale::ImportSingleFolder(HWND hwnd, int importFlags, char* folder,
                                         int32_t* unused) {
  importActive = true;
  std::string path = FittingPath(WithBackslash(folder), folder);
  bool done = false;
  if (path.empty()) {
    LogLine(kLongLogBufferBytes,
            "Mervale::ImportSingleFolder - Folder path too long, passed over: %s", folder);
    _TellPassedOver(folder, ImportRefusal::kFolderPathTooLong);
  } else {
    LogLine(kLongLogBufferBytes, "Mervale::ImportSingleFolder - Importing from %s", path.c_str());
    done = ImportSongs(hwnd, importFlags, path.data(), unused);
    if (!done)
      Log("Mervale::ImportSingleFolder - ImportSongs failed or cancelled, returning false");
  }
  importActive = false;
  return done;
}

bool MVRENG_CMervale::ImportAllFolders(HWND hwnd, int importFlags, char* folder,
                                       VXList<TVXPath>& skipFolders) {
  Log("Mervale::ImportAllFolders - Start");
  importActive = true;
  const bool done = ImportScanFolder(hwnd, importFlags, folder, skipFolders);
  importActive = false;
  return done;
}

bool MVRENG_CMervale::ImportScanFolder(HWND hwnd, int importFlags, char* folder,
                                       VXList<TVXPath>& skipFolders) {
  LogLine(kLongLogBufferBytes, "Mervale::ImportScanFolder - Importing %s", folder);
  const std::string start = FittingPath(WithBackslash(folder), folder);
  if (start.empty()) {
    LogLine(kLongLogBufferBytes,
            "Mervale::ImportScanFolder - Folder path too long, passed over: %s", folder);
    _TellPassedOver(folder, ImportRefusal::kFolderPathTooLong);
    return false;
  }
  // levels.back() is the folder being walked; the ones below it are its parents, each standing
  // on the subfolder being walked.
  std::vector<ScanLevel> levels;
  // The tree is counted (listed a second time) only when a rewrite asks how much is to come.
  const std::string top = folder;
  const ImportRun run(*this, [this, top, importFlags, &skipFolders] {
    return CountTreeFiles(*this, top.c_str(), importFlags, skipFolders);
  });
  WalkBatch batch(*this);
  EnteredFolders entered;
  (void)entered.Enter(start);
  const bool listened = importListener.load() != nullptr;
  std::string entering = start;
  bool enter = true;
  while (true) {
    if (enter) {
      if (!importActive) break;
      ScanLevel level;
      level.path = entering;
      level.entries = ListFolder(WithBackslash(entering.c_str()).c_str(), &level.unreadable);
      levels.push_back(std::move(level));
      enter = false;
    }
    ScanLevel& walked = levels.back();
    while (walked.next < walked.entries.size() && importActive) {
      const WIN32_FIND_DATAA& found = walked.entries[walked.next++];
      if (!IsSubfolder(found)) continue;
      if (Unstorable(found)) {
        PassOverUnstorable(*this, WithBackslash(walked.path.c_str()).c_str(), found.cFileName);
        continue;
      }
      const std::string named = WithBackslash(walked.path.c_str()) + found.cFileName + "\\";
      const std::string subfolder = FittingPath(named, folder);
      if (subfolder.empty()) {
        LogLine(kLongLogBufferBytes,
                "Mervale::ImportScanFolder - Folder path too long, passed over: %s", named.c_str());
        _TellPassedOver(named.c_str(), ImportRefusal::kFolderPathTooLong);
        continue;
      }
      std::string candidate = subfolder;
      if (VerifyImportFolder(candidate.data(), skipFolders)) {
        if (!entered.Enter(subfolder)) {
          LogLine(kLongLogBufferBytes,
                  "Mervale::ImportScanFolder - Folder entered before (a link back into the "
                  "walk) or gone, passed over: %s",
                  subfolder.c_str());
          _TellPassedOver(subfolder.c_str(), ImportRefusal::kFolderEnteredBefore);
          continue;
        }
        LogLine(kLongLogBufferBytes, "Mervale::ImportScanFolder - Folder %s is searchable",
                subfolder.c_str());
        entering = subfolder;
        enter = true;
        break;
      }
    }
    if (!importActive) break;
    if (enter) continue;

    // Every subfolder is done: import the folder's own files, then go back to its parent.
    ScanLevel& level = levels.back();
    std::string own = WithBackslash(level.path.c_str());
    if (level.unreadable) {
      LogLine(kLongLogBufferBytes,
              "Mervale::ImportScanFolder - Folder cannot be read, passed over: %s", own.c_str());
      _TellPassedOver(own.c_str(), ImportRefusal::kFolderUnreadable);
    } else {
      LogLine(kLongLogBufferBytes, "Mervale::ImportScanFolder - Importing from %s", own.c_str());
      PostFolderText(hwnd, WM_IMPORT_STARTFOLDER, own);
    }
    if (!level.unreadable && !ImportFolderFiles(*this, hwnd, importFlags, own.data(), folder,
                                                &level.entries, listened, nullptr)) {
      Log("Mervale::ImportScanFolder - ImportSongs failed or cancelled, returning false");
      return false;
    }
    batch.FolderDone();
    levels.pop_back();
    if (levels.empty()) break;
  }
  if (!importActive) {
    Log("Mervale::ImportScanFolder - Returning early, import cancelled");
    return false;
  }
  Log("Mervale::ImportScanFolder - Returning successful");
  return true;
}

bool MVRENG_CMervale::ImportFavorites(HWND hwnd, int importFlags, VXList<TVXPath>& favorites,
                                      VXList<TVXPath>& skipFolders) {
  importActive = true;
  Log("Mervale::ImportFavorites - Start");
  for (int32_t i = 0; i < favorites.count && importActive; ++i) {
    TVXPath& favorite = favorites.items[i];
    const std::string named =
        std::string(favorite.path, strnlen(favorite.path, sizeof(favorite.path)));
    std::string path = FittingPath(WithBackslash(named.c_str()), named.c_str());
    if (path.empty()) {
      LogLine(kLongLogBufferBytes,
              "Mervale::ImportFavorites - Folder path too long, passed over: %s\\", named.c_str());
      _TellPassedOver(WithBackslash(named.c_str()).c_str(), ImportRefusal::kFolderPathTooLong);
    } else if (VerifyImportFolder(path.data(), skipFolders)) {
      LogLine(kLongLogBufferBytes, "Mervale::ImportFavorites - Importing from %s", path.c_str());
      PostFolderText(hwnd, WM_IMPORT_STARTFOLDER, path);
      if (!ImportSongs(hwnd, importFlags, path.data(), &favorite.value2)) {
        Log("Mervale::ImportFavorites - ImportSongs failed or cancelled, returning false");
        importActive = false;
        return false;
      }
    }
    Sleep(kFavoritePauseMs);
  }
  importActive = false;
  return true;
}

bool MVRENG_CMervale::ImportFileList(HWND hwnd, int importFlags, VXList<TMVR_ImportEntry>& files) {
  importActive = true;
  Log("Mervale::ImportFileList - Start");
  std::string folder;  // of the files announced last
  bool announced = false;
  int32_t fileCount = 0;
  auto finishFolder = [&] {
    if (fileCount > 0) PostFolderDone(hwnd, folder.c_str(), fileCount, newestFileDate);
    fileCount = 0;
  };
  for (int32_t i = 0; i < files.count && importActive; ++i) {
    TMVR_ImportEntry& entry = files.items[i];
    const std::string path(entry.path, strnlen(entry.path, sizeof(entry.path)));
    if (path.size() > kPathLimit) {
      LogLine(kLongLogBufferBytes, "Mervale::ImportFileList - Path too long, passed over: %s",
              path.c_str());
      _TellPassedOver(path.c_str(), ImportRefusal::kPathTooLong);
      continue;
    }
    const size_t slash = path.rfind('\\');
    const std::string own = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (own != folder || !announced) {
      finishFolder();
      folder = own;
      announced = true;
      newestFileDate = 0;
      PostFolderText(hwnd, WM_IMPORT_STARTFOLDER, folder);
    }
    (void)ImportSong(hwnd, importFlags, entry, false, nullptr);
    ++fileCount;
  }
  const bool done = importActive;
  if (done) finishFolder();
  importActive = false;
  return done;
}

bool MVRENG_CMervale::VerifyImportFolder(char* folder, VXList<TVXPath>& skipFolders) {
  if (SkippedFolder(folder, skipFolders)) return false;
  LogLine(kLongLogBufferBytes, "Mervale::VerifyImportFolder - Verified %s", folder);
  return true;
}

void MVRENG_CMervale::KillImport() {
  if (!initialized) return;
  _LockLibrary();
  Log("Mervale::KillImport - Killing import process");
  importActive = false;
  _UnlockLibrary();
}
