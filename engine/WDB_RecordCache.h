// WDB_RecordCache: a derived file beside a database file (its name followed by ".cache") that
// holds every table's compact records and indexes, so that opening a large library reads a
// fraction of its bytes. It is never trusted over the database file: it is used only while it
// provably describes the open file (same device, inode, size, modification and change times to
// the nanosecond, the same header and definition bytes, and a database file older than the
// cache itself, so that a change within one tick of the clock is never missed), each section is
// checked (its layout, counts, order and a checksum) before a table takes it, and a table whose
// section fails reads the database file instead. Written through a temporary file, a sync and a
// rename; a cache that cannot be read or written is simply not used. Not thread-safe: callers
// hold the library lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileMapping.h"
#include "platform/FileSystem.h"

class WDB_CDatabase;
class WDB_CTable;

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
  // Closes the cache.
  void End();
  // Writes the cache of `database` (open, every table's store holding exactly the records its
  // file counts) beside its file. False when it could not be written (nothing is left in place
  // of an older cache then but that one, which no longer matches).
  static bool Save(WDB_CDatabase& database);

  // The cache's name for the database file at `path`.
  static std::string PathOf(const char* path);
  // Test seam: sections taken from caches by this process so far.
  static int64_t SectionsTaken();

 private:
  // The next `size` bytes of the sections, or null when the file holds fewer.
  const uint8_t* At(size_t size);
  // Copies the next `size` bytes out; false when the file holds fewer.
  bool Next(void* out, size_t size);

  FILE* file_ = nullptr;
  std::shared_ptr<platform::FileMapping> mapping_;  // the whole cache file
  size_t left_ = 0;                                 // bytes of the mapping not read yet, at its end
  int32_t tables_ = 0;                              // sections left
};
