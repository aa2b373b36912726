// WDB_RecordCache: writing and checking the derived cache of a database file.
//
// Layout (numbers in the machine's own byte order, which the header records):
//   header  "MVRCACHE", byte-order mark, version, the database file's identity, the length of
//           its header and definition blocks, the table count, then those bytes themselves;
//   per table: name, record count, next identifier, margin, record size, field count, index
//           count, encoded bytes, checksum; per index its field, entry count and hash count;
//           the place of each encoded record (count + 1 offsets), the checksum of each block of
//           records, the encoded records, and per index its entries and text hashes. The
//           section's checksum covers the offsets and block checksums; the records are checked
//           block by block as they are first read, and an index's entries and hashes against
//           the checksum in its head when the index is first used (WDB_Index::Defer), so an open
//           reads only what the command needs.
// Every checksum, the journal's too, is a keyed hash (WDB_KeyedHash) under a key made from the
// user's secret ("cache-key", platform::UserSecret) and the header with its definition bytes
// (SealKey): the section's under that key for its table, each block's under another (with the
// block's number first), each index's under a third (with the index's number), each journal
// entry's under the key itself.
//
// Journal (beside the cache, same byte order): "MVRJOURN", byte-order mark, version, the
// identity the cache header names; then entries, one per close that changed records in place:
// mark, definition bytes, record count, payload bytes, the database file's identity after the
// close, its header and definition bytes, each record (table position, number, size, and its
// bytes as the table's store encodes them: texts without their trailing zeros),
// and a checksum of the entry. Entries are only appended; a torn last entry fails its checksum
// and the open then ignores the journal, and with it the cache.

#include "engine/WDB_RecordCache.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "engine/WDB_FileFormat.h"
#include "engine/WDB_KeyedHash.h"
#include "platform/Clock.h"
#include "platform/LogLine.h"
#include "platform/PrivateFile.h"

namespace {

constexpr char kMagic[8] = {'M', 'V', 'R', 'C', 'A', 'C', 'H', 'E'};
constexpr uint32_t kByteOrder = 0x01020304;
constexpr uint32_t kVersion = 4;
constexpr uint32_t kMaxDefinitionBytes = 1 << 24;

int64_t g_sectionsTaken = 0;

constexpr char kJournalMagic[8] = {'M', 'V', 'R', 'J', 'O', 'U', 'R', 'N'};
constexpr uint32_t kEntryMark = 0x4A524E4C;
constexpr uint32_t kJournalVersion = 3;  // 3: records in the stores' compact encoding
// The journal is replaced by a whole cache once it would outgrow this share of the cache (or
// kMinJournalBytes, for small caches): an open then never replays more than a few records per
// record of the cache's size.
constexpr int64_t kJournalShare = 8;
constexpr int64_t kMinJournalBytes = int64_t{1} << 20;
constexpr int64_t kMaxJournalBytes = int64_t{1} << 28;

struct JournalHeader {
  char magic[8];
  uint32_t byteOrder;
  uint32_t version;
  platform::FileIdentity base;
};

struct EntryHead {
  uint32_t mark;
  uint32_t definitionBytes;
  uint32_t recordCount;
  uint32_t payloadBytes;  // the records with their heads
  platform::FileIdentity after;
};

struct ChangeHead {
  int32_t table;
  int32_t record;
  int32_t size;
};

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
  int32_t unused;
  uint64_t checksum;  // of the index's entries and hashes (WDB_Index::StoredChecksum)
};

// The key that seals a cache whose header is `header` and whose definition bytes are
// `definitions`, and its journal: made from the user's secret, so that only this user's program
// makes a cache that an open takes, and from the header, so that no section or entry of one cache
// holds in another. False when the user has no secret (told in the log once).
bool SealKey(const Header& header, const std::vector<uint8_t>& definitions, WDB_HashKey* key) {
  std::string secret;
  if (!platform::UserSecret("cache-key", 2 * sizeof(uint64_t), &secret)) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      LogLine(512, "WDB_RecordCache - no secret of the user's to seal caches with; none used");
    }
    return false;
  }
  WDB_HashKey user;
  for (size_t i = 0; i < sizeof(uint64_t); i++) {
    user.k0 |= static_cast<uint64_t>(static_cast<uint8_t>(secret[i])) << (8 * i);
    user.k1 |= static_cast<uint64_t>(static_cast<uint8_t>(secret[8 + i])) << (8 * i);
  }
  for (uint64_t half : {0, 1}) {
    WDB_KeyedHash hash(user);
    hash.AddNumber(half);
    hash.Add(&header, sizeof(header));
    hash.Add(definitions.data(), definitions.size());
    (half == 0 ? key->k0 : key->k1) = hash.Value();
  }
  return true;
}

// What a key under `seal` seals in the section of table `position`: for an index, the index's
// number is `index`.
enum class Sealed : uint64_t { kSection = 0, kBlocks = 1, kIndex = 2 };
WDB_HashKey TableKey(const WDB_HashKey& seal, int32_t position, Sealed what, int32_t index = 0) {
  WDB_HashKey key;
  for (uint64_t half : {0, 1}) {
    WDB_KeyedHash hash(seal);
    hash.AddNumber(half);
    hash.AddNumber(static_cast<uint64_t>(position));
    hash.AddNumber(static_cast<uint64_t>(what));
    if (what == Sealed::kIndex) hash.AddNumber(static_cast<uint64_t>(index));
    (half == 0 ? key.k0 : key.k1) = hash.Value();
  }
  return key;
}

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

// The cache and its journal are taken only from the library file's owner, written by nobody
// else (as ssh and git treat their files): another user who may write in the folder could
// otherwise make the library answer with anything. Such a file is told in the log and
// replaced as a cache that does not match is.
bool OwnersAlone(FILE* file, FILE* database, const std::string& path) {
  if (platform::WrittenByOwnerAlone(file, database)) return true;
  LogLine(512, "WDB_RecordCache - %s is not the library owner's alone; not used", path.c_str());
  return false;
}

// Opens a new file for the cache, created anew (never through a link) and written by its owner
// alone.
FILE* CreateOwnFile(const std::string& path) {
  FILE* file = platform::OpenFile(path.c_str(), "wbx");
  if (file != nullptr && !platform::KeepWritesToOwner(file)) {
    (void)platform::CloseFile(file);
    (void)platform::RemoveFile(path.c_str());
    return nullptr;
  }
  return file;
}

// A stream that is removed unless Keep() was called, and closed in any case.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path) : path_(path), file_(CreateOwnFile(path)) {}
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

std::string WDB_RecordCache::JournalPathOf(const char* path) { return PathOf(path) + ".journal"; }

int64_t WDB_RecordCache::SectionsTaken() { return g_sectionsTaken; }

void WDB_RecordCache::End() {
  if (file_ != nullptr) (void)platform::CloseFile(file_);
  file_ = nullptr;
  mapping_.reset();
  left_ = 0;
  tables_ = 0;
  journal_.clear();
}

bool WDB_RecordCache::Begin(FILE* database, const char* path) {
  End();
  platform::FileIdentity library;
  platform::FileIdentity own;
  if (!platform::GetOpenFileIdentity(database, &library)) return false;
  file_ = platform::OpenFile(PathOf(path).c_str(), "rbn");  // a link there is no cache
  Header header{};
  const bool matches =
      file_ != nullptr && OwnersAlone(file_, database, PathOf(path)) &&
      platform::GetOpenFileIdentity(file_, &own) && ReadValue(file_, &header) &&
      std::memcmp(header.magic, kMagic, sizeof(kMagic)) == 0 && header.byteOrder == kByteOrder &&
      header.version == kVersion &&
      // The racy case: a database file changed within the cache's own tick could keep its
      // time stamps; only a cache written strictly later than every change is trusted.
      header.identity.modifiedNs < own.modifiedNs && header.identity.changedNs < own.modifiedNs &&
      header.definitionBytes >= static_cast<uint32_t>(wdb_file::kHeaderBytes) &&
      header.definitionBytes <= kMaxDefinitionBytes && header.tableCount >= 0 &&
      header.tableCount <= wdb_file::kMaxTables;
  if (!matches) {
    End();
    return false;
  }
  std::vector<uint8_t> cached(header.definitionBytes);
  if (platform::ReadBytes(file_, cached.data(), cached.size()) != cached.size()) {
    End();
    return false;
  }
  // The file changed in place since the cache was written: the journal must tell how.
  journal_.assign(static_cast<size_t>(header.tableCount), {});
  basis_ = WDB_CacheBasis{header.identity, 0, {}};
  if (!SealKey(header, cached, &basis_.seal)) {
    End();
    return false;
  }
  if (!(header.identity == library) &&
      !ReadJournal(database, path, header.identity, library, &cached)) {
    End();
    return false;
  }
  std::vector<uint8_t> stored(cached.size());
  if (platform::ReadAt(database, 0, stored.data(), stored.size()) != stored.size() ||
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
  tableCount_ = header.tableCount;
  return true;
}

bool WDB_RecordCache::ReadJournal(FILE* database, const char* path,
                                  const platform::FileIdentity& base,
                                  const platform::FileIdentity& library,
                                  std::vector<uint8_t>* definitions) {
  platform::FileStatus status;
  FILE* file = platform::OpenFile(JournalPathOf(path).c_str(), "rbn", &status);
  if (file == nullptr) return false;
  if (!OwnersAlone(file, database, JournalPathOf(path))) {
    (void)platform::CloseFile(file);
    return false;
  }
  platform::FileIdentity own;
  std::vector<uint8_t> bytes;
  const bool whole = status.size >= static_cast<int64_t>(sizeof(JournalHeader)) &&
                     status.size <= kMaxJournalBytes && platform::GetOpenFileIdentity(file, &own) &&
                     (bytes.resize(static_cast<size_t>(status.size)),
                      platform::ReadBytes(file, bytes.data(), bytes.size()) == bytes.size());
  (void)platform::CloseFile(file);
  // As for the cache itself: only a journal written strictly after the file's last change.
  if (!whole || !(library.modifiedNs < own.modifiedNs && library.changedNs < own.modifiedNs)) {
    return false;
  }
  JournalHeader header{};
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.magic, kJournalMagic, sizeof(kJournalMagic)) != 0 ||
      header.byteOrder != kByteOrder || header.version != kJournalVersion ||
      !(header.base == base)) {
    return false;
  }
  size_t at = sizeof(header);
  bool current = false;  // the last whole entry names the file as it is
  while (bytes.size() - at >= sizeof(EntryHead)) {
    EntryHead entry{};
    std::memcpy(&entry, bytes.data() + at, sizeof(entry));
    const size_t body = static_cast<size_t>(entry.definitionBytes) + entry.payloadBytes;
    if (entry.mark != kEntryMark || entry.definitionBytes > kMaxDefinitionBytes ||
        bytes.size() - at - sizeof(entry) < body + sizeof(uint64_t)) {
      break;
    }
    const uint8_t* start = bytes.data() + at;
    uint64_t sum = 0;
    std::memcpy(&sum, start + sizeof(entry) + body, sizeof(sum));
    if (WDB_KeyedHash::Of(basis_.seal, start, sizeof(entry) + body) != sum) break;
    const uint8_t* change = start + sizeof(entry) + entry.definitionBytes;
    const uint8_t* end = change + entry.payloadBytes;
    bool good = true;
    for (uint32_t i = 0; good && i < entry.recordCount; i++) {
      ChangeHead head{};
      good = static_cast<size_t>(end - change) >= sizeof(head);
      if (good) std::memcpy(&head, change, sizeof(head));
      good = good && head.table >= 0 && static_cast<size_t>(head.table) < journal_.size() &&
             head.record >= 0 && head.size > 0 &&
             static_cast<size_t>(end - change) - sizeof(head) >= static_cast<size_t>(head.size);
      if (!good) break;
      change += sizeof(head);
      journal_[static_cast<size_t>(head.table)][head.record].assign(change, change + head.size);
      change += head.size;
    }
    if (!good || change != end) return false;
    definitions->assign(start + sizeof(entry), start + sizeof(entry) + entry.definitionBytes);
    current = entry.after == library;
    at += sizeof(entry) + body + sizeof(uint64_t);
  }
  basis_.journalBytes = static_cast<int64_t>(at);
  return current;
}

bool WDB_RecordCache::Replay(WDB_CTable& table, int32_t position) {
  WDB_RecordStore& store = WDB_RecordCacheAccess::Store(table);
  std::vector<uint8_t> old(static_cast<size_t>(table.recordSize));
  std::vector<uint8_t> stored(old.size());
  std::vector<uint8_t> journalled(old.size());
  for (const auto& [record, encoded] : journal_[static_cast<size_t>(position)]) {
    const int64_t offset = table.dataOffset + static_cast<int64_t>(record) * table.recordSize;
    // Never trusted over the file: each journalled record must be the one stored there.
    if (record > store.Count() || record >= table.recordCount ||
        !store.DecodeWhole(encoded.data(), encoded.size(), journalled.data()) ||
        platform::ReadAt(table.file, offset, stored.data(), stored.size()) != stored.size() ||
        stored != journalled) {
      return false;
    }
    std::vector<WDB_Index*> indexed;
    if (record < store.Count()) {
      store.Read(record, table.file, offset, old.data());
      // An index whose field the change leaves as it was stays as it is (deferred, perhaps).
      for (int32_t i = 0; i < table.indexes.count; i++) {
        WDB_Index* index = table.indexes.items[i];
        if (!index->SameKey(old.data(), journalled.data()) && index->Remove(record, old.data())) {
          indexed.push_back(index);
        }
      }
    } else {
      for (int32_t i = 0; i < table.indexes.count; i++) indexed.push_back(table.indexes.items[i]);
    }
    if (!store.Set(record, table.file, offset, journalled.data())) return false;
    table.current = record;
    for (WDB_Index* index : indexed) {
      if (!index->AddCurrent()) return false;
    }
  }
  return true;
}

bool WDB_RecordCache::Take(WDB_CTable& table) {
  if (file_ == nullptr || tables_ <= 0) return false;
  const int32_t position = tableCount_ - tables_;
  tables_--;
  SectionHead head{};
  bool ok = Next(&head, sizeof(head)) &&
            std::strncmp(head.name, table.name, sizeof(head.name)) == 0 &&
            head.recordSize == table.recordSize && head.fieldCount == table.fields.count &&
            head.indexCount == table.indexes.count && head.encodedBytes <= left_;
  // Records added in place since (journalled) follow the section's; they used up margin.
  const auto& journalled = journal_[static_cast<size_t>(position)];
  int32_t added = 0;
  for (auto it = journalled.lower_bound(head.recordCount); ok && it != journalled.end(); ++it) {
    ok = it->first == head.recordCount + added++;
  }
  ok = ok && head.recordCount >= 0 && head.recordCount + added == table.recordCount &&
       head.nextID + added == table.nextID && head.margin - added == table.margin;
  std::vector<IndexHead> indexHeads(ok ? static_cast<size_t>(head.indexCount) : 0);
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    const IndexHead& index = indexHeads[i];
    ok = Next(&indexHeads[i], sizeof(IndexHead)) &&
         index.fieldIndex == table.indexes.items[i]->fieldIndex && index.entryCount >= 0 &&
         index.entryCount <= head.recordCount && index.hashCount >= 0 &&
         index.hashCount <= head.recordCount;
  }
  const size_t count = static_cast<size_t>(ok ? head.recordCount : 0);
  const size_t blocks =
      (count + WDB_RecordStore::kCheckedBlock - 1) / WDB_RecordStore::kCheckedBlock;
  std::vector<uint32_t> offsets(ok ? count + 1 : 0);
  std::vector<uint64_t> sums(blocks);
  ok = ok && Next(offsets.data(), offsets.size() * sizeof(uint32_t)) &&
       Next(sums.data(), sums.size() * sizeof(uint64_t));
  WDB_KeyedHash checksum(TableKey(basis_.seal, position, Sealed::kSection));
  checksum.Add(offsets.data(), offsets.size() * sizeof(uint32_t));
  checksum.Add(sums.data(), sums.size() * sizeof(uint64_t));
  const size_t encoded = static_cast<size_t>(ok ? head.encodedBytes : 0);
  const uint8_t* records = ok ? At(encoded) : nullptr;
  // The entries and hashes stay where they lie until an index is first used.
  std::vector<const uint8_t*> entries(indexHeads.size(), nullptr);
  std::vector<const uint8_t*> hashes(indexHeads.size(), nullptr);
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    entries[i] = At(static_cast<size_t>(indexHeads[i].entryCount) * sizeof(WDB_IndexEntry));
    hashes[i] = At(static_cast<size_t>(indexHeads[i].hashCount) * sizeof(uint32_t));
    ok = entries[i] != nullptr && hashes[i] != nullptr;
  }
  ok = ok && records != nullptr && checksum.Value() == head.checksum;
  WDB_RecordStore& store = WDB_RecordCacheAccess::Store(table);
  store.Describe(table.fields, table.recordSize);
  ok = ok && store.KeepsCopy() &&
       store.Adopt(mapping_, records, encoded, head.recordCount, std::move(offsets),
                   std::move(sums), TableKey(basis_.seal, position, Sealed::kBlocks));
  for (size_t i = 0; ok && i < indexHeads.size(); i++) {
    ok = table.indexes.items[i]->Defer(
        mapping_, entries[i], indexHeads[i].entryCount, hashes[i], indexHeads[i].hashCount,
        TableKey(basis_.seal, position, Sealed::kIndex, static_cast<int32_t>(i)),
        indexHeads[i].checksum, head.recordCount);
  }
  ok = ok && Replay(table, position);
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
  WDB_HashKey seal;
  bool ok = SealKey(header, definitions, &seal) && file != nullptr && WriteValue(file, header) &&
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
    const WDB_HashKey blockKey = TableKey(seal, t, Sealed::kBlocks);
    WDB_KeyedHash block(blockKey);
    block.AddNumber(0);
    uint64_t encoded = 0;
    int32_t inBlock = 0;
    store.ForEachEncoded(database.file, table.dataOffset, [&](const uint8_t* at, size_t size) {
      block.Add(at, size);
      encoded += size;
      offsets.push_back(static_cast<uint32_t>(encoded));
      if (++inBlock < WDB_RecordStore::kCheckedBlock) return;
      sums.push_back(block.Value());
      block = WDB_KeyedHash(blockKey);
      block.AddNumber(sums.size());
      inBlock = 0;
    });
    if (inBlock > 0) sums.push_back(block.Value());
    ok = encoded <= UINT32_MAX;
    head.encodedBytes = encoded;
    WDB_KeyedHash checksum(TableKey(seal, t, Sealed::kSection));
    checksum.Add(offsets.data(), offsets.size() * sizeof(uint32_t));
    checksum.Add(sums.data(), sums.size() * sizeof(uint64_t));
    std::vector<IndexHead> indexHeads;
    for (int32_t i = 0; i < table.indexes.count; i++) {
      WDB_Index& index = *table.indexes.items[i];
      const VXList<WDB_IndexEntry>& entries = index.Entries();
      const std::vector<uint32_t>& hashes = index.TextHashes();
      indexHeads.push_back(
          {index.fieldIndex, entries.count, static_cast<int32_t>(hashes.size()), 0,
           WDB_Index::StoredChecksum(TableKey(seal, t, Sealed::kIndex, i), entries.items,
                                     sizeof(WDB_IndexEntry) * entries.count, hashes.data(),
                                     sizeof(uint32_t) * hashes.size())});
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
      WDB_Index& index = *table.indexes.items[i];
      ok = WriteRun(file, index.Entries().items, sizeof(WDB_IndexEntry) * index.Entries().count) &&
           WriteRun(file, index.TextHashes().data(), sizeof(uint32_t) * index.TextHashes().size());
    }
  }
  // The journal belonged to the cache this one replaces.
  (void)platform::RemoveFile(JournalPathOf(database.path).c_str());
  return ok && out.Keep(path);
}

bool WDB_RecordCache::AppendJournal(WDB_CDatabase& database,
                                    std::vector<std::pair<int32_t, int32_t>> changed,
                                    const WDB_CacheBasis& basis) {
  if (!IsCacheable(database)) return false;
  // The cache must still be the one the open took.
  platform::FileStatus cacheStatus;
  FILE* cache = platform::OpenFile(PathOf(database.path).c_str(), "rbn", &cacheStatus);
  Header header{};
  const bool same = cache != nullptr && ReadValue(cache, &header) &&
                    std::memcmp(header.magic, kMagic, sizeof(kMagic)) == 0 &&
                    header.identity == basis.identity;
  if (cache != nullptr) (void)platform::CloseFile(cache);
  if (!same) return false;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<uint8_t> entry(sizeof(EntryHead));
  EntryHead head{};
  head.mark = kEntryMark;
  const int64_t definitionBytes = DefinitionBytes(database);
  head.definitionBytes = static_cast<uint32_t>(definitionBytes);
  entry.resize(entry.size() + static_cast<size_t>(definitionBytes));
  if (definitionBytes > kMaxDefinitionBytes ||
      platform::ReadAt(database.file, 0, entry.data() + sizeof(EntryHead),
                       static_cast<size_t>(definitionBytes)) !=
          static_cast<size_t>(definitionBytes) ||
      !platform::GetOpenFileIdentity(database.file, &head.after)) {
    return false;
  }
  // Each record as its table's store encodes it (texts without their trailing zeros).
  std::vector<uint8_t> whole;
  for (const auto& [t, record] : changed) {
    WDB_CTable& table = *database.tables.items[t];
    if (record < 0 || record >= table.recordCount) return false;
    whole.resize(static_cast<size_t>(table.recordSize));
    table.ReadRecord(record, whole.data());
    const size_t at = entry.size();
    entry.resize(at + sizeof(ChangeHead));
    WDB_RecordCacheAccess::Store(table).AppendEncoded(whole.data(), &entry);
    const ChangeHead change{t, record,
                            static_cast<int32_t>(entry.size() - at - sizeof(ChangeHead))};
    std::memcpy(entry.data() + at, &change, sizeof(change));
  }
  head.recordCount = static_cast<uint32_t>(changed.size());
  head.payloadBytes = static_cast<uint32_t>(entry.size() - sizeof(EntryHead) -
                                            static_cast<size_t>(definitionBytes));
  std::memcpy(entry.data(), &head, sizeof(head));
  const uint64_t sum = WDB_KeyedHash::Of(basis.seal, entry.data(), entry.size());
  entry.resize(entry.size() + sizeof(sum));
  std::memcpy(entry.data() + entry.size() - sizeof(sum), &sum, sizeof(sum));

  const int64_t start =
      basis.journalBytes > 0 ? basis.journalBytes : static_cast<int64_t>(sizeof(JournalHeader));
  const int64_t limit = std::max(kMinJournalBytes, cacheStatus.size / kJournalShare);
  if (start + static_cast<int64_t>(entry.size()) > limit) return false;
  const std::string path = JournalPathOf(database.path);
  FILE* journal =
      basis.journalBytes > 0 ? platform::OpenFile(path.c_str(), "r+bn") : CreateOwnFile(path);
  if (journal == nullptr) return false;
  bool ok = true;
  if (basis.journalBytes == 0) {
    JournalHeader fresh{};
    std::memcpy(fresh.magic, kJournalMagic, sizeof(kJournalMagic));
    fresh.byteOrder = kByteOrder;
    fresh.version = kJournalVersion;
    fresh.base = basis.identity;
    ok = WriteValue(journal, fresh);
  }
  // A journal is trusted only when written after the file's last change: the write waits (a
  // few milliseconds at most) until the clock of the file time stamps has passed that change.
  const int64_t lastChange = std::max(head.after.modifiedNs, head.after.changedNs);
  for (int waited = 0; FileClockNs() <= lastChange && waited < 50; waited++) Sleep(1);
  platform::FileIdentity own;
  ok = ok && platform::WriteAt(journal, start, entry.data(), entry.size()) &&
       platform::GetOpenFileIdentity(journal, &own);
  return platform::CloseFile(journal) && ok && head.after.modifiedNs < own.modifiedNs &&
         head.after.changedNs < own.modifiedNs;
}
