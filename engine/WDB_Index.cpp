// WDB_Index: building, searching and extending a table's in-memory index. Entries are kept
// sorted by (key, record): a rebuild sorts once, an addition inserts at its place. Not
// thread-safe (the table's rule).

#include "engine/WDB_Index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/WDB_CTable.h"
#include "engine/WDB_Text.h"

namespace {

bool EntryBefore(const WDB_IndexEntry& a, const WDB_IndexEntry& b) {
  return a.key < b.key || (a.key == b.key && a.record < b.record);
}

}  // namespace

void WDB_Index::Init(WDB_CTable* owner, int32_t field) {
  table = owner;
  fieldIndex = field;
}

const WDB_Field* WDB_Index::Field() const {
  if (table == nullptr || fieldIndex < 0 || fieldIndex >= table->fields.count) return nullptr;
  return table->fields.items[fieldIndex];
}

int32_t WDB_Index::KeyOf(const uint8_t* record) const {
  const WDB_Field* field = Field();
  if (field->type != WDB_TYPE_STRING) return WDB_FieldNumber(*field, record);
  size_t length = 0;
  const char* text = WDB_FieldText(*field, record, &length);
  return WDB_FoldedSum(text, length);
}

int32_t WDB_Index::StringKey(const char* text) {
  return text == nullptr ? 0 : WDB_FoldedSum(text, std::strlen(text));
}

void WDB_Index::Rebuild() {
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
  if (slot >= textHashByRecord_.size()) textHashByRecord_.resize(slot + 1, 0);
  textHashByRecord_[slot] = TextHash(bytes);
}

void WDB_Index::RebuildTogether(WDB_CTable& owner, WDB_Index* const* list, int32_t count) {
  if (count < 1) return;
  for (int32_t i = 0; i < count; i++) {
    list[i]->entries.RemoveAll();
    list[i]->textHashByRecord_.clear();
  }
  if (owner.recordCount < 1) return;
  const int32_t expected = std::max(0, owner.recordCount - owner.deleted.count);
  for (int32_t i = 0; i < count; i++) {
    WDB_Index& index = *list[i];
    if (index.Field() == nullptr) continue;
    (void)index.entries.Reserve(expected);
    if (index.Field()->type == WDB_TYPE_STRING) {
      index.textHashByRecord_.assign(static_cast<size_t>(owner.recordCount), 0);
    }
  }
  // One read of each record serves every index.
  class Collect : public WDB_CTable::RecordVisitor {
   public:
    Collect(WDB_Index* const* indexes, int32_t n) : indexes_(indexes), n_(n) {}
    bool Visit(int32_t record, const uint8_t* bytes) override {
      for (int32_t i = 0; i < n_; i++) {
        WDB_Index& index = *indexes_[i];
        if (index.Field() == nullptr) continue;
        index.entries.Add({index.KeyOf(bytes), record});
        index.RememberTextHash(record, bytes);
      }
      return false;
    }

   private:
    WDB_Index* const* indexes_;
    int32_t n_;
  } collect(list, count);
  owner.ScanForward(collect);
  // Entries arrive in record order; sorting by (key, record) keeps equal keys in that order.
  for (int32_t i = 0; i < count; i++) {
    VXList<WDB_IndexEntry>& entries = list[i]->entries;
    std::sort(entries.items, entries.items + entries.count, EntryBefore);
  }
}

int32_t WDB_Index::Find(int32_t key, const char* text) {
  const WDB_Field* field = Field();
  if (entries.count == 0 || field == nullptr) return -1;
  const int32_t remembered = table->current;
  const WDB_IndexEntry* begin = entries.items;
  const WDB_IndexEntry* end = begin + entries.count;
  const WDB_IndexEntry* entry = std::lower_bound(
      begin, end, key, [](const WDB_IndexEntry& e, int32_t k) { return e.key < k; });
  const bool isText = field->type == WDB_TYPE_STRING;
  const size_t textLength = text != nullptr ? std::strlen(text) : 0;
  uint32_t hash = 0;
  if (isText && text != nullptr) {
    hash = WDB_FoldedHash(text, textLength);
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
  if (!table->MoveTo(remembered)) table->current = remembered;
  return -1;
}

bool WDB_Index::AddCurrent() {
  const WDB_Field* field = Field();
  if (field == nullptr || !table->MoveTo(table->current)) return false;
  const WDB_IndexEntry added{KeyOf(table->recordBuffer), table->current};
  const int32_t position = static_cast<int32_t>(
      std::upper_bound(entries.items, entries.items + entries.count, added, EntryBefore) -
      entries.items);
  if (!entries.Add(added)) return false;
  std::memmove(static_cast<void*>(entries.items + position + 1),
               static_cast<void*>(entries.items + position),
               sizeof(WDB_IndexEntry) * static_cast<size_t>(entries.count - 1 - position));
  entries.items[position] = added;
  RememberTextHash(added.record, table->recordBuffer);
  return true;
}
