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
//     `changedSinceWrite` is set by every commit and every definition changed while open, and
//     cleared by Open and by a successful rewrite; a close writes only when it is set (or the
//     database has no file yet, or moves to another folder).
//  8. A record is written in place with one system write, beside the stream's buffer, so a
//     process that dies leaves the old record or the new one. An edit whose write fails puts
//     the stored record back, so a short write leaves no mix behind either.

#include "engine/WDB_CDatabase.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/WDB_FileFormat.h"
#include "engine/WDB_RecordCache.h"
#include "engine/WDB_Rewrite.h"
#include "platform/FileSystem.h"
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
  cacheCurrent_ = false;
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
  cacheCurrent_ = ok && cache_ != nullptr && cache_->Complete();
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
  return true;
}

bool WDB_CDatabase::Close(const char* targetPath) {
  if (!isOpen) return false;
  const bool moves = targetPath != nullptr && HostFolderOf(targetPath) != HostFolderOf(path);
  const bool somethingToWrite = file == nullptr || changedSinceWrite || moves;
  if (modified && somethingToWrite && !Write(targetPath)) return false;
  // The next open reads the derived cache instead of the whole file; it serves no purpose
  // beyond that, so a cache that cannot be written is simply left out.
  if (!cacheCurrent_ && file != nullptr) (void)WDB_RecordCache::Save(*this);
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
  cacheCurrent_ = false;
  return WDB_RewriteDatabase(*this, targetPath);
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
