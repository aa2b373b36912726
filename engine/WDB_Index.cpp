// WDB_Index: building, searching and extending a table's in-memory index. Entries are kept
// sorted by (key, record): a rebuild sorts once, an addition inserts at its place. Not
// thread-safe (the table's rule).

#include "engine/WDB_Index.h"

#include <algorithm>
#include <cstring>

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

void WDB_Index::RebuildTogether(WDB_CTable& owner, WDB_Index* const* list, int32_t count) {
  if (count < 1) return;
  for (int32_t i = 0; i < count; i++) list[i]->entries.RemoveAll();
  if (owner.recordCount < 1) return;
  const int32_t expected = std::max(0, owner.recordCount - owner.deleted.count);
  for (int32_t i = 0; i < count; i++) {
    if (list[i]->Field() != nullptr) (void)list[i]->entries.Reserve(expected);
  }
  // One read of each record serves every index.
  class Collect : public WDB_CTable::RecordVisitor {
   public:
    Collect(WDB_Index* const* indexes, int32_t n) : indexes_(indexes), n_(n) {}
    bool Visit(int32_t record, const uint8_t* bytes) override {
      for (int32_t i = 0; i < n_; i++) {
        WDB_Index* index = indexes_[i];
        if (index->Field() != nullptr) index->entries.Add({index->KeyOf(bytes), record});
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
  for (; entry != end && entry->key == key; entry++) {
    const int32_t record = entry->record;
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
  if (Field() == nullptr || !table->MoveTo(table->current)) return false;
  const WDB_IndexEntry added{KeyOf(table->recordBuffer), table->current};
  const int32_t position = static_cast<int32_t>(
      std::upper_bound(entries.items, entries.items + entries.count, added, EntryBefore) -
      entries.items);
  if (!entries.Add(added)) return false;
  std::memmove(static_cast<void*>(entries.items + position + 1),
               static_cast<void*>(entries.items + position),
               sizeof(WDB_IndexEntry) * static_cast<size_t>(entries.count - 1 - position));
  entries.items[position] = added;
  return true;
}
