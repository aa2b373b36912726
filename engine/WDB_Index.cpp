// WDB_Index: building, searching and extending a table's in-memory index. Entries are kept
// sorted by (key, record): a rebuild sorts once, an addition inserts at its place. Not
// thread-safe (the table's rule).

#include "engine/WDB_Index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/WDB_CTable.h"
#include "engine/WDB_KeyedHash.h"
#include "engine/WDB_Text.h"

namespace {

// Keeps sorted (key, record) entries for one field and answers lookups by binary search, then
// confirms each candidate against the record itself, because different texts can share a key.
// Entries come either from a pass over the table's records, fed through Builder, or from stored
// bytes given to Defer and taken in by Ready at first use, so lookups, additions and removals call
// Ready first. For text fields a second list, by record number, remembers a hash of each text,
// which lets a lookup skip records unread. Breaking ties by record gives entries with equal keys a
// fixed order.
bool EntryBefore(const WDB_IndexEntry& a, const WDB_IndexEntry& b) {
  return a.key < b.key || (a.key == b.key && a.record < b.record);
}

}  // namespace

void WDB_Index::Init(WDB_CTable* owner, int32_t field) {
  table = owner;
  fieldIndex = field;
}

// The position is tested against the table's field list on each call, so an index that is unbound
// or names no field gives null and its users treat it as having no entries.
const WDB_Field* WDB_Index::Field() const {
  if (table == nullptr || fieldIndex < 0 || fieldIndex >= table->fields.count) return nullptr;
  return table->fields.items[fieldIndex];
}

// Field() must not be null here: the callers in this file test it first, and this method does not.
// Texts are reduced to a folded sum, so "Ab" and "BA" both give 97 + 98 = 195, and a matching key
// alone does not prove a matching text.
int32_t WDB_Index::KeyOf(const uint8_t* record) const {
  const WDB_Field* field = Field();
  if (field->type != WDB_TYPE_STRING) return WDB_FieldNumber(*field, record);
  size_t length = 0;
  const char* text = WDB_FieldText(*field, record, &length);
  return WDB_FoldedSum(text, length);
}

// Uses the same folded sum as KeyOf, so a sought text lands on the run of entries whose records
// may hold it.
int32_t WDB_Index::StringKey(const char* text) {
  return text == nullptr ? 0 : WDB_FoldedSum(text, std::strlen(text));
}

void WDB_Index::Rebuild() {
  // Dropped first, so that stored entries still waiting cannot later replace the ones built here.
  deferred_.reset();
  if (table == nullptr) return;
  WDB_Index* self = this;
  RebuildTogether(*table, &self, 1);
}

// The hash remembered for a record's text; 0 is kept for "not known", so a text whose hash is 0
// is remembered as 1 (equal texts still give equal values).
uint32_t WDB_Index::TextHash(const uint8_t* record) const {
  size_t length = 0;
  const char* text = WDB_FieldText(*Field(), record, &length);
  const uint32_t hash = WDB_FoldedHash(text, length);
  return hash != 0 ? hash : 1;
}

void WDB_Index::RememberTextHash(int32_t record, const uint8_t* bytes) {
  if (Field()->type != WDB_TYPE_STRING || record < 0) return;
  const size_t slot = static_cast<size_t>(record);
  // Slots are by record number and new ones start at 0, "not known": remembering record 5 in a
  // list of 3 grows it to 6 and leaves slots 3 and 4 at 0, which makes Find read those records.
  if (slot >= textHashByRecord_.size()) textHashByRecord_.resize(slot + 1, 0);
  textHashByRecord_[slot] = TextHash(bytes);
}

WDB_Index::Builder::Builder(WDB_Index* const* list, int32_t count, int32_t expectedRecords)
    : list_(list), count_(count) {
  for (int32_t i = 0; i < count_; i++) {
    WDB_Index& index = *list_[i];
    index.deferred_.reset();
    index.entries.RemoveAll();
    index.textHashByRecord_.clear();
    if (index.Field() == nullptr || expectedRecords < 1) continue;
    (void)index.entries.Reserve(expectedRecords);
    // Sized by the expected number of live records, while slots go by record number. With 10
    // records of which 2 are deleted the list starts at 8, and RememberTextHash grows it when
    // record 8 or 9 is visited.
    if (index.Field()->type == WDB_TYPE_STRING) {
      index.textHashByRecord_.assign(static_cast<size_t>(expectedRecords), 0);
    }
  }
}

bool WDB_Index::Builder::Visit(int32_t record, const uint8_t* bytes) {
  for (int32_t i = 0; i < count_; i++) {
    WDB_Index& index = *list_[i];
    if (index.Field() == nullptr) continue;
    index.entries.Add({index.KeyOf(bytes), record});
    index.RememberTextHash(record, bytes);
  }
  return false;
}

void WDB_Index::Builder::Finish() {
  // Entries arrive in record order; sorting by (key, record) keeps equal keys in that order.
  for (int32_t i = 0; i < count_; i++) {
    VXList<WDB_IndexEntry>& entries = list_[i]->entries;
    std::sort(entries.items, entries.items + entries.count, EntryBefore);
  }
}

void WDB_Index::Builder::Abandon() {
  for (int32_t i = 0; i < count_; i++) {
    list_[i]->entries.RemoveAll();
    list_[i]->textHashByRecord_.clear();
  }
}

void WDB_Index::RebuildTogether(WDB_CTable& owner, WDB_Index* const* list, int32_t count) {
  if (count < 1) return;
  const int32_t expected = std::max(0, owner.recordCount - owner.deleted.count);
  // Made before the test for an empty table, because the constructor is what empties the indexes;
  // returning earlier would leave old entries in place.
  Builder builder(list, count, owner.recordCount < 1 ? 0 : expected);
  if (owner.recordCount < 1) return;
  // One read of each record serves every index. A scan that fails visits nothing, which leaves
  // every index empty.
  (void)owner.ScanRecords(builder);
  builder.Finish();
}

// Compacts the entries in place: kept never passes i, so no unread entry is overwritten. With
// renumbered {0, -1, 1} and 2 records, (3,2) (7,0) (9,1) becomes (3,1) (7,0), and the result is
// true. Nothing is sorted again, so surviving records must keep their relative order for equal
// keys to stay in record order.
bool WDB_Index::Renumber(const std::vector<int32_t>& renumbered, int32_t records) {
  Ready();
  int32_t kept = 0;
  for (int32_t i = 0; i < entries.count; i++) {
    const int32_t old = entries.items[i].record;
    const int32_t now =
        old >= 0 && static_cast<size_t>(old) < renumbered.size() ? renumbered[old] : -1;
    if (now < 0) continue;
    entries.items[kept].key = entries.items[i].key;
    entries.items[kept].record = now;
    kept++;
  }
  // Slots past the count stay zero, as the list keeps them.
  if (entries.count > kept) {
    std::memset(static_cast<void*>(entries.items + kept), 0,
                sizeof(WDB_IndexEntry) * static_cast<size_t>(entries.count - kept));
  }
  entries.count = kept;
  if (!textHashByRecord_.empty()) {
    // Sized for the new numbering; a record that had no remembered hash keeps 0 and is simply read
    // by Find.
    std::vector<uint32_t> hashes(static_cast<size_t>(std::max(records, 0)), 0);
    for (size_t old = 0; old < renumbered.size() && old < textHashByRecord_.size(); old++) {
      const int32_t now = renumbered[old];
      if (now >= 0 && now < records) hashes[static_cast<size_t>(now)] = textHashByRecord_[old];
    }
    textHashByRecord_.swap(hashes);
  }
  return kept == records || Field() == nullptr;
}

int32_t WDB_Index::Find(int32_t key, const char* text) {
  Ready();
  const WDB_Field* field = Field();
  if (entries.count == 0 || field == nullptr) return -1;
  // MoveTo changes the cursor while candidates are tried, so its place is kept for a search that
  // finds nothing.
  const int32_t remembered = table->current;
  const WDB_IndexEntry* begin = entries.items;
  const WDB_IndexEntry* end = begin + entries.count;
  // Compares keys only, which gives the first entry of the run with this key; the loop below ends
  // where the key changes.
  const WDB_IndexEntry* entry = std::lower_bound(
      begin, end, key, [](const WDB_IndexEntry& e, int32_t k) { return e.key < k; });
  const bool isText = field->type == WDB_TYPE_STRING;
  const size_t textLength = text != nullptr ? std::strlen(text) : 0;
  uint32_t hash = 0;
  if (isText && text != nullptr) {
    hash = WDB_FoldedHash(text, textLength);
    // Must mirror TextHash, which stores 1 for a hash of 0; otherwise such a text would be
    // searched with the filter off.
    if (hash == 0) hash = 1;
  }
  for (; entry != end && entry->key == key; entry++) {
    const int32_t record = entry->record;
    // A record whose remembered hash differs cannot hold the text; one not remembered is read.
    const size_t slot = static_cast<size_t>(record);
    if (hash != 0 && record >= 0 && slot < textHashByRecord_.size() &&
        textHashByRecord_[slot] != 0 && textHashByRecord_[slot] != hash) {
      continue;
    }
    // MoveTo also brings the record into the table's buffer, which the comparison below reads.
    if (table->IsDeleted(record, false) || !table->MoveTo(record)) continue;
    bool match;
    if (isText) {
      size_t length = 0;
      const char* stored = WDB_FieldText(*field, table->recordBuffer, &length);
      match = text != nullptr && WDB_EqualsFolded(stored, length, text, textLength);
    } else {
      match = WDB_FieldNumber(*field, table->recordBuffer) == key;
    }
    if (match) return record;
  }
  // MoveTo fails when the cursor was on no record, such as -1 or past the end; the number is then
  // put back directly.
  if (!table->MoveTo(remembered)) table->current = remembered;
  return -1;
}

bool WDB_Index::Remove(int32_t record, const uint8_t* stored) {
  Ready();
  if (Field() == nullptr || entries.count == 0) return false;
  // The key is computed from the bytes passed in, so they must be the record as it was when
  // indexed, not its new contents.
  const WDB_IndexEntry wanted{KeyOf(stored), record};
  const WDB_IndexEntry* end = entries.items + entries.count;
  const WDB_IndexEntry* begin = entries.items;
  const WDB_IndexEntry* at = std::lower_bound(begin, end, wanted, EntryBefore);
  if (at != end && at->key == wanted.key && at->record == record) {
    return entries.RemoveAt(static_cast<int32_t>(at - entries.items));
  }
  // Reached when those bytes give a key other than the one the entry was filed under; the walk
  // goes by record number alone, in linear time.
  for (int32_t i = 0; i < entries.count; i++) {
    if (entries.items[i].record == record) return entries.RemoveAt(i);
  }
  return false;
}

const std::vector<uint32_t>& WDB_Index::TextHashes() {
  Ready();
  return textHashByRecord_;
}

const VXList<WDB_IndexEntry>& WDB_Index::Entries() {
  Ready();
  return entries;
}

// Entries go in before hashes, and the boundary between them is not itself hashed. Whoever makes
// the stored value must use the same order and the same bytes.
uint64_t WDB_Index::StoredChecksum(const WDB_HashKey& key, const void* entries, size_t entryBytes,
                                   const void* hashes, size_t hashBytes) {
  WDB_KeyedHash checksum(key);
  checksum.Add(entries, entryBytes);
  checksum.Add(hashes, hashBytes);
  return checksum.Value();
}

// Compares the raw bytes over the field's full width, so a text that changes only in case counts
// as changed although its key stays the same. Without a valid field the answer is false.
bool WDB_Index::SameKey(const uint8_t* before, const uint8_t* after) const {
  const WDB_Field* field = Field();
  return field != nullptr && std::memcmp(before + field->offset, after + field->offset,
                                         static_cast<size_t>(field->width)) == 0;
}

bool WDB_Index::Defer(std::shared_ptr<const void> owner, const uint8_t* sorted, int32_t count,
                      const uint8_t* hashes, int32_t hashCount, const WDB_HashKey& key,
                      uint64_t checksum, int32_t records) {
  deferred_.reset();
  entries.RemoveAll();
  textHashByRecord_.clear();
  const WDB_Field* field = Field();
  const bool text = field != nullptr && field->type == WDB_TYPE_STRING;
  // Only the counts and pointers are tested here; contents wait for Ready. A text index over 100
  // records needs exactly 100 hashes and may have 97 entries, while a number index must come with
  // no hashes.
  if (field == nullptr || count < 0 || count > records || (count > 0 && sorted == nullptr) ||
      hashCount != (text ? records : 0) || (hashCount > 0 && hashes == nullptr)) {
    return false;
  }
  deferred_.reset(new (std::nothrow) Deferred{
      std::move(owner), sorted, count, hashes, hashCount, {key.k0, key.k1}, checksum, records});
  return deferred_ != nullptr;
}

bool WDB_Index::Ready() {
  if (deferred_ == nullptr) return false;
  // Taken out of the member before any work, so calls made further down find nothing deferred. The
  // local also keeps the owner, and with it the stored bytes, alive until this method returns.
  const std::unique_ptr<Deferred> deferred = std::move(deferred_);
  const size_t entryBytes = sizeof(WDB_IndexEntry) * static_cast<size_t>(deferred->count);
  const size_t hashBytes = sizeof(uint32_t) * static_cast<size_t>(deferred->hashCount);
  std::vector<uint32_t> hashes(static_cast<size_t>(deferred->hashCount));
  if (hashBytes > 0) std::memcpy(hashes.data(), deferred->hashes, hashBytes);
  const WDB_HashKey key{deferred->key[0], deferred->key[1]};
  // The checksum is compared first; Restore runs, and the hashes are moved, only if it matches.
  if (StoredChecksum(key, deferred->sorted, entryBytes, deferred->hashes, hashBytes) ==
          deferred->checksum &&
      Restore(deferred->sorted, deferred->count, std::move(hashes), deferred->records)) {
    return false;
  }
  // Damaged where it lay: built from the records, the cursor put back on its record.
  const int32_t at = table == nullptr ? -1 : table->current;
  Rebuild();
  if (table != nullptr && !table->MoveTo(at)) table->current = at;
  return true;
}

bool WDB_Index::Restore(const uint8_t* sorted, int32_t count, std::vector<uint32_t> hashes,
                        int32_t records) {
  entries.RemoveAll();
  textHashByRecord_.clear();
  const WDB_Field* field = Field();
  const bool text = field != nullptr && field->type == WDB_TYPE_STRING;
  if (field == nullptr || count < 0 || (count > 0 && sorted == nullptr) ||
      (text ? hashes.size() != static_cast<size_t>(records) : !hashes.empty())) {
    return false;
  }
  // Copied in whole (the bytes need not be aligned), then checked where they now lie.
  if (!entries.Reserve(count)) return false;
  if (count > 0) {
    std::memcpy(static_cast<void*>(entries.items), sorted,
                sizeof(WDB_IndexEntry) * static_cast<size_t>(count));
  }
  entries.count = count;
  for (int32_t i = 0; i < count; i++) {
    const WDB_IndexEntry& entry = entries.items[i];
    // Each entry must come strictly after the one before it, so a repeated (key, record) pair is
    // refused as well as a wrong order.
    if (entry.record < 0 || entry.record >= records ||
        (i > 0 && !EntryBefore(entries.items[i - 1], entry))) {
      entries.RemoveAll();
      return false;
    }
  }
  textHashByRecord_ = std::move(hashes);
  return true;
}

bool WDB_Index::AddCurrent() {
  // An index built from the records just now holds the current record already.
  const bool built = Ready();
  const WDB_Field* field = Field();
  if (field == nullptr || !table->MoveTo(table->current)) return false;
  if (built) return true;
  const WDB_IndexEntry added{KeyOf(table->recordBuffer), table->current};
  // Kept as a position rather than a pointer, so it still holds if Add moves the array.
  const int32_t position = static_cast<int32_t>(
      std::upper_bound(entries.items, entries.items + entries.count, added, EntryBefore) -
      entries.items);
  if (!entries.Add(added)) return false;
  // Add has already raised the count, hence the minus one: with 5 entries and position 2 the count
  // is now 6, and the 3 old entries from position 2 on move up by one.
  std::memmove(static_cast<void*>(entries.items + position + 1),
               static_cast<void*>(entries.items + position),
               sizeof(WDB_IndexEntry) * static_cast<size_t>(entries.count - 1 - position));
  entries.items[position] = added;
  RememberTextHash(added.record, table->recordBuffer);
  return true;
}
