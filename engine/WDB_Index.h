// WDB_Index: an in-memory index over one field of a table, as (key, record number) entries in
// ascending signed key order, equal keys in record order. Owned by its table; never stored in the
// file. Not thread-safe (callers hold the library lock).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/VXList.h"
#include "engine/WDB_Field.h"
#include "engine/WDB_RecordStore.h"

class WDB_CTable;
struct WDB_HashKey;

struct WDB_IndexEntry {
  int32_t key;     // the field value as a signed 32-bit number, or the string key of its text
  int32_t record;  // record number
};

class WDB_Index {
 public:
  int32_t fieldIndex = -1;      // the indexed field; -1 until initialised
  WDB_CTable* table = nullptr;  // the table it belongs to
  // The entries; empty while the index is deferred (taken from a derived cache and not used yet):
  // read them through Entries() then.
  VXList<WDB_IndexEntry> entries;

  // Binds the index to its table and field.
  void Init(WDB_CTable* owner, int32_t field);
  // Builds the entries from the table's non-deleted records, sorted by key with equal keys in
  // record order (O(n log n)). Leaves the table's cursor past its last record, with the last
  // record read in the buffer and the bound members.
  void Rebuild();
  // Record number of the first entry (in index order) with `key` whose stored field matches:
  // its text equals `text` ignoring case (text fields) or its value equals `key`; records in the
  // deleted list are passed over. Equal keys are in record order, so this is the first such
  // record in record order, the one a scan of the table would find. The cursor is
  // left on that record; -1 when none matches, and the cursor is put back where it was (on its
  // record, read again, or at -1 or past the last record as before).
  int32_t Find(int32_t key, const char* text);
  // Reads the table's current record (just appended) again and inserts its entry in key order
  // (a binary search, no re-sort). False, nothing added, when the cursor is on no record or no
  // memory is left.
  bool AddCurrent();
  // Removes the entry of `record`, whose bytes as stored are `stored` (they give its key): a
  // binary search, or a walk of the entries should the key not find it. False when the index
  // has no entry for the record.
  bool Remove(int32_t record, const uint8_t* stored);
  // For the derived cache: the text hash remembered for each record (empty for a number field),
  // and taking entries and hashes back. Restore checks that the entries are in order and name
  // records below `records`; false (the index empty) otherwise.
  const std::vector<uint32_t>& TextHashes();
  // The entries, taken in first when the index is deferred.
  const VXList<WDB_IndexEntry>& Entries();
  // Takes the `count` entries stored at `sorted` (any alignment) and the `hashCount` text hashes
  // at `hashes`, kept alive by `owner` and unchanged, whose checksum under `key` is `checksum`,
  // when the index is first used: a lookup, a change or a read of its entries. They are checked
  // then as Restore checks them, and against the checksum; should they fail, the index is built
  // from the table's records instead (the cursor kept where it was). False, the index left
  // empty, when the counts cannot be the index's.
  bool Defer(std::shared_ptr<const void> owner, const uint8_t* sorted, int32_t count,
             const uint8_t* hashes, int32_t hashCount, const WDB_HashKey& key, uint64_t checksum,
             int32_t records);
  // The checksum under `key` that a deferred index's stored entries and hashes must have.
  static uint64_t StoredChecksum(const WDB_HashKey& key, const void* entries, size_t entryBytes,
                                 const void* hashes, size_t hashBytes);
  // True when `before` and `after` (whole records) hold the same bytes of the indexed field, so
  // that a change between them leaves the index as it is.
  bool SameKey(const uint8_t* before, const uint8_t* after) const;
  // Sum of the bytes of the lower-cased text, each taken as a signed 8-bit value; 0 for null.
  static int32_t StringKey(const char* text);

 private:
  friend class WDB_CTable;

  // Builds several indexes of one table in one pass over its records: emptied when made, fed
  // every record the pass visits (in record order), sorted by Finish.
  class Builder : public WDB_RecordStore::Visitor {
   public:
    Builder(WDB_Index* const* list, int32_t count, int32_t expectedRecords);
    bool Visit(int32_t record, const uint8_t* bytes) override;
    // Sorts the entries by key, equal keys in record order.
    void Finish();
    // The pass failed: the indexes are left empty.
    void Abandon();

   private:
    WDB_Index* const* list_;
    int32_t count_;
  };

  // Rebuilds the `count` indexes of `table` in `list` together, in one pass over its records.
  // Entries are sorted by key, equal keys in record order. Nothing happens for no indexes.
  static void RebuildTogether(WDB_CTable& owner, WDB_Index* const* list, int32_t count);
  // After a rewrite: every entry's record takes its new number (`renumbered` by old number; -1
  // drops the entry); the order stays. False when the index then lacks one of the `records`
  // records, so that it must be rebuilt.
  bool Renumber(const std::vector<int32_t>& renumbered, int32_t records);
  // The key of the indexed field in a stored record: the string key of its text, or its value
  // as a signed 32-bit number (types 3 and 4 widened, so a narrow field is never read past).
  int32_t KeyOf(const uint8_t* record) const;
  // The indexed field, or null when fieldIndex does not name one of the table's fields.
  const WDB_Field* Field() const;

  // The entries are `count` of them as stored at `sorted` (any alignment).
  bool Restore(const uint8_t* sorted, int32_t count, std::vector<uint32_t> hashes, int32_t records);
  // Takes in the deferred entries, or builds the index from the records should they fail: true
  // when it was built so.
  bool Ready();

  // The hash of the folded text of a stored record (never 0).
  uint32_t TextHash(const uint8_t* record) const;
  // For an index on a text field, remembers the hash of `record`'s text.
  void RememberTextHash(int32_t record, const uint8_t* bytes);

  // For an index on a text field, the hash of each record's folded text by record number
  // (0: not known), as the last rebuild or AddCurrent read it. Many texts share one string key;
  // Find reads only the records whose hash is the sought text's or not known. Kept by record,
  // not by entry, so entries removed from the list directly leave it valid.
  std::vector<uint32_t> textHashByRecord_;

  // What Defer was given, until the index is first used.
  struct Deferred {
    std::shared_ptr<const void> owner;
    const uint8_t* sorted = nullptr;
    int32_t count = 0;
    const uint8_t* hashes = nullptr;
    int32_t hashCount = 0;
    uint64_t key[2] = {};  // the WDB_HashKey's two words
    uint64_t checksum = 0;
    int32_t records = 0;
  };
  std::unique_ptr<Deferred> deferred_;
};
