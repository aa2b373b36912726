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

void WDB_Index::RebuildTogether(WDB_CTable& owner, WDB_Index* const* list, int32_t count) {
  if (count < 1) return;
  for (int32_t i = 0; i < count; i++) {
    list[i]->entries.RemoveAll();
    list[i]->textHashes_.clear();
  }
  if (owner.recordCount < 1) return;
  struct Row {
    WDB_IndexEntry entry;
    uint32_t textHash;
  };
  // One read of each record serves every index.
  class Collect : public WDB_CTable::RecordVisitor {
   public:
    Collect(WDB_Index* const* indexes, int32_t n, int32_t expected)
        : indexes_(indexes), rows_(static_cast<size_t>(n)) {
      for (std::vector<Row>& rows : rows_) rows.reserve(static_cast<size_t>(expected));
    }
    bool Visit(int32_t record, const uint8_t* bytes) override {
      for (size_t i = 0; i < rows_.size(); i++) {
        const WDB_Field* field = indexes_[i]->Field();
        if (field == nullptr) continue;
        uint32_t hash = 0;
        if (field->type == WDB_TYPE_STRING) {
          size_t length = 0;
          const char* text = WDB_FieldText(*field, bytes, &length);
          hash = WDB_FoldedHash(text, length);
        }
        rows_[i].push_back({{indexes_[i]->KeyOf(bytes), record}, hash});
      }
      return false;
    }
    std::vector<Row>& RowsOf(int32_t i) { return rows_[static_cast<size_t>(i)]; }

   private:
    WDB_Index* const* indexes_;
    std::vector<std::vector<Row>> rows_;
  } collect(list, count, std::max(0, owner.recordCount - owner.deleted.count));
  owner.ScanForward(collect);
  for (int32_t i = 0; i < count; i++) {
    WDB_Index& index = *list[i];
    std::vector<Row>& rows = collect.RowsOf(i);
    // Rows arrive in record order; sorting by (key, record) keeps equal keys in that order.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return EntryBefore(a.entry, b.entry); });
    if (!index.entries.Reserve(static_cast<int32_t>(rows.size()))) continue;
    for (const Row& row : rows) index.entries.Add(row.entry);
    if (index.Field() != nullptr && index.Field()->type == WDB_TYPE_STRING) {
      index.textHashes_.reserve(rows.size());
      for (const Row& row : rows) index.textHashes_.push_back(row.textHash);
    }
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
  const bool byHash =
      isText && text != nullptr && textHashes_.size() == static_cast<size_t>(entries.count);
  const uint32_t hash = byHash ? WDB_FoldedHash(text, textLength) : 0;
  for (; entry != end && entry->key == key; entry++) {
    if (byHash && textHashes_[static_cast<size_t>(entry - begin)] != hash) continue;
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
  const WDB_Field* field = Field();
  if (field == nullptr || !table->MoveTo(table->current)) return false;
  const WDB_IndexEntry added{KeyOf(table->recordBuffer), table->current};
  const int32_t position = static_cast<int32_t>(
      std::upper_bound(entries.items, entries.items + entries.count, added, EntryBefore) -
      entries.items);
  const bool hashed =
      field->type == WDB_TYPE_STRING && textHashes_.size() == static_cast<size_t>(entries.count);
  if (!entries.Add(added)) return false;
  std::memmove(static_cast<void*>(entries.items + position + 1),
               static_cast<void*>(entries.items + position),
               sizeof(WDB_IndexEntry) * static_cast<size_t>(entries.count - 1 - position));
  entries.items[position] = added;
  if (hashed) {
    size_t length = 0;
    const char* text = WDB_FieldText(*field, table->recordBuffer, &length);
    textHashes_.insert(textHashes_.begin() + position, WDB_FoldedHash(text, length));
  }
  return true;
}
