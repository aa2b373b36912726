// WDB_CDatabase: opening a ".wdb" file and loading its tables, finding tables, closing, and the
// entry to the safe rewrite (WDB_Rewrite.cpp). No lock of its own: the library engine holds its
// library lock around every call.
//
// NOTES ON THE DESIGN OF THE DATABASE
//  1. The file under the database's name is always a complete database. The rewrite writes
//     "new.wdb" completely, makes it durable and renames it over the old file in one step (or,
//     when the database moves, into the target folder before the old file is deleted).
//  2. A table's data area holds the file's recordCount records and margin free slots behind
//     them. An addition writes only into a free slot (addedSinceWrite < margin), never past
//     the area: the next table's records follow it.
//  3. The definitions in the file carry the counts of the last rewrite; records added since
//     lie in the margin, uncounted, until the next rewrite.
//  4. While a rewrite runs the tables describe the old file; they take the new layout, lose
//     their deleted records and rebuild their indexes only once the new file is in place. A
//     rewrite that fails before then leaves the old file and every table as they were.
//  5. Record numbers are positions in the file: stable between rewrites, renumbered by each.
//  6. Nothing is allocated by a count read from a file before the count passed the checks of
//     WDB_FileFormat, and every definition the writer stores passes the same checks.
//  7. `modified` is set by every change and every definition written, cleared only by Close.
//     `changedSinceWrite` is set by what only a rewrite can store (a deletion, a definition
//     changed while open, a commit whose sync failed) and cleared by Open and by a successful
//     rewrite; a close rewrites only when it is set (or the database has no file yet, or moves
//     to another folder). Edits and additions are committed where they lie: a close after them
//     writes the counts of the additions (12 bytes per table) and nothing more. Should those
//     counts fail, the close rewrites instead; should that fail too, nothing is lost unless
//     `changeOnlyInMemory` (a change the file does not hold) is set, so the close goes on.
//  8. A record is written in place with one system write, beside the stream's buffer, so a
//     process that dies leaves the old record or the new one. An edit whose write fails puts
//     the stored record back, so a short write leaves no mix behind either. Each commit is then
//     synced (or, in a batch, the batch at its end), so a power cut keeps it too.
//  9. Records added in place become visible to a reader of the format when their table's count,
//     next identifier and margin are written over the definition, after the records are
//     durable, in one write inside one disk sector: a reader sees the old counts (and our own
//     open takes the added records back from the margin) or the new ones, never a mix.
// 10. A rewrite during a long run of additions (BeginAdditions) sizes each margin for what the
//     rest of the run is expected to add, so a tree import rewrites about once, not once per
//     quarter of growth.

#include "engine/WDB_CDatabase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/WDB_CTable.h"
#include "engine/WDB_FileFormat.h"
#include "engine/WDB_RecordCache.h"
#include "engine/WDB_Rewrite.h"
#include "platform/FileSystem.h"
#include "platform/LogLine.h"
#include "platform/Paths.h"

namespace {

// The host folder of a library path: everything up to its last backslash.
std::string HostFolderOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return std::string();
  return platform::HostPath(std::string(path, slash + 1).c_str());
}

// Copies `from` into the 260-byte path; false (path unchanged) when it does not fit.
bool CopyPath(char (&path)[260], const char* from) {
  const size_t length = std::strlen(from);
  if (length >= sizeof(path)) return false;
  std::memcpy(path, from, length + 1);
  return true;
}

}  // namespace

WDB_CDatabase::WDB_CDatabase() = default;

void WDB_CDatabase::SetModified(bool isModified) { modified = isModified; }

bool WDB_CDatabase::Open(const char* databasePath) {
  if (isOpen) return true;
  if (platform::FileExists(kRewriteLogName)) (void)platform::RemoveFile(kRewriteLogName);
  if (databasePath == nullptr || databasePath[0] == '\0') return false;
  if (!CopyPath(path, databasePath)) return false;
  file = platform::OpenFile(path, "r+b");
  // A library the user may only read (a read-only file or file system) opens for reading: every
  // read works, every change fails and says so, and a close with nothing changed writes nothing.
  readOnly_ = file == nullptr && openReadOnlyWhenNeeded &&
              (errno == EACCES || errno == EROFS || errno == EPERM);
  if (readOnly_) file = platform::OpenFile(path, "rb");
  if (file == nullptr) return false;

  bool ok = false;
  uint8_t bytes[wdb_file::kHeaderBytes];
  if (platform::ReadBytes(file, bytes, sizeof(bytes)) == sizeof(bytes)) {
    wdb_file::DecodeHeader(bytes, &header);
    ok = wdb_file::CheckHeader(header);
  }
  DeleteTables();
  cacheState_ = CacheState::kStale;
  cache_.reset(ok ? new (std::nothrow) WDB_RecordCache : nullptr);
  if (cache_ != nullptr) (void)cache_->Begin(file, path);
  for (int32_t i = 0; ok && i < header.tableCount; i++) {
    WDB_CTable* table = CreateTableClass(i);
    if (table == nullptr) {
      ok = false;
      break;
    }
    table->database = this;
    ok = table->ReadDefinition(file) && tables.Add(table);
    if (!ok) delete table;
  }
  if (ok) {
    std::vector<wdb_file::Area> areas;
    for (int32_t i = 0; i < tables.count; i++) {
      const WDB_CTable* table = tables.items[i];
      // Records taken back after the counted ones lie in the margin.
      const int32_t counted = table->recordCount - table->addedSinceWrite;
      areas.push_back(
          {table->dataOffset, wdb_file::DataAreaBytes(counted, table->margin, table->recordSize)});
    }
    ok = wdb_file::CheckLayout(platform::TellFile(file), areas);
  }
  // The cache described the file only if every table took its section.
  cacheState_ =
      ok && cache_ != nullptr && cache_->Complete() ? CacheState::kCurrent : CacheState::kStale;
  cacheBasis_ = cacheState_ == CacheState::kCurrent
                    ? std::make_unique<WDB_CacheBasis>(cache_->Basis())
                    : nullptr;
  changed_.clear();
  batchDepth_ = 0;
  unsynced_ = false;
  cache_.reset();
  if (!ok) {
    // Tables of a refused file are deleted at once: they would read through a closed file.
    DeleteTables();
    (void)platform::CloseFile(file);
    file = nullptr;
    return false;
  }
  for (int32_t i = 0; i < tables.count; i++) {
    if (tables.items[i]->recordCount > 0) (void)tables.items[i]->MoveFirst(nullptr, false);
  }
  isOpen = true;
  changedSinceWrite = false;
  changeOnlyInMemory = false;
  countsLeft_ = false;
  return true;
}

bool WDB_CDatabase::Close(const char* targetPath) {
  if (!isOpen) return false;
  const bool moves = targetPath != nullptr && HostFolderOf(targetPath) != HostFolderOf(path);
  // Commits written in place need no rewrite: only the counts of additions are brought up to
  // date (should that fail, the rewrite puts them in the file instead).
  if (file != nullptr && !readOnly_ && !changedSinceWrite && !moves) (void)PublishAdditions();
  const bool somethingToWrite = file == nullptr || changedSinceWrite || moves;
  if (modified && somethingToWrite && !Write(targetPath)) {
    // Only the counts of records added in place were still to be written: once the records are
    // durable (a batch left open may hold some that are not), they lie in the margin, where the
    // next open takes them back.
    if (!isOpen || file == nullptr || moves || changeOnlyInMemory ||
        (unsynced_ && !platform::SyncFile(file))) {
      return false;
    }
    unsynced_ = false;
    LogLine(512,
            "WDB_CDatabase::Close - %s: the counts of the records added are left to the "
            "next open",
            path);
    countsLeft_ = true;
  }
  // The next open reads the derived cache instead of the whole file; it serves no purpose
  // beyond that, so a cache that cannot be written is simply left out. Records changed in place
  // go into the cache's journal; a whole cache is written only when that is not possible.
  if (file != nullptr && cacheState_ == CacheState::kBehind &&
      (cacheBasis_ == nullptr || !WDB_RecordCache::AppendJournal(*this, changed_, *cacheBasis_))) {
    cacheState_ = CacheState::kStale;
  }
  if (file != nullptr && cacheState_ == CacheState::kStale) (void)WDB_RecordCache::Save(*this);
  changed_.clear();
  isOpen = false;
  modified = false;
  // Nothing is left unwritten in the file (commits write beside its buffer, a rewrite reopens it),
  // so its close cannot lose data.
  if (file != nullptr) (void)platform::CloseFile(file);
  file = nullptr;
  DeleteTables();
  return true;
}

bool WDB_CDatabase::Create(const char* databasePath) {
  return databasePath != nullptr && CopyPath(path, databasePath);
}

WDB_CTable* WDB_CDatabase::CreateTableClass(int /*index*/) { return nullptr; }

bool WDB_CDatabase::Write(const char* targetPath) {
  if (readOnly_ && file != nullptr) return false;  // the file cannot be replaced either
  cacheState_ = CacheState::kStale;
  changed_.clear();
  // The rewrite reads every record from the stores and syncs the new file: commits not yet
  // synced are made durable by it.
  const bool written = WDB_RewriteDatabase(*this, targetPath);
  if (written) unsynced_ = false;
  return written;
}

void WDB_CDatabase::BeginBatch() { batchDepth_++; }

bool WDB_CDatabase::EndBatch() {
  if (batchDepth_ > 0) batchDepth_--;
  if (batchDepth_ > 0 || file == nullptr || readOnly_) return true;
  return PublishAdditions();
}

namespace {

int64_t LiveRecords(const WDB_CTable& table) {
  return static_cast<int64_t>(table.recordCount) - table.deleted.count;
}

}  // namespace

void WDB_CDatabase::BeginAdditions(std::function<int64_t()> countSteps) {
  inRun_ = true;
  countSteps_ = std::move(countSteps);
  runSteps_ = 0;
  runDone_ = 0;
  runBase_.clear();
  for (int32_t t = 0; t < tables.count; t++) runBase_.push_back(LiveRecords(*tables.items[t]));
}

void WDB_CDatabase::StepDone() {
  if (inRun_) runDone_++;
}

void WDB_CDatabase::EndAdditions() {
  inRun_ = false;
  countSteps_ = nullptr;
  runSteps_ = 0;
  runDone_ = 0;
  runBase_.clear();
}

int32_t WDB_CDatabase::ExpectedAdditions(const WDB_CTable& table) {
  int32_t t = 0;
  while (t < tables.count && tables.items[t] != &table) t++;
  if (!inRun_ || t >= static_cast<int32_t>(runBase_.size())) return 0;
  if (countSteps_) {
    runSteps_ = std::max<int64_t>(countSteps_(), 0);
    countSteps_ = nullptr;
  }
  const int64_t added = std::max<int64_t>(LiveRecords(table) - runBase_[static_cast<size_t>(t)], 0);
  const int64_t steps = runDone_ + 1;  // the step under way counts: its addition is made
  const int64_t left = std::max<int64_t>(runSteps_ - steps, 0);
  return static_cast<int32_t>(std::min<int64_t>(added * left / steps, INT32_MAX / 4));
}

bool WDB_CDatabase::NoteWrittenInPlace(const WDB_CTable& table, int32_t record) {
  if (cacheState_ == CacheState::kCurrent) cacheState_ = CacheState::kBehind;
  if (cacheState_ == CacheState::kBehind) {
    int32_t t = 0;
    while (t < tables.count && tables.items[t] != &table) t++;
    // A session changing this many records rewrites the whole cache at its close anyway.
    if (t == tables.count || changed_.size() >= kMaxJournalledRecords) {
      cacheState_ = CacheState::kStale;
      changed_.clear();
    } else {
      changed_.emplace_back(t, record);
    }
  }
  unsynced_ = true;
  if (batchDepth_ > 0) return true;
  if (platform::SyncFile(file)) {
    unsynced_ = false;
    return true;
  }
  changedSinceWrite = true;  // the close rewrites, and syncs, what could not be synced here
  changeOnlyInMemory = true;
  return false;
}

bool WDB_CDatabase::PublishAdditions() {
  bool pending = false;
  for (int32_t t = 0; t < tables.count; t++)
    pending = pending || tables.items[t]->addedSinceWrite > 0;
  if (!pending && !unsynced_) return true;
  // The added records are durable before any count names them.
  if (unsynced_ && !platform::SyncFile(file)) {
    changedSinceWrite = true;
    changeOnlyInMemory = true;
    return false;
  }
  unsynced_ = false;
  if (!pending) return true;
  bool ok = true;
  int64_t blockOffset = wdb_file::kHeaderBytes;
  for (int32_t t = 0; t < tables.count; t++) {
    const WDB_CTable& table = *tables.items[t];
    if (table.addedSinceWrite > 0) ok = PublishTable(t, blockOffset) && ok;
    blockOffset += wdb_file::BlockBytes(table.fields.count, table.indexes.count);
  }
  if (ok && platform::SyncFile(file)) {
    for (int32_t t = 0; t < tables.count; t++) {
      WDB_CTable& table = *tables.items[t];
      table.margin -= table.addedSinceWrite;
      table.addedSinceWrite = 0;
    }
    return true;
  }
  changedSinceWrite = true;
  return false;
}

bool WDB_CDatabase::PublishTable(int32_t t, int64_t blockOffset) {
  const WDB_CTable& table = *tables.items[t];
  const int64_t at = blockOffset + wdb_file::kBlockCountsOffset;
  const int64_t sector = wdb_file::kAtomicSectorBytes;
  if (at / sector != (at + wdb_file::kBlockCountsBytes - 1) / sector ||
      table.margin < table.addedSinceWrite) {
    changedSinceWrite = true;  // left to a rewrite, which stores the counts with the file
    return false;
  }
  uint8_t bytes[wdb_file::kBlockCountsBytes];
  wdb_file::EncodeBlockCounts(table.recordCount, table.nextID, table.margin - table.addedSinceWrite,
                              bytes);
  platform::DropCachedPagesAround(file, at, sizeof(bytes));  // synced on its own
  return platform::WriteAt(file, at, bytes, sizeof(bytes));
}

bool WDB_CDatabase::TakeCachedRecords(WDB_CTable& table) {
  return cache_ != nullptr && cache_->Take(table);
}

void WDB_CDatabase::SetDirectory(const char* directory) {
  if (directory == nullptr) return;
  const char* slash = std::strrchr(path, '\\');
  const char* name = slash == nullptr ? path : slash + 1;
  const size_t directoryLength = std::strlen(directory);
  const bool needsSlash = directoryLength > 0 && directory[directoryLength - 1] != '\\';
  const size_t nameLength = std::strlen(name);
  const size_t length = directoryLength + (needsSlash ? 1 : 0) + nameLength;
  if (length >= sizeof(path)) return;  // would not fit: the path stays as it was
  char joined[sizeof(path)];
  std::memcpy(joined, directory, directoryLength);
  if (needsSlash) joined[directoryLength] = '\\';
  std::memcpy(joined + length - nameLength, name, nameLength + 1);
  std::memcpy(path, joined, length + 1);
}

bool WDB_CDatabase::AddTable(WDB_CTable* table) { return table != nullptr && tables.Add(table); }

WDB_CDatabase::~WDB_CDatabase() {
  (void)Close(nullptr);
  if (file != nullptr) (void)platform::CloseFile(file);
  file = nullptr;
  DeleteTables();
}

WDB_CTable* WDB_CDatabase::FindTable(const char* tableName) {
  if (tableName == nullptr) return nullptr;
  for (int32_t i = 0; i < tables.count; i++) {
    WDB_CTable* table = tables.items[i];
    if (std::strncmp(table->name, tableName, sizeof(table->name)) == 0 &&
        std::strlen(tableName) < sizeof(table->name)) {
      return table;
    }
  }
  return nullptr;
}

void WDB_CDatabase::DeleteTables() {
  for (int32_t i = 0; i < tables.count; i++) delete tables.items[i];
  tables.RemoveAll();
}
