// WDB_CDatabase: the database object. Owns the path of the ".wdb" file, the open file, the table
// objects and the file header; knows whether anything changed since the file was last written.
// Opens a file and loads its tables, finds tables by name, and rewrites the whole file safely.
// No lock of its own: the library engine holds its library lock around every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/VXList.h"
#include "platform/Export.h"

// The tables, the derived cache and what an open took from it are the engine's own; an
// application sees the database object alone (its header is installed, theirs are not).
class WDB_CTable;
class WDB_RecordCache;
struct WDB_CacheBasis;

// The 40-byte file header.
struct WDB_Header {
  int32_t tableCount = 0;    // number of table definition blocks that follow
  int32_t creationDate = 0;  // YYYYMMDD, local time
  int32_t creationTime = 0;  // HHMM, local time
  char description[28] = {};
};
static_assert(sizeof(WDB_Header) == 40, "the file header is 40 bytes");

class MERVALE_API WDB_CDatabase {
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
  // Something changed since the file was opened or last rewritten that only a rewrite can put
  // in the file: a deletion, a definition, a commit that could not be made durable in place.
  // `modified` is also set by declaring indexes, as every open does; this tells whether a close
  // rewrites. Edits and additions written in place do not set it.
  bool changedSinceWrite = false;
  // Of what sets changedSinceWrite, a change that lives in memory alone: a deletion, a
  // definition, a commit that could not be made durable. Clear while the rewrite is wanted only
  // for the counts of records added in place, which lie durable in the margin (the next Open
  // takes them back): a close whose rewrite then fails loses nothing. Cleared with
  // changedSinceWrite.
  bool changeOnlyInMemory = false;

  // A closed database: no path, no file, no tables.
  WDB_CDatabase();
  WDB_CDatabase(const WDB_CDatabase&) = delete;
  WDB_CDatabase& operator=(const WDB_CDatabase&) = delete;

  // Sets or clears `modified`.
  virtual void SetModified(bool isModified);
  // An open database returns true at once, whatever the path. Otherwise deletes the engine
  // log "wdb.log" of the current folder first, also when the open then fails. On success,
  // opens the file at `databasePath` (for reading only when it cannot be written and
  // openReadOnlyWhenNeeded is set), loads every table with its records and indexes (from the
  // derived cache beside the file when that matches it), moves each table with records to its
  // first record, clears changedSinceWrite and returns true. On failure (no path, a path of 260
  // characters or more, a missing or unreadable file, a header, definition or layout the
  // format's checks refuse, a table position CreateTableClass has no class for, no memory)
  // closes the file, keeps none of the tables it read and returns false.
  [[nodiscard]] virtual bool Open(const char* databasePath);
  // May rewrite the whole file. On success, first writes the database (Write(targetPath)) when
  // it is modified and only a rewrite can hold what changed (changedSinceWrite), when it has no
  // file yet, or for a target in another folder; otherwise brings the counts of records added
  // in place up to date in the file (PublishAdditions, a few bytes) and writes nothing more.
  // Then brings the derived cache up to date (a journal of the records changed in place beside
  // it, or a whole new cache after a rewrite), closes the file, deletes the tables, clears
  // isOpen and modified and returns true. A close with nothing to write leaves the file
  // untouched. A rewrite wanted only for the counts of the records added in place (when their
  // write failed; changeOnlyInMemory clear) loses nothing when it fails too: the close goes on
  // without it, logs that the counts are left to the next open, and CountsLeftToNextOpen()
  // tells so. On failure (not open, a failed rewrite that the file needed) returns false and
  // does not close: the database stays as the failed Write left it.
  [[nodiscard]] virtual bool Close(const char* targetPath);
  // True when the last Close succeeded without writing the counts of the records added in
  // place (see Close): the records are in the file, though a plain reader of the format sees
  // them only once a later close or rewrite of ours has written those counts.
  [[nodiscard]] bool CountsLeftToNextOpen() const { return countsLeft_; }
  // On success, stores `databasePath` as the path and returns true; classes that make files
  // (CDBWexbridge) write a new one there. On failure (no path, one of 260 characters or more)
  // changes nothing and returns false.
  [[nodiscard]] virtual bool Create(const char* databasePath);
  // A new, empty table object of the index-th class, which the caller owns; null for an index
  // the database has no class for (every index, in this base class).
  [[nodiscard]] virtual WDB_CTable* CreateTableClass(int index);
  // Rewrites the whole file: every table's live records, each followed by a fresh margin, into
  // "new.wdb" in the target directory (that of `targetPath`; null: the database's own), made
  // durable and renamed into place, each step logged to "wdb.log". On success the database
  // uses the new file, named "wexbridge.wdb" in the target directory (a database being created
  // keeps its path; a database that moved has its old file deleted), deleted records are gone,
  // the records after them renumbered, every margin free again (grown with its table), the
  // cursor of every indexed table past its last record, changedSinceWrite cleared (not
  // `modified`), and it returns true. On failure (not open, open for reading only, too
  // little disk space, a write, sync or rename that failed) returns false; before the new file
  // was in place "new.wdb" is removed and the old file and every table are as they were (should
  // the old file then not open again, the database is closed); once it was in place (only a
  // folder sync failed) the database uses the new file all the same.
  [[nodiscard]] virtual bool Write(const char* targetPath);
  // Replaces the directory part of the path (up to its last backslash) with `directory`, adding
  // a backslash unless it ends with one; the file name stays. Nothing is opened, moved or
  // renamed. A null directory, or a path that would not fit in 260 characters, leaves the path
  // as it was.
  virtual void SetDirectory(const char* directory);
  // On success, appends `table` to `tables`, which then owns it, and returns true. On failure
  // (a null table, no memory) returns false and the caller still owns the table.
  [[nodiscard]] virtual bool AddTable(WDB_CTable* table);
  // Closes the database as Close(null) does (which may rewrite the whole file), then deletes
  // whatever tables remain.
  virtual ~WDB_CDatabase();

  // The first table named exactly `tableName` (case-sensitive), or null.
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

  // Durability of the commits written in place (edits and additions; see WDB_CTable::Update):
  // each is made durable (synced) before its Update returns, so that it survives a killed
  // process and a power cut. A batch defers the sync: between BeginBatch and EndBatch commits
  // are written at once (a killed process loses none) and made durable together by EndBatch.
  // Batches nest; only the outermost EndBatch syncs.
  void BeginBatch();
  // Ends a batch; the outermost one makes its commits durable and brings the counts of the
  // records added in place up to date (PublishAdditions). False when a sync or a count write
  // failed (the next close then rewrites the whole file).
  [[nodiscard]] bool EndBatch();
  // Whether a commit now is synced on its own (no batch is open).
  [[nodiscard]] bool SyncsEachCommit() const { return batchDepth_ == 0; }
  // A long run of additions (a folder tree import) of about `countSteps()` steps (files), each
  // of which may add records; the count is asked for once, by the first rewrite during the run
  // (most runs need none). A rewrite during the run gives each table, beside its usual margin,
  // room for the records the steps left would add at the pace of the steps done so far
  // (StepDone), so that the run rewrites the file about once instead of each time a margin
  // fills. The run ends at EndAdditions (or the next BeginAdditions); it changes nothing else.
  void BeginAdditions(std::function<int64_t()> countSteps);
  void StepDone();
  void EndAdditions();
  // The records `table` is expected to gain before the run ends; 0 outside a run.
  [[nodiscard]] int32_t ExpectedAdditions(const WDB_CTable& table);
  // For a table's commit: `record` of `table` was just written in place. Outside a batch,
  // makes it durable (a sync of the file). False when the sync failed; the record stays written
  // and the next close rewrites the whole file, which syncs it again.
  [[nodiscard]] bool NoteWrittenInPlace(const WDB_CTable& table, int32_t record);
  // Makes the records added in place visible to any reader of the format: for every table that
  // has some, after they are durable, its definition's recordCount, nextID and margin are
  // written over the stored ones in one write of 12 bytes within one disk sector (so a power
  // cut leaves the old three numbers or the new ones), and made durable. A table whose three
  // numbers would cross a sector boundary is left to a rewrite instead (changedSinceWrite).
  // True when nothing is left to publish; false when a write or sync failed (changedSinceWrite
  // is set, so the close rewrites).
  [[nodiscard]] bool PublishAdditions();

 private:
  // Writes the three counts of table `t`'s definition in place; false when it failed or must
  // be left to a rewrite.
  bool PublishTable(int32_t t, int64_t blockOffset);
  // The derived cache beside the file: current (describes the file as it is), behind by the
  // records in changed_ (written in place since it described the file), or stale.
  enum class CacheState { kStale, kCurrent, kBehind };
  std::unique_ptr<WDB_RecordCache> cache_;  // only while Open reads the tables
  CacheState cacheState_ = CacheState::kStale;
  std::vector<std::pair<int32_t, int32_t>> changed_;  // (table, record) written in place
  static constexpr size_t kMaxJournalledRecords = 65536;
  std::unique_ptr<WDB_CacheBasis> cacheBasis_;  // what the open took from the cache; null: none
  int32_t batchDepth_ = 0;
  bool inRun_ = false;                   // a run of additions is under way
  std::function<int64_t()> countSteps_;  // its steps, not asked for yet while set
  int64_t runSteps_ = 0;                 // its steps, once counted
  int64_t runDone_ = 0;                  // steps of it done
  std::vector<int64_t> runBase_;         // each table's live records when the run began
  bool unsynced_ = false;                // commits written in place and not yet made durable
  bool countsLeft_ = false;  // the last close left the counts of additions to the next open
  bool readOnly_ = false;    // the file is open for reading only
};
