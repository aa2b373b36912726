// WDB_CDatabase: the database object. Owns the path of the ".wdb" file, the open file, the table
// objects and the file header; knows whether anything changed since the file was last written.
// Opens a file and loads its tables, finds tables by name, and rewrites the whole file safely.
// No lock of its own: the library engine holds its library lock around every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/VXList.h"
#include "engine/WDB_CTable.h"

class WDB_RecordCache;

// The 40-byte file header.
struct WDB_Header {
  int32_t tableCount = 0;    // number of table definition blocks that follow
  int32_t creationDate = 0;  // YYYYMMDD, local time
  int32_t creationTime = 0;  // HHMM, local time
  char description[28] = {};
};
static_assert(sizeof(WDB_Header) == 40, "the file header is 40 bytes");

class WDB_CDatabase {
 public:
  char path[260] = {};         // full path of the database file (a library path)
  FILE* file = nullptr;        // open for reading and writing while the database is open
  bool isOpen = false;         // open with its tables loaded
  VXList<WDB_CTable*> tables;  // the tables in file order; owned
  WDB_Header header;           // the file header
  bool modified = false;       // changed since the file was last written
  // Text terms (queries, moves with a term) compare texts without regard to case or accents
  // (platform/TextFolding.h) when set; otherwise only the letters A to Z fold, as always. Seeks
  // and indexes are not affected.
  bool foldForMatching = false;
  // An application that only reads may ask for this: a file that cannot be opened for writing
  // (no permission, a read-only file system) is then opened for reading (see IsReadOnly)
  // instead of refused.
  bool openReadOnlyWhenNeeded = false;
  // Records or definitions changed since the file was opened or last rewritten. `modified` is
  // also set by declaring indexes, as every open does; this tells whether a close has anything
  // to write.
  bool changedSinceWrite = false;

  WDB_CDatabase();
  WDB_CDatabase(const WDB_CDatabase&) = delete;
  WDB_CDatabase& operator=(const WDB_CDatabase&) = delete;

  virtual void SetModified(bool isModified);
  // Opens the file at `databasePath` and loads every table with its indexes. True when open
  // (also when it already was); false for a missing, short or damaged file, which is closed.
  [[nodiscard]] virtual bool Open(const char* databasePath);
  // Writes the database first when modified and there is something to write (a change since the
  // file was opened or last rewritten, no file yet, or a target in another folder), then closes it
  // and deletes the tables. False when not open, or when the rewrite failed (the database then
  // stays open and unchanged). A close with nothing to write leaves the file untouched.
  [[nodiscard]] virtual bool Close(const char* targetPath);
  [[nodiscard]] virtual bool Create(const char* databasePath);
  // A new, empty table object of the index-th class; null for an unknown index.
  [[nodiscard]] virtual WDB_CTable* CreateTableClass(int index);
  // Rewrites the whole file through "new.wdb" in the target directory (null: the database's
  // own). True when the new file is complete and in place; false otherwise, with the old file
  // left as it was.
  [[nodiscard]] virtual bool Write(const char* targetPath);
  virtual void SetDirectory(const char* directory);
  [[nodiscard]] virtual bool AddTable(WDB_CTable* table);
  // Closes the database as Close(null) does (rewriting it first when modified), then deletes
  // whatever tables remain.
  virtual ~WDB_CDatabase();

  // The first table named exactly `tableName`, or null.
  [[nodiscard]] WDB_CTable* FindTable(const char* tableName);

  // Added for the database's own units (rewrite, library database):
  // Deletes every table object and empties `tables`.
  void DeleteTables();
  // True when the file was opened for reading only (openReadOnlyWhenNeeded): reads work, every
  // commit and every rewrite answers false.
  [[nodiscard]] bool IsReadOnly() const { return readOnly_; }
  // For a table reading its definition during Open: loads its records and indexes from the
  // derived cache beside the file when that cache matches the file. False: read the file.
  [[nodiscard]] bool TakeCachedRecords(WDB_CTable& table);

 private:
  std::unique_ptr<WDB_RecordCache> cache_;  // only while Open reads the tables
  bool cacheCurrent_ = false;               // the cache on disk describes the file as it is now
  bool readOnly_ = false;                   // the file is open for reading only
};
