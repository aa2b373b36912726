// WDB_RecordCache: writing and checking the derived cache of a database file.
//
// Layout (numbers in the machine's own byte order, which the header records):
//   header  "MVRCACHE", byte-order mark, version, the database file's identity, the length of
//           its header and definition blocks, the table count, then those bytes themselves;
//   per table: name, record count, next identifier, margin, record size, field count, index
//           count, encoded bytes, checksum; per index its field, entry count and hash count;
//           the place of each encoded record (count + 1 offsets), the checksum of each block of
//           records, the encoded records, and per index its entries and text hashes. The
//           section's checksum covers everything but the records, which their block checksums
//           cover: the records are checked block by block as they are first read.

#include "engine/WDB_RecordCache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "engine/WDB_Checksum.h"
#include "engine/WDB_FileFormat.h"

namespace {

constexpr char kMagic[8] = {'M', 'V', 'R', 'C', 'A', 'C', 'H', 'E'};
constexpr uint32_t kByteOrder = 0x01020304;
constexpr uint32_t kVersion = 3;
constexpr uint32_t kMaxDefinitionBytes = 1 << 24;

int64_t g_sectionsTaken = 0;

struct Header {
  char magic[8];
  uint32_t byteOrder;
  uint32_t version;
  platform::FileIdentity identity;
  uint32_t definitionBytes;
  int32_t tableCount;
};

struct SectionHead {
  char name[16];
  int32_t recordCount;
  int32_t nextID;
  int32_t margin;
  int32_t recordSize;
  int32_t fieldCount;
  int32_t indexCount;
  uint64_t encodedBytes;
  uint64_t checksum;
};

struct IndexHead {
  int32_t fieldIndex;
  int32_t entryCount;
  int32_t hashCount;
};

template <typename T>
bool ReadValue(FILE* file, T* value) {
  return platform::ReadBytes(file, value, sizeof(T)) == sizeof(T);
}

template <typename T>
bool WriteValue(FILE* file, const T& value) {
  return platform::WriteBytes(file, &value, sizeof(T));
}

// Writes a run of bytes; an empty run (an empty index has no array) writes nothing.
bool WriteRun(FILE* file, const void* data, size_t size) {
  return size == 0 || platform::WriteBytes(file, data, size);
}

// The bytes of the header and definition blocks of the database's tables as they stand.
int64_t DefinitionBytes(const WDB_CDatabase& database) {
  int64_t bytes = wdb_file::kHeaderBytes;
  for (int32_t i = 0; i < database.tables.count; i++) {
    const WDB_CTable& table = *database.tables.items[i];
    bytes += wdb_file::BlockBytes(table.fields.count, table.indexes.count);
  }
  return bytes;
}

bool IsCacheable(const WDB_CDatabase& database) {
  if (!database.isOpen || database.file == nullptr) return false;
  for (int32_t i = 0; i < database.tables.count; i++) {
    const WDB_CTable& table = *database.tables.items[i];
    if (table.addedSinceWrite != 0 || table.deleted.count != 0) return false;
  }
  return true;
}

// A stream that is removed unless Keep() was called, and closed in any case.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path)
      : path_(path), file_(platform::OpenFile(path.c_str(), "wbx")) {}
  ~TemporaryFile() {
    if (file_ != nullptr) (void)platform::CloseFile(file_);
    if (!kept_) (void)platform::RemoveFile(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  FILE* get() const { return file_; }
  // Syncs and closes the file and renames it to `path`; false on any failure.
  bool Keep(const std::string& path) {
    const bool synced = platform::SyncFile(file_);
    const bool closed = platform::CloseFile(file_);
    file_ = nullptr;
    kept_ = synced && closed && platform::RenameFile(path_.c_str(), path.c_str());
    return kept_;
  }

 private:
  std::string path_;
  FILE* file_;
  bool kept_ = false;
};

}  // namespace

// Gives the cache access to a table's store and indexes.
class WDB_RecordCacheAccess {
 public:
  static WDB_RecordStore& Store(WDB_CTable& table) { return table.records_; }
};

WDB_RecordCache::~WDB_RecordCache() { End(); }

std::string WDB_RecordCache::PathOf(const char* path) { return std::string(path) + ".cache"; }

int64_t WDB_RecordCache::SectionsTaken() { return g_sectionsTaken; }

void WDB_RecordCache::End() {
  if (file_ != nullptr) (void)platform::CloseFile(file_);
  file_ = nullptr;
  mapping_.reset();
  left_ = 0;
  tables_ = 0;
}

bool WDB_RecordCache::Begin(FILE* database, const char* path) {
  End();
  platform::FileIdentity library;
  platform::FileIdentity own;
  if (!platform::GetOpenFileIdentity(database, &library)) return false;
  file_ = platform::OpenFile(PathOf(path).c_str(), "rbn");  // a link there is no cache
  Header header{};
  const bool matches =
      file_ != nullptr && platform::GetOpenFileIdentity(file_, &own) && ReadValue(file_, &header) &&
      std::memcmp(header.magic, kMagic, sizeof(kMagic)) == 0 && header.byteOrder == kByteOrder &&
      header.version == kVersion && header.identity == library &&
      // The racy case: a database file changed within the cache's own tick could keep its
      // time stamps; only a cache written strictly later than every change is trusted.
      library.modifiedNs < own.modifiedNs && library.changedNs < own.modifiedNs &&
      header.definitionBytes >= static_cast<uint32_t>(wdb_file::kHeaderBytes) &&
      header.definitionBytes <= kMaxDefinitionBytes && header.tableCount >= 0;
  if (!matches) {
    End();
    return false;
  }
  std::vector<uint8_t> cached(header.definitionBytes);
  std::vector<uint8_t> stored(header.definitionBytes);
  if (platform::ReadBytes(file_, cached.data(), cached.size()) != cached.size() ||
      platform::ReadAt(database, 0, stored.data(), stored.size()) != stored.size() ||
      cached != stored) {
    End();
    return false;
  }
  // The sections are read from a view of the file, taken by the stores without a copy.
  const int64_t read = platform::TellFile(file_);
  mapping_ = platform::MapWholeFile(file_);
  if (mapping_ == nullptr || read < 0 || static_cast<uint64_t>(read) > mapping_->size()) {
    End();
    return false;
  }
  left_ = mapping_->size() - static_cast<size_t>(read);
  tables_ = header.tableCount;
  return true;
}

bool WDB_RecordCache::Take(WDB_CTable& table) {
  if (file_ == nullptr || tables_ <= 0) return false;
  tables_--;
  SectionHead head{};
  bool ok = Next(&head, sizeof(head)) &&
            std::strncmp(head.name, table.name, sizeof(head.name)) == 0 &&
            head.recordCount == table.recordCount && head.nextID == table.nextID &&
            head.margin == table.margin && head.recordSize == table.recordSize &&
            head.fieldCount == table.fields.count && head.indexCount == table.indexes.count &&
            head.encodedBytes <= left_;
  std::vector<IndexHead> indexHeads(ok ? static_cast<size_t>(head.indexCount) : 0);
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    const IndexHead& index = indexHeads[i];
    ok = Next(&indexHeads[i], sizeof(IndexHead)) &&
         index.fieldIndex == table.indexes.items[i]->fieldIndex && index.entryCount >= 0 &&
         index.entryCount <= table.recordCount && index.hashCount >= 0 &&
         index.hashCount <= table.recordCount;
  }
  const size_t count = static_cast<size_t>(ok ? table.recordCount : 0);
  const size_t blocks =
      (count + WDB_RecordStore::kCheckedBlock - 1) / WDB_RecordStore::kCheckedBlock;
  std::vector<uint32_t> offsets(ok ? count + 1 : 0);
  std::vector<uint64_t> sums(blocks);
  ok = ok && Next(offsets.data(), offsets.size() * sizeof(uint32_t)) &&
       Next(sums.data(), sums.size() * sizeof(uint64_t));
  WDB_Checksum checksum;
  checksum.Add(offsets.data(), offsets.size() * sizeof(uint32_t));
  checksum.Add(sums.data(), sums.size() * sizeof(uint64_t));
  const size_t encoded = static_cast<size_t>(ok ? head.encodedBytes : 0);
  const uint8_t* records = ok ? At(encoded) : nullptr;
  // The entries are read where they lie and copied once, into the index; the hashes move in.
  std::vector<const uint8_t*> entries(indexHeads.size(), nullptr);
  std::vector<std::vector<uint32_t>> hashes(indexHeads.size());
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    hashes[i].resize(static_cast<size_t>(indexHeads[i].hashCount));
    const size_t entryBytes =
        static_cast<size_t>(indexHeads[i].entryCount) * sizeof(WDB_IndexEntry);
    const size_t hashBytes = hashes[i].size() * sizeof(uint32_t);
    entries[i] = At(entryBytes);
    ok = entries[i] != nullptr && Next(hashes[i].data(), hashBytes);
    checksum.Add(entries[i], ok ? entryBytes : 0);
    checksum.Add(hashes[i].data(), hashBytes);
  }
  ok = ok && records != nullptr && checksum.Value() == head.checksum;
  WDB_RecordStore& store = WDB_RecordCacheAccess::Store(table);
  store.Describe(table.fields, table.recordSize);
  ok = ok && store.KeepsCopy() &&
       store.Adopt(mapping_, records, encoded, table.recordCount, std::move(offsets),
                   std::move(sums));
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    ok = table.indexes.items[i]->Restore(entries[i], indexHeads[i].entryCount, std::move(hashes[i]),
                                         table.recordCount);
  }
  if (ok) {
    g_sectionsTaken++;
    return true;
  }
  store.Describe(table.fields, table.recordSize);
  End();
  return false;
}

const uint8_t* WDB_RecordCache::At(size_t size) {
  if (size > left_) return nullptr;
  const uint8_t* at = mapping_->data() + (mapping_->size() - left_);
  left_ -= size;
  return at;
}

bool WDB_RecordCache::Next(void* out, size_t size) {
  const uint8_t* at = At(size);
  if (at == nullptr) return false;
  if (size > 0) std::memcpy(out, at, size);
  return true;
}

bool WDB_RecordCache::Save(WDB_CDatabase& database) {
  if (!IsCacheable(database)) return false;
  platform::FileIdentity identity;
  const int64_t definitionBytes = DefinitionBytes(database);
  std::vector<uint8_t> definitions(static_cast<size_t>(definitionBytes));
  if (definitionBytes > kMaxDefinitionBytes ||
      platform::ReadAt(database.file, 0, definitions.data(), definitions.size()) !=
          definitions.size() ||
      !platform::GetOpenFileIdentity(database.file, &identity)) {
    return false;
  }
  const std::string path = PathOf(database.path);
  TemporaryFile out(path + ".new");
  FILE* file = out.get();
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.byteOrder = kByteOrder;
  header.version = kVersion;
  header.identity = identity;
  header.definitionBytes = static_cast<uint32_t>(definitionBytes);
  header.tableCount = database.tables.count;
  bool ok = file != nullptr && WriteValue(file, header) &&
            platform::WriteBytes(file, definitions.data(), definitions.size());
  for (int32_t t = 0; ok && t < database.tables.count; t++) {
    WDB_CTable& table = *database.tables.items[t];
    WDB_RecordStore& store = WDB_RecordCacheAccess::Store(table);
    ok = store.KeepsCopy() && store.Count() == table.recordCount &&
         store.RecordSize() == table.recordSize;
    if (!ok) break;
    SectionHead head{};
    std::memcpy(head.name, table.name, sizeof(head.name));
    head.recordCount = table.recordCount;
    head.nextID = table.nextID;
    head.margin = table.margin;
    head.recordSize = table.recordSize;
    head.fieldCount = table.fields.count;
    head.indexCount = table.indexes.count;
    // The place of every record and the checksum of every block of records.
    std::vector<uint32_t> offsets{0};
    std::vector<uint64_t> sums;
    WDB_Checksum block;
    uint64_t encoded = 0;
    int32_t inBlock = 0;
    store.ForEachEncoded(database.file, table.dataOffset, [&](const uint8_t* at, size_t size) {
      block.Add(at, size);
      encoded += size;
      offsets.push_back(static_cast<uint32_t>(encoded));
      if (++inBlock < WDB_RecordStore::kCheckedBlock) return;
      sums.push_back(block.Value());
      block = WDB_Checksum();
      inBlock = 0;
    });
    if (inBlock > 0) sums.push_back(block.Value());
    ok = encoded <= UINT32_MAX;
    head.encodedBytes = encoded;
    WDB_Checksum checksum;
    checksum.Add(offsets.data(), offsets.size() * sizeof(uint32_t));
    checksum.Add(sums.data(), sums.size() * sizeof(uint64_t));
    std::vector<IndexHead> indexHeads;
    for (int32_t i = 0; i < table.indexes.count; i++) {
      const WDB_Index& index = *table.indexes.items[i];
      indexHeads.push_back(
          {index.fieldIndex, index.entries.count, static_cast<int32_t>(index.TextHashes().size())});
      checksum.Add(index.entries.items, sizeof(WDB_IndexEntry) * index.entries.count);
      checksum.Add(index.TextHashes().data(), sizeof(uint32_t) * index.TextHashes().size());
    }
    head.checksum = checksum.Value();
    ok = ok && WriteValue(file, head);
    for (const IndexHead& index : indexHeads) ok = ok && WriteValue(file, index);
    ok = ok && WriteRun(file, offsets.data(), offsets.size() * sizeof(uint32_t)) &&
         WriteRun(file, sums.data(), sums.size() * sizeof(uint64_t));
    store.ForEachEncoded(database.file, table.dataOffset, [&](const uint8_t* at, size_t size) {
      ok = ok && platform::WriteBytes(file, at, size);
    });
    for (int32_t i = 0; ok && i < table.indexes.count; i++) {
      const WDB_Index& index = *table.indexes.items[i];
      ok = WriteRun(file, index.entries.items, sizeof(WDB_IndexEntry) * index.entries.count) &&
           WriteRun(file, index.TextHashes().data(), sizeof(uint32_t) * index.TextHashes().size());
    }
  }
  return ok && out.Keep(path);
}
