// Library paths to host paths and back over POSIX. The drive table is read from
// WEXBRIDGE_DRIVES at first use and guarded by one mutex. The look-up of names without regard
// to case costs one lstat per name (and a folder listing per name whose exact name does not
// exist); the folders a path passes through are remembered with what their answer rests on, so
// the next path in a known folder is checked with one lstat of itself (and one stat per folder
// whose listing chose a name) instead of being walked name by name again.
//
// Why a remembered folder gives the answer a fresh walk would:
//  1. Its names that were found as given exist as given while any path below them resolves, so
//     an lstat of the file, or else of the folder, that succeeds vouches for all of them.
//  2. A name chosen from a listing (other case, or none found) depends on that whole listing;
//     the listed folder's stamp (device, inode, modification and change times) is kept and
//     compared. A listing whose change time lies within kRacyMargin of the moment it was read is
//     not trusted, since a change in the same tick of a coarse clock would leave it as it was.
//  3. Anything else (a relative path, an lstat failing other than for a missing name, a listing
//     that cannot be read) is walked afresh every time, as it always was.

#include "platform/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/posix/FileVersion.h"
#include "platform/posix/HostFolderCache.h"

namespace platform {
namespace {

constexpr int kDriveCount = 26;
// How recent a folder's change may be for its listing not to be trusted later: the coarsest
// time stamp of a file system in use (FAT's two seconds), the kernel's clock tick included.
constexpr time_t kRacyMargin = 2;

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
  const char upper = AsciiUpper(letter);
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

// Whether a folder last changed at `stamp` may change again without its stamp moving: true
// unless `stamp` lies at least kRacyMargin before now. Read from the system's clock, which
// stamps the files, never from a clock a test has fixed.
bool Racy(const timespec& stamp) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t trusted = stamp.tv_sec + kRacyMargin;
  return trusted > now.tv_sec || (trusted == now.tv_sec && stamp.tv_nsec > now.tv_nsec);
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

// ---- Stand-in drives ----

// The letters a stand-in drive may take, the first tried first.
constexpr char kFirstStandIn = 'Y';
constexpr char kLastStandIn = 'D';

// The stand-in drives as the registry's store held them when last read. A stand-in drive is
// never changed once made, so a letter found here needs no fresh look.
struct StandInTable {
  std::mutex mutex;
  std::string store;    // the store file they were read from; empty: not read since the reset
  FileVersion version;  // of the store file as it was read
  std::array<std::string, kDriveCount> folders;  // empty: no stand-in drive
  std::map<std::string, std::string> refused;    // folders none could be made for, and why
  std::string untold;                            // the first refusal not yet taken
};

StandInTable& StandIns() {
  static StandInTable* table = new StandInTable;  // as Drives()
  return *table;
}

std::string StandInKey(int drive) {
  return std::string("Network\\") + static_cast<char>('A' + drive);
}

// The host folder the registry remembers for the stand-in drive `drive`; empty when none (a
// value that is no absolute folder is logged and passed over).
std::string RememberedStandIn(int drive) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, StandInKey(drive).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  std::string folder;
  if (RegQueryValueExA(key, "RemotePath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0) {
    folder.resize(size);
    if (RegQueryValueExA(key, "RemotePath", nullptr, &type, reinterpret_cast<BYTE*>(folder.data()),
                         &size) == ERROR_SUCCESS) {
      folder.resize(strnlen(folder.data(), size));
    } else {
      folder.clear();
    }
  }
  (void)RegCloseKey(key);  // a handle just opened
  if (!folder.empty() && folder[0] != '/') {
    Log(("Paths - Ignored stand-in drive " + std::string(1, static_cast<char>('A' + drive)) +
         ": '" + folder + "' is no absolute folder")
            .c_str());
    return std::string();
  }
  return folder.empty() ? std::string() : NormalFolder(folder);
}

// Reads the stand-in drives again when the store is another file or changed since they were
// read. Under the table's lock.
void RefreshStandInsLocked(StandInTable& table) {
  const std::string store = RegistryStoreFile();
  const FileVersion now = VersionOf(store);
  if (!table.store.empty() && store == table.store && now == table.version) {
    return;
  }
  table.store = store;
  table.version = now;  // taken before the reading: a change meanwhile is read next time
  for (int drive = 0; drive < kDriveCount; ++drive) {
    table.folders[drive] = now.exists ? RememberedStandIn(drive) : std::string();
  }
}

std::array<std::string, kDriveCount> StandInFolders() {
  StandInTable& table = StandIns();
  std::lock_guard<std::mutex> lock(table.mutex);
  RefreshStandInsLocked(table);
  return table.folders;
}

// The host folder of the stand-in drive `letter`; empty when there is none.
std::string StandInFolder(char letter) {
  StandInTable& table = StandIns();
  std::lock_guard<std::mutex> lock(table.mutex);
  const int drive = DriveIndex(letter);
  if (table.folders[drive].empty() || table.store != RegistryStoreFile()) {
    RefreshStandInsLocked(table);  // made since, maybe by another process, or another store
  }
  return table.folders[drive];
}

// Lists `folder` for the entry whose name equals `name` without regard to case; of several, the
// least in byte order, so the answer does not depend on the folder's order. `found` is that name,
// empty when none. True when the listing was read whole and is old enough to be remembered, with
// the folder's stamp, taken as it was opened, in `stamp`; false otherwise.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found,
                ListingStamp* stamp) {
  found->clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    return false;
  }
  struct stat info;
  bool whole = fstat(dirfd(dir), &info) == 0;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (AsciiEqualNoCase(entry->d_name, name) && (found->empty() || *found > entry->d_name)) {
      *found = entry->d_name;
    }
  }
  whole = whole && errno == 0;
  closedir(dir);
  if (!whole || Racy(info.st_ctim)) {
    return false;
  }
  *stamp = ListingStamp{folder, info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
  return true;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the folder at the stamp's path still has the listing it had.
bool Unchanged(const ListingStamp& stamp) {
  struct stat info;
  return stat(stamp.folder.c_str(), &info) == 0 && info.st_dev == stamp.device &&
         info.st_ino == stamp.inode && SameTime(info.st_mtim, stamp.modified) &&
         SameTime(info.st_ctim, stamp.changed);
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// A walk down the names of a path: the host path so far and what it rests on.
struct Walk {
  ResolvedFolder folder;
  bool rememberable = true;  // `folder.listings` holds every listing the answer depends on
};

// Takes one more name: as given when lstat finds it, else the least entry that matches it
// without regard to case, else as given (and the names after it are not looked up).
void Step(Walk& walk, const std::string& name) {
  ResolvedFolder& folder = walk.folder;
  std::string exact = Join(folder.host, name);
  if (folder.exists && !Exists(exact)) {
    const bool missing = errno == ENOENT;
    std::string other;
    ListingStamp stamp;
    const bool listed = FindNoCase(folder.host, name, &other, &stamp);
    if (missing && listed) {
      folder.listings.push_back(std::move(stamp));
    } else {
      walk.rememberable = false;
    }
    folder.exists = !other.empty();
    if (folder.exists) {
      exact = Join(folder.host, other);
    }
  }
  folder.host = std::move(exact);
}

HostFolderCache& RememberedFolders() {
  static HostFolderCache* cache = new HostFolderCache(kRememberedFolderLimit);  // as Drives()
  return *cache;
}

std::atomic<uint64_t> reusedFolders{0};
std::atomic<uint64_t> walkedFolders{0};
// Moves whenever a folder is remembered or forgotten or a drive mapped: what a thread noted of
// an answer before (ShownFolderNote) holds only while it stands still.
std::atomic<uint64_t> folderGeneration{1};

void FoldersChanged() { folderGeneration.fetch_add(1, std::memory_order_relaxed); }

// The key of the folder of the first `count` of `names` under `base`: its drive's host folder and
// those names, none of which holds a NUL.
std::string FolderKey(const std::string& base, const std::vector<std::string>& names,
                      size_t count) {
  std::string key = base;
  for (size_t i = 0; i < count; ++i) {
    key += '\0';
    key += names[i];
  }
  return key;
}

// Whether every listing a remembered answer rests on is as it was.
bool ListingsUnchanged(const ResolvedFolder& folder) {
  for (const ListingStamp& stamp : folder.listings) {
    if (!Unchanged(stamp)) {
      return false;
    }
  }
  return true;
}

// The host path of `name` in a remembered folder, or false when the folder no longer holds as
// it was remembered.
bool PathInRememberedFolder(const ResolvedFolder& folder, const std::string& name,
                            std::string* host) {
  if (!ListingsUnchanged(folder)) {
    return false;
  }
  if (folder.exists) {
    const std::string exact = Join(folder.host, name);
    if (Exists(exact)) {
      *host = exact;
      return true;
    }
    if (!Exists(folder.host)) {
      return false;
    }
  }
  Walk walk;
  walk.folder.host = folder.host;
  walk.folder.exists = folder.exists;
  Step(walk, name);
  *host = std::move(walk.folder.host);
  return true;
}

// The host path of the folder `names` but the last under `base`, then of the last in it, walked
// name by name; the folder, and each folder above it whose names all exist, is remembered when
// its answer can be checked later. For a `shown` path the walk starts from the deepest
// remembered folder above whose names all existed and whose listings are as they were (its own
// names are not looked up again), unless a name below it is not found as given; and in a folder
// whose names all exist as given the last name is not looked up.
std::string WalkAndRemember(const std::string& base, const std::vector<std::string>& names,
                            const std::string& key, bool shown, std::string* exactFolder) {
  walkedFolders.fetch_add(1, std::memory_order_relaxed);
  Walk walk;
  walk.folder.host = base;
  size_t first = 0;
  for (size_t depth = names.size() - 2; shown && depth > 0; --depth) {
    ResolvedFolder above;
    if (RememberedFolders().Find(FolderKey(base, names, depth), &above) && above.exists &&
        ListingsUnchanged(above)) {
      walk.folder = std::move(above);
      first = depth;
      break;
    }
  }
  const size_t trusted = walk.folder.listings.size();
  for (size_t i = first; i + 1 < names.size(); ++i) {
    Step(walk, names[i]);
    // A name below a remembered folder not found as given: that folder may have moved, so the
    // path is walked from the start.
    if (first > 0 &&
        (!walk.folder.exists || walk.folder.listings.size() != trusted || !walk.rememberable)) {
      return WalkAndRemember(base, names, key, false, nullptr);
    }
    if (i + 2 < names.size() && walk.rememberable && walk.folder.exists) {
      RememberedFolders().Remember(FolderKey(base, names, i + 1), walk.folder);
    }
  }
  FoldersChanged();
  if (walk.rememberable) {
    RememberedFolders().Remember(key, walk.folder);
  } else {
    RememberedFolders().Forget(key);
  }
  if (shown && walk.folder.exists && walk.folder.listings.empty() && walk.rememberable) {
    if (exactFolder != nullptr) *exactFolder = walk.folder.host;
    return Join(walk.folder.host, names.back());  // as a shown path in a remembered folder
  }
  Step(walk, names.back());
  return std::move(walk.folder.host);
}

// The host path of `names` under `base` ("/" or a drive's folder).
// `lookUpLast`: the last name is looked up in its folder; otherwise, in a remembered folder that
// still holds and whose names all exist, it is joined as given, and that folder's host path goes
// into `*exactFolder` (when not null).
std::string RootedHostPath(const std::string& base, const std::vector<std::string>& names,
                           bool lookUpLast, std::string* exactFolder) {
  const std::string key = FolderKey(base, names, names.size() - 1);
  ResolvedFolder folder;
  std::string host;
  if (RememberedFolders().Find(key, &folder)) {
    if (!lookUpLast && folder.exists && folder.listings.empty()) {
      reusedFolders.fetch_add(1, std::memory_order_relaxed);
      if (exactFolder != nullptr) *exactFolder = folder.host;
      return Join(folder.host, names.back());
    }
    if (PathInRememberedFolder(folder, names.back(), &host)) {
      reusedFolders.fetch_add(1, std::memory_order_relaxed);
      return host;
    }
  }
  return WalkAndRemember(base, names, key, !lookUpLast, lookUpLast ? nullptr : exactFolder);
}

// HostPath (`lookUpLast`) or ShownHostPath; for the latter, the host path of the folder of an
// answer joined to a remembered folder whose names all exist goes into `*exactFolder`.
std::string AnyHostPath(const char* libraryPath, bool lookUpLast, std::string* exactFolder) {
  if (libraryPath == nullptr) {
    return std::string();
  }
  std::string_view path = libraryPath;
  std::string base;
  if (path.size() >= 2 && path[1] == ':' && DriveIndex(path[0]) >= 0) {
    base = DriveFolder(path[0]);
    if (base.empty()) {
      base = StandInFolder(path[0]);
    }
    if (base.empty()) {
      return std::string();
    }
    path.remove_prefix(2);
  } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    base = "/";  // no drive but rooted: a host path as it stands
  }
  const bool rooted = !base.empty();
  const std::vector<std::string> names = SplitComponents(path, false, rooted);
  if (names.empty()) {
    return rooted ? base : std::string(".");
  }
  if (rooted && names.size() > 1) {
    return RootedHostPath(base, names, lookUpLast, exactFolder);
  }
  // A relative path depends on the current folder, and a single name's folder is the base:
  // both are walked as they stand.
  Walk walk;
  walk.folder.host = base;
  for (const std::string& name : names) {
    Step(walk, name);
  }
  return walk.folder.host.empty() ? std::string(".") : walk.folder.host;
}

}  // namespace

// What a thread noted of its last shown path that was joined to a remembered folder whose names
// all exist: the library path up to its last separator and that folder's host path.
struct ShownFolderNote {
  std::string library;
  std::string host;
  uint64_t generation = 0;
};

std::string HostPath(const char* libraryPath) { return AnyHostPath(libraryPath, true, nullptr); }

std::string ShownHostPath(const char* libraryPath) {
  // The songs of a listing come folder by folder: the next path of the folder noted is joined
  // to its host path as the remembered folder would join it, with no look-up at all.
  thread_local ShownFolderNote note;
  const char* last = libraryPath == nullptr ? nullptr : std::strrchr(libraryPath, '\\');
  if (last != nullptr && std::strchr(last, '/') == nullptr) {
    const std::string_view folder(libraryPath, static_cast<size_t>(last - libraryPath) + 1);
    const std::string_view name(last + 1);
    const bool plain = !name.empty() && name != "." && name != "..";
    if (plain && note.generation == folderGeneration.load(std::memory_order_relaxed) &&
        folder == note.library) {
      reusedFolders.fetch_add(1, std::memory_order_relaxed);
      return Join(note.host, std::string(name));
    }
    std::string exactFolder;
    std::string host = AnyHostPath(libraryPath, false, &exactFolder);
    if (plain && !exactFolder.empty()) {
      note.library.assign(folder);
      note.host = std::move(exactFolder);
      note.generation = folderGeneration.load(std::memory_order_relaxed);
    }
    return host;
  }
  return AnyHostPath(libraryPath, false, nullptr);
}

namespace {

// Of `folders` (a drive's host folder, or empty), the one that is the longest prefix of `parts`,
// whole names compared; -1 when none is. Its names' count into `length`.
int LongestPrefix(const std::array<std::string, kDriveCount>& folders,
                  const std::vector<std::string>& parts, size_t* length) {
  int best = -1;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (folders[drive].empty()) {
      continue;
    }
    const std::vector<std::string> prefix = SplitComponents(folders[drive], true, true);
    const bool matches =
        prefix.size() <= parts.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
    if (matches && (best < 0 || prefix.size() > *length)) {
      best = drive;
      *length = prefix.size();
    }
  }
  return best;
}

// The library path of `parts` through `drive`, whose folder is their first `length` names.
// False when a name holds a backslash.
bool FormThrough(int drive, const std::vector<std::string>& parts, size_t length,
                 std::string* library) {
  *library = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (size_t i = length; i < parts.size(); ++i) {
    if (parts[i].find('\\') != std::string::npos) {
      return false;
    }
    *library += (i == length ? "" : "\\") + parts[i];
  }
  return true;
}

// The names of an absolute host path (a relative one taken from the current folder); false when
// the current folder cannot be read.
bool AbsoluteParts(const std::string& hostPath, std::vector<std::string>* parts) {
  std::string absolute = hostPath;
  if (absolute[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      return false;
    }
    absolute = std::string(cwd) + "/" + absolute;
  }
  *parts = SplitComponents(absolute, true, true);
  return true;
}

}  // namespace

bool LibraryPath(const std::string& hostPath, char* out, size_t size) {
  if (out == nullptr || size == 0) {
    return false;
  }
  out[0] = '\0';
  std::vector<std::string> parts;
  if (hostPath.empty() || !AbsoluteParts(hostPath, &parts)) {
    return false;
  }
  size_t length = 0;
  const int drive = LongestPrefix(DriveFolders(), parts, &length);
  std::string library;
  if (drive >= 0 && !FormThrough(drive, parts, length, &library)) {
    return false;  // no form can hold the name
  }
  if (drive < 0 || library.size() >= size) {
    // Too long, or no drive holds it: the stand-in drive's form, when there is one.
    const int standIn = LongestPrefix(StandInFolders(), parts, &length);
    if (standIn < 0 || !FormThrough(standIn, parts, length, &library) || library.size() >= size) {
      return false;
    }
  }
  std::memcpy(out, library.c_str(), library.size() + 1);
  return true;
}

bool MakeStandInDrive(const std::string& hostFolder, std::string* error) {
  struct stat info;
  if (hostFolder.empty() || hostFolder[0] != '/' || stat(hostFolder.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    *error = hostFolder + " is no folder a drive can stand for";
    return false;
  }
  const std::string folder = NormalFolder(hostFolder);
  const std::vector<std::string> parts = SplitComponents(folder, true, true);
  const std::array<std::string, kDriveCount> drives = DriveFolders();
  StandInTable& table = StandIns();
  std::lock_guard<std::mutex> lock(table.mutex);
  RefreshStandInsLocked(table);
  size_t length = 0;
  if (LongestPrefix(table.folders, parts, &length) >= 0) {
    return true;  // one stands for it or a folder above it
  }
  if (const auto refused = table.refused.find(folder); refused != table.refused.end()) {
    *error = refused->second;  // told once: a walk asks for each of its long paths
    return false;
  }
  const auto refuse = [&table, &folder, error](const std::string& why) {
    *error = why;
    table.refused[folder] = why;
    if (table.untold.empty()) {
      table.untold = why;
    }
    Log(("Paths - " + why).c_str());
    return false;
  };
  int chosen = -1;
  for (char letter = kFirstStandIn; letter >= kLastStandIn && chosen < 0; --letter) {
    const int drive = DriveIndex(letter);
    if (drives[drive].empty() && table.folders[drive].empty()) {
      chosen = drive;
    }
  }
  if (chosen < 0) {
    return refuse("no drive letter is free to stand for " + folder);
  }
  const std::string letter = std::string(1, static_cast<char>('A' + chosen)) + ":";
  HKEY key = nullptr;
  const bool remembered =
      RegCreateKeyExA(HKEY_CURRENT_USER, StandInKey(chosen).c_str(), &key) == ERROR_SUCCESS &&
      RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  if (key != nullptr) {
    (void)RegCloseKey(key);  // a handle just opened
  }
  if (!remembered) {
    return refuse("cannot remember the drive " + letter + " standing for " + folder +
                  " in the settings store");
  }
  table.folders[chosen] = folder;
  Log(("Paths - Drive " + letter + " stands for " + folder +
       " now, for the paths too long below it")
          .c_str());
  return true;
}

bool TakeStandInRefusal(std::string* error) {
  StandInTable& table = StandIns();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.untold.empty()) {
    return false;
  }
  *error = std::move(table.untold);
  table.untold.clear();
  return true;
}

std::vector<std::pair<std::string, std::string>> StandInDrives() {
  const std::array<std::string, kDriveCount> folders = StandInFolders();
  std::vector<std::pair<std::string, std::string>> drives;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (!folders[drive].empty()) {
      drives.emplace_back(std::string(1, static_cast<char>('A' + drive)) + ":", folders[drive]);
    }
  }
  return drives;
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
  FoldersChanged();
}

void ResetDrives() {
  {
    DriveTable& table = Drives();
    std::lock_guard<std::mutex> lock(table.mutex);
    LoadLocked(table);
  }
  {
    StandInTable& table = StandIns();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.store.clear();
    table.folders.fill(std::string());
    table.refused.clear();
    table.untold.clear();
  }
  RememberedFolders().Clear();
  FoldersChanged();
}

PathCacheCounts CurrentPathCacheCounts() {
  return PathCacheCounts{RememberedFolders().size(), reusedFolders.load(std::memory_order_relaxed),
                         walkedFolders.load(std::memory_order_relaxed)};
}

}  // namespace platform
