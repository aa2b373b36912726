// WDB_RecordCache: a derived file beside a database file (its name followed by ".cache") that
// holds every table's compact records and indexes, so that opening a large library reads a
// fraction of its bytes. It is never trusted over the database file: it is used only while it
// provably describes the open file (same device, inode, size, modification and change times to
// the nanosecond, the same header and definition bytes, and a database file older than the
// cache itself, so that a change within one tick of the clock is never missed), each section is
// checked (its layout, counts, order and a checksum) before a table takes it, and a table whose
// section fails reads the database file instead. Written through a temporary file, a sync and a
// rename; a cache that cannot be read or written is simply not used. Records changed in place
// after the cache was written go into its journal beside it (its name followed by ".journal"),
// one entry per close; an open takes cache and journal together only when the journal's last
// entry names the file as it is now, the journal is newer than every change of the file, and
// each journalled record equals the one in the file. Neither is taken unless it is the database
// file owner's and nobody else may write it, and unless it is sealed by this user's program: its
// checksums are keyed hashes under a key derived from a secret of the user's
// (platform::UserSecret) and the cache's header, which names the file's identity and holds its
// definitions, so a cache made by anyone else, or one whose header names this file but whose
// sections were written for another, holds no checksum and is not taken. A user without such a
// secret (it can be neither read nor made) has no cache. Not thread-safe: callers hold the
// library lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/WDB_KeyedHash.h"
#include "platform/FileMapping.h"
#include "platform/FileSystem.h"

class WDB_CDatabase;
class WDB_CTable;

// What an open took from the derived cache: the identity of the database file that the cache
// was written for, the bytes of its journal that were taken (0: none), and the key that seals
// the cache and its journal.
struct WDB_CacheBasis {
  platform::FileIdentity identity;
  int64_t journalBytes = 0;
  WDB_HashKey seal;
};

class WDB_RecordCache {
 public:
  WDB_RecordCache() = default;
  WDB_RecordCache(const WDB_RecordCache&) = delete;
  WDB_RecordCache& operator=(const WDB_RecordCache&) = delete;
  ~WDB_RecordCache();

  // Opens the cache of the database file open as `database` (read from `path`, a library path)
  // when it matches that file; false, nothing kept open, otherwise.
  bool Begin(FILE* database, const char* path);
  // Loads the next table of the cache into `table` (sections are taken in table order) when
  // the section describes the table as its definition stands and passes its checks. False: the
  // table reads the database file (and every later table too).
  bool Take(WDB_CTable& table);
  // True when every section was taken.
  bool Complete() const { return file_ != nullptr && tables_ == 0; }
  // What Begin took (valid when Complete()).
  const WDB_CacheBasis& Basis() const { return basis_; }
  // Closes the cache.
  void End();
  // Writes the cache of `database` (open, every table's store holding exactly the records its
  // file counts) beside its file. False when it could not be written (nothing is left in place
  // of an older cache then but that one, which no longer matches).
  static bool Save(WDB_CDatabase& database);
  // Appends one entry to the journal of the cache that `basis` describes: the records that
  // `changed` names (table position, record number; their bytes as the tables hold them now),
  // the file's header and definitions and its identity as they are now, so that the next open
  // takes cache and journal together. The file must be durable and its counts up to date
  // (nothing added since its definitions were written). False when the cache is no longer the
  // one `basis` names, the journal would outgrow its share of the cache, or a write failed: the
  // caller then writes a whole cache.
  static bool AppendJournal(WDB_CDatabase& database,
                            std::vector<std::pair<int32_t, int32_t>> changed,
                            const WDB_CacheBasis& basis);

  // The cache's name for the database file at `path`, and its journal's.
  static std::string PathOf(const char* path);
  static std::string JournalPathOf(const char* path);
  // Test seam: sections taken from caches by this process so far.
  static int64_t SectionsTaken();

 private:
  // The next `size` bytes of the sections, or null when the file holds fewer.
  const uint8_t* At(size_t size);
  // Copies the next `size` bytes out; false when the file holds fewer.
  bool Next(void* out, size_t size);

  // Reads the journal of the cache whose header names `base`; true when its last whole entry
  // names the database file (open as `database`) as `library` and its definitions as
  // `definitions`, the journal having been written after the file's last change by the file's
  // owner alone. Fills journal_.
  bool ReadJournal(FILE* database, const char* path, const platform::FileIdentity& base,
                   const platform::FileIdentity& library, std::vector<uint8_t>* definitions);
  // Replays the journalled records of the table just taken into its store and indexes; false
  // when one of them is not the record the database file holds.
  bool Replay(WDB_CTable& table, int32_t position);

  FILE* file_ = nullptr;
  WDB_CacheBasis basis_;
  int32_t tableCount_ = 0;
  // Per table position: the journalled records by number, their bytes as the file holds them.
  std::vector<std::map<int32_t, std::vector<uint8_t>>> journal_;
  std::shared_ptr<platform::FileMapping> mapping_;  // the whole cache file
  size_t left_ = 0;                                 // bytes of the mapping not read yet, at its end
  int32_t tables_ = 0;                              // sections left
};
