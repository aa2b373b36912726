// WDB_Rewrite: the whole-file rewrite of a database through "new.wdb": disk-space check, header
// and definitions, each table's live records written from its record store in large blocks
// followed by a fresh margin (grown with the table), the definitions again with the new offsets,
// then the durable replacement of the old file. The tables keep their stores and indexes, which
// follow the new record numbers. Every step is logged to "wdb.log". Runs on the caller's thread
// under the library lock.

#include "engine/WDB_Rewrite.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "engine/WDB_FileFormat.h"
#include "engine/WDB_RewriteLog.h"
#include "platform/DiskSpace.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

constexpr size_t kCopyBytes = size_t{1} << 20;  // records are copied in blocks of about 1 MiB
constexpr uint64_t kSpareBytes = 102400;        // room asked for beyond the data areas

// Everything up to and including the last backslash; empty (the current folder) without one.
std::string DirectoryOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash == nullptr ? std::string() : std::string(path, slash + 1);
}

bool HasDriveLetter(const char* path) {
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Free bytes of the volume of `root`: GetDiskFreeSpaceExA found at run time, else
// GetDiskFreeSpaceA, else 0.
uint64_t FreeBytes(const char* root) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  FARPROC found = kernel == nullptr ? nullptr : GetProcAddress(kernel, "GetDiskFreeSpaceExA");
  if (found != nullptr) {
    auto freeSpaceEx = reinterpret_cast<GetDiskFreeSpaceExA_t>(found);
    ULARGE_INTEGER toCaller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    if (freeSpaceEx(root, &toCaller, &total, &totalFree)) return totalFree.QuadPart;
  }
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD totalClusters = 0;
  if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
    return uint64_t{freeClusters} * sectorsPerCluster * bytesPerSector;
  }
  return 0;
}

// A table's place in the old file (as the table describes it while the rewrite runs) and in
// the new one (taken over only once the new file is in place).
struct TablePlan {
  int32_t oldOffset = 0;
  int32_t oldCount = 0;
  int32_t oldAdded = 0;
  int32_t oldMargin = 0;
  int32_t newOffset = 0;
  int32_t newCount = 0;
  int32_t newMargin = 0;
  std::vector<uint8_t> dropped;  // by old record number: deleted, left out of the new file
};

// The records of `table` that the rewrite leaves out: those in its deleted list.
std::vector<uint8_t> DroppedRecords(const WDB_CTable& table) {
  std::vector<uint8_t> dropped(static_cast<size_t>(std::max(table.recordCount, 0)), 0);
  for (int32_t i = 0; i < table.deleted.count; i++) {
    const int32_t record = table.deleted.items[i];
    if (record >= 0 && record < table.recordCount) dropped[static_cast<size_t>(record)] = 1;
  }
  return dropped;
}

class Rewrite {
 public:
  Rewrite(WDB_CDatabase& database, const char* targetPath)
      : db_(database), target_(targetPath), hadFile_(database.file != nullptr) {}

  bool Run() {
    log_.Line("\n\nBegin write\n");
    PlanPlaces();
    (void)(CheckSpace() && CreateNewFile() && WriteDefinitions() && WriteTableData() &&
           RewriteDefinitions() && SaveNewFile() &&
           (hadFile_ ? ReplaceOldFile() : PlaceCreatedFile()));
    if (!placed_) {
      RollBack();
      return false;
    }
    Commit();
    if (!synced_) return false;
    db_.changedSinceWrite = false;
    db_.changeOnlyInMemory = false;
    log_.Line("Write successful.\n\n");
    return true;
  }

 private:
  void PlanPlaces() {
    const char* source = target_ != nullptr ? target_ : db_.path;
    directory_ = DirectoryOf(source);
    temporary_ = directory_ + "new.wdb";
    final_ = hadFile_ ? directory_ + "wexbridge.wdb" : std::string(db_.path);
    // The live records of the whole file, which a small table's margin is measured against,
    // with the records a run of additions under way is expected to add.
    int64_t fileBytes = 0;
    for (WDB_CTable* table : Tables()) {
      const int64_t expected = db_.ExpectedAdditions(*table);
      fileBytes += (table->recordCount - table->deleted.count + expected) * table->recordSize;
    }
    for (WDB_CTable* table : Tables()) {
      TablePlan plan;
      plan.oldOffset = table->dataOffset;
      plan.oldCount = table->recordCount;
      plan.oldAdded = table->addedSinceWrite;
      plan.oldMargin = table->margin;
      plan.dropped = DroppedRecords(*table);
      const auto live =
          static_cast<int32_t>(std::count(plan.dropped.begin(), plan.dropped.end(), uint8_t{0}));
      // Room for the expected records, then the margin the table would get holding them.
      const int32_t expected = db_.ExpectedAdditions(*table);
      plan.newMargin = static_cast<int32_t>(std::min<int64_t>(
          int64_t{expected} + table->GrownMargin(live + expected, fileBytes), INT32_MAX / 2));
      plans_.push_back(std::move(plan));
    }
  }

  bool CheckSpace() {
    if (!hadFile_) return true;
    // The data areas as they are, or as they will be where a grown margin makes them larger.
    uint64_t dataBytes = 0;
    std::vector<WDB_CTable*> tables = Tables();
    for (size_t i = 0; i < tables.size(); i++) {
      const TablePlan& plan = plans_[i];
      const int64_t live = plan.oldCount - static_cast<int64_t>(std::count(plan.dropped.begin(),
                                                                           plan.dropped.end(), 1));
      const int64_t planned = (live + plan.newMargin) * tables[i]->recordSize;
      dataBytes += static_cast<uint64_t>(std::max<int64_t>(tables[i]->GetDataSize(), planned));
    }
    const uint64_t required = (dataBytes + kSpareBytes) / 1024;
    const uint64_t available = FreeBytes(VolumeRoot().c_str()) / 1000;
    if (required < available) {
      log_.Line("Sufficient disk space.\n");
      return true;
    }
    log_.Line("Insufficient disk space!\n");
    return false;
  }

  // "C:\" for a path with a drive letter; otherwise the target folder itself.
  std::string VolumeRoot() const {
    const char* source = target_ != nullptr ? target_ : db_.path;
    if (HasDriveLetter(source)) return std::string(1, source[0]) + ":\\";
    return directory_.empty() ? std::string(".") : directory_;
  }

  bool CreateNewFile() {
    if (temporary_.size() < sizeof(db_.path) && final_.size() < sizeof(db_.path)) {
      newFile_ = platform::OpenFile(temporary_.c_str(), "w+bx");  // never through a link
    }
    if (newFile_ == nullptr) {
      log_.Line("Could not open new filename: %s\n", temporary_.c_str());
      return false;
    }
    newFileAt_ = temporary_;
    log_.Line("New file opened.\n");
    return true;
  }

  bool WriteDefinitions() {
    db_.header.tableCount = db_.tables.count;
    uint8_t header[wdb_file::kHeaderBytes];
    wdb_file::EncodeHeader(db_.header, header);
    if (!platform::WriteBytes(newFile_, header, sizeof(header))) {
      log_.Line("Could not write header\n");
      return false;
    }
    log_.Line("Writing table defs...\n");
    for (WDB_CTable* table : Tables()) {
      if (!table->WriteDefinition(newFile_)) {
        log_.Line("   Failed to write table def %s\n", table->name);
        return false;
      }
      log_.Line("   Succeeded writing table def %s\n", table->name);
    }
    position_ = platform::TellFile(newFile_);
    return position_ > 0;
  }

  bool WriteTableData() {
    log_.Line("\nWriting table data\n");
    std::vector<WDB_CTable*> tables = Tables();
    for (size_t i = 0; i < tables.size(); i++) {
      WDB_CTable* table = tables[i];
      TablePlan& plan = plans_[i];
      plan.newOffset = static_cast<int32_t>(position_);
      log_.Line("   Name: %s\n", table->name);
      log_.Line("   Offset: 0x%08x\n", static_cast<unsigned>(plan.newOffset));
      log_.Line("   Records: %" PRId32 "\n", plan.oldCount);
      if (!CopyRecords(*table, plan)) return false;
      log_.Line("   Write ok, creating margin...\n");
      if (!WriteMargin(*table, plan)) return false;
      log_.Line("   Margin ok.\n\n");
    }
    return true;
  }

  // Copies the live records of `table` in order from its store, in large blocks, writing each
  // run of live ones with one write; one log line per record.
  bool CopyRecords(WDB_CTable& table, TablePlan& plan) {
    const int32_t count = plan.oldCount;
    const int64_t size = table.recordSize;
    if (count == 0) return true;
    const int32_t perBlock = static_cast<int32_t>(std::max<int64_t>(1, kCopyBytes / size));
    buffer_.resize(static_cast<size_t>(perBlock * size));
    for (int32_t first = 0; first < count; first += perBlock) {
      const int32_t wanted = std::min(perBlock, count - first);
      for (int32_t i = 0; i < wanted; i++) {
        if (plan.dropped[static_cast<size_t>(first + i)] == 0) {
          table.ReadRecord(first + i, buffer_.data() + i * size);
        }
      }
      if (!WriteRuns(first, wanted, size, plan.dropped, plan)) return false;
    }
    return true;
  }

  // Writes the live records among the `whole` records read into the buffer, which begin with
  // record `first`.
  bool WriteRuns(int32_t first, int32_t whole, int64_t size, const std::vector<uint8_t>& isDeleted,
                 TablePlan& plan) {
    int32_t i = 0;
    while (i < whole) {
      if (isDeleted[static_cast<size_t>(first + i)]) {
        log_.Line("      Record %d - Read ok. Write skipped.\n", first + i);
        i++;
        continue;
      }
      int32_t end = i;
      while (end < whole && !isDeleted[static_cast<size_t>(first + end)]) end++;
      const int64_t bytes = (end - i) * size;
      if (!platform::WriteBytes(newFile_, buffer_.data() + i * size, static_cast<size_t>(bytes))) {
        log_.Line("      Record %d - Read ok. Write failed.\n", first + i);
        return false;
      }
      for (int32_t record = i; record < end; record++) {
        log_.Line("      Record %d - Read ok. Write ok.\n", first + record);
      }
      plan.newCount += end - i;
      position_ += bytes;
      i = end;
    }
    return true;
  }

  bool WriteMargin(const WDB_CTable& table, TablePlan& plan) {
    const int64_t limit = std::numeric_limits<int32_t>::max();
    // A grown margin that would not fit in the file falls back to the declared one.
    if (position_ + static_cast<int64_t>(plan.newMargin) * table.recordSize > limit) {
      plan.newMargin = table.GrownMargin(0);
    }
    int64_t left = static_cast<int64_t>(plan.newMargin) * table.recordSize;
    if (position_ + left > limit) {
      log_.Line("   Table %s does not fit in the file.\n", table.name);
      return false;
    }
    position_ += left;
    std::vector<uint8_t> margin(static_cast<size_t>(std::min<int64_t>(left, kCopyBytes)),
                                wdb_file::kMarginByte);
    while (left > 0) {
      const int64_t bytes = std::min<int64_t>(left, static_cast<int64_t>(margin.size()));
      if (!platform::WriteBytes(newFile_, margin.data(), static_cast<size_t>(bytes))) {
        log_.Line("   Margin failed.\n");
        return false;
      }
      left -= bytes;
    }
    return true;
  }

  // The second definition pass. Each table carries its new offset and count only while its
  // definition is written; it describes the old file until the new one is in place.
  bool RewriteDefinitions() {
    std::vector<WDB_CTable*> tables = Tables();
    const bool positioned = platform::SeekFile(newFile_, wdb_file::kHeaderBytes);
    for (size_t i = 0; i < tables.size(); i++) {
      WDB_CTable* table = tables[i];
      const TablePlan& plan = plans_[i];
      table->dataOffset = plan.newOffset;
      table->recordCount = plan.newCount;
      table->margin = plan.newMargin;
      const bool written = positioned && table->WriteDefinition(newFile_);
      table->dataOffset = plan.oldOffset;
      table->recordCount = plan.oldCount;
      table->margin = plan.oldMargin;
      table->addedSinceWrite = plan.oldAdded;
      if (!written) {
        log_.Line("Failed to rewrite table offset for %s\n", table->name);
        return false;
      }
      log_.Line("Rewrite table offset for %s ok\n", table->name);
    }
    return true;
  }

  bool SaveNewFile() {
    const bool synced = platform::SyncFile(newFile_);
    const bool closed = platform::CloseFile(newFile_);
    newFile_ = nullptr;
    if (synced && closed) return true;
    log_.Line("Could not save new file %s\n", temporary_.c_str());
    return false;
  }

  // An existing database: the new file is opened as the database's file before the old one is
  // closed, then renamed over the old file (same place) or into the target folder, after which
  // the old file is deleted (the database moves).
  bool ReplaceOldFile() {
    reopened_ = platform::OpenFile(temporary_.c_str(), "r+bn");
    if (reopened_ == nullptr) {
      log_.Line("Could not reopen %s\n", temporary_.c_str());
      return false;
    }
    CloseOldFile();
    const bool samePlace = platform::HostPath(final_.c_str()) == platform::HostPath(db_.path);
    if (samePlace) log_.Line("Deleting file %s\n", db_.path);
    log_.Line("Renaming '%s' as '%s'\n", temporary_.c_str(), final_.c_str());
    if (!platform::RenameFile(temporary_.c_str(), final_.c_str())) {
      log_.Line("Could not rename '%s' as '%s'\n", temporary_.c_str(), final_.c_str());
      return false;
    }
    newFileAt_ = final_;
    if (samePlace) {
      placed_ = true;
      synced_ = SyncFolder(final_);
      return synced_;
    }
    if (!SyncFolder(final_)) return false;
    log_.Line("Deleting file %s\n", db_.path);
    if (!platform::RemoveFile(db_.path)) {
      log_.Line("Could not delete file %s\n", db_.path);
      return false;
    }
    placed_ = true;
    synced_ = SyncFolder(db_.path);
    return synced_;
  }

  // A database being created: the new file takes the database's path, which must be free (an
  // existing file there, perhaps one that could not be opened, is never replaced).
  bool PlaceCreatedFile() {
    if (platform::FileExists(final_.c_str())) {
      log_.Line("Not replacing existing file %s\n", final_.c_str());
      return false;
    }
    if (!platform::RenameFile(temporary_.c_str(), final_.c_str())) {
      log_.Line("Could not rename '%s' as '%s'\n", temporary_.c_str(), final_.c_str());
      return false;
    }
    newFileAt_.clear();
    placed_ = true;
    synced_ = SyncFolder(final_);
    return synced_;
  }

  bool SyncFolder(const std::string& path) {
    if (platform::SyncFolderOf(path.c_str())) return true;
    log_.Line("Could not sync folder of %s\n", path.c_str());
    return false;
  }

  // The old file holds nothing unwritten (commits write beside its buffer), so its close loses
  // nothing.
  void CloseOldFile() {
    if (db_.file != nullptr) (void)platform::CloseFile(db_.file);
    SetFile(nullptr);
  }

  void SetFile(FILE* file) {
    db_.file = file;
    for (WDB_CTable* table : Tables()) table->file = file;
  }

  // Before the new file was in place: drop it and go back to the old file and layout (the
  // first definition pass reset every table's count of additions).
  void RollBack() {
    std::vector<WDB_CTable*> tables = Tables();
    for (size_t i = 0; i < tables.size(); i++) {
      tables[i]->dataOffset = plans_[i].oldOffset;
      tables[i]->recordCount = plans_[i].oldCount;
      tables[i]->margin = plans_[i].oldMargin;
      tables[i]->addedSinceWrite = plans_[i].oldAdded;
    }
    if (newFile_ != nullptr) (void)platform::CloseFile(newFile_);
    if (reopened_ != nullptr) (void)platform::CloseFile(reopened_);
    newFile_ = nullptr;
    reopened_ = nullptr;
    if (!newFileAt_.empty()) (void)platform::RemoveFile(newFileAt_.c_str());
    if (hadFile_ && db_.file == nullptr) ReopenOldFile();
  }

  void ReopenOldFile() {
    FILE* file = platform::OpenFile(db_.path, "r+b");
    if (file != nullptr) {
      SetFile(file);
      return;
    }
    // The old file is whole on disk but cannot be opened again: the database is closed.
    log_.Line("Could not reopen %s\n", db_.path);
    db_.isOpen = false;
  }

  // The new file is in place: every table takes its new layout and loses its deleted records;
  // its store and indexes follow the new record numbers.
  void Commit() {
    if (hadFile_) {
      std::strcpy(db_.path, final_.c_str());
      SetFile(reopened_);
      reopened_ = nullptr;
    }
    std::vector<WDB_CTable*> tables = Tables();
    for (size_t i = 0; i < tables.size(); i++) {
      WDB_CTable* table = tables[i];
      table->dataOffset = plans_[i].newOffset;
      table->recordCount = plans_[i].newCount;
      table->margin = plans_[i].newMargin;
      table->addedSinceWrite = 0;
      ClearDeleted(*table);
      table->Renumber(plans_[i].dropped);
    }
  }

  // Empties the deleted list through the table's own operation, last entry first.
  static void ClearDeleted(WDB_CTable& table) {
    while (table.deleted.count > 0) {
      const int32_t count = table.deleted.count;
      (void)table.IsDeleted(table.deleted.items[count - 1], true);
      if (table.deleted.count == count) table.deleted.RemoveAt(count - 1);
    }
  }

  std::vector<WDB_CTable*> Tables() const {
    return std::vector<WDB_CTable*>(db_.tables.items, db_.tables.items + db_.tables.count);
  }

  WDB_CDatabase& db_;
  const char* target_;
  const bool hadFile_;  // an existing database (its file open), not one being created
  RewriteLog log_;
  std::string directory_;  // target folder, with its backslash; empty: the current folder
  std::string temporary_;  // directory_ + "new.wdb"
  std::string final_;      // where the database ends up
  std::vector<TablePlan> plans_;
  std::vector<uint8_t> buffer_;
  FILE* newFile_ = nullptr;   // "new.wdb" while it is written
  FILE* reopened_ = nullptr;  // the finished new file, opened to become the database's file
  std::string newFileAt_;     // where the unfinished or unplaced new file lies, to remove it
  int64_t position_ = 0;      // write position in the new file
  bool placed_ = false;       // the new file is in place: there is no way back
  bool synced_ = false;       // and its folder (and the old one's) is durable
};

}  // namespace

bool WDB_RewriteDatabase(WDB_CDatabase& database, const char* targetPath) {
  if (!database.isOpen) return false;
  Rewrite rewrite(database, targetPath);
  return rewrite.Run();
}
