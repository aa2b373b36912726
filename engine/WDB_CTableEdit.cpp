// WDB_CTable, record editing: announcing a change (AddNew, Edit, Delete) and committing it
// (Update): additions go into the table's margin, edits over the record in place, deletions
// only into the deleted list. Same threading rule as WDB_CTable: callers hold the library lock.

#include <cstring>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"

namespace {

bool OnRecord(const WDB_CTable& table) {
  return table.current >= 0 && table.current < table.recordCount;
}

// A committed deletion: the database is modified, and only a rewrite can leave the record out.
void MarkDeleted(WDB_CTable& table) {
  if (table.database == nullptr) return;
  table.database->SetModified(true);
  table.database->changedSinceWrite = true;
  table.database->changeOnlyInMemory = true;
}

// A record written in place: the database is modified and makes the record durable. False when
// that failed (the close then rewrites the whole file from the tables).
bool MarkWrittenInPlace(WDB_CTable& table, int32_t record) {
  if (table.database == nullptr) return true;
  table.database->SetModified(true);
  return table.database->NoteWrittenInPlace(table, record);
}

// The margin is used up (its rewrite failed earlier): rewrites the whole database file now
// (Write(null)), keeping the pending record and the bound members. True when a free slot
// exists afterwards.
bool RewriteToFreeMargin(WDB_CTable& table) {
  if (table.database == nullptr) return false;
  table.ExchangeFields(true);
  const std::vector<uint8_t> pending(table.recordBuffer, table.recordBuffer + table.recordSize);
  (void)table.database->Write(nullptr);  // judged by the free slots it leaves, below
  if (table.recordBuffer == nullptr) return false;
  std::memcpy(table.recordBuffer, pending.data(), pending.size());
  table.ExchangeFields(false);
  table.editMode = WDB_EDIT_ADD;
  return table.file != nullptr && table.addedSinceWrite < table.margin;
}

bool CommitAddition(WDB_CTable& table) {
  if (table.addedSinceWrite >= table.margin && !RewriteToFreeMargin(table)) return false;
  table.ExchangeFields(true);
  const int32_t record = table.recordCount;
  // One system write: a process that dies meanwhile leaves the slot as it was or the record.
  if (!table.WriteRecord(record, table.recordBuffer)) return false;
  if (!MarkWrittenInPlace(table, record)) {
    table.UnwriteAddition(record);  // not durable: not made, as the answer says
    return false;
  }
  const int32_t previous = table.current;
  table.recordCount++;
  table.addedSinceWrite++;
  table.nextID++;
  table.current = record;
  for (int32_t i = 0; i < table.indexes.count; i++) {
    if (table.indexes.items[i]->AddCurrent()) continue;
    for (int32_t j = 0; j < i; j++)
      (void)table.indexes.items[j]->Remove(record, table.recordBuffer);
    table.recordCount--;
    table.addedSinceWrite--;
    table.nextID--;
    table.current = previous;
    return false;
  }
  table.editMode = WDB_EDIT_NONE;
  if (table.addedSinceWrite == table.margin && table.database != nullptr) {
    // A failed rewrite is retried by the next addition (see RewriteToFreeMargin).
    (void)table.database->Write(nullptr);
  }
  return true;
}

bool CommitEdit(WDB_CTable& table) {
  if (!OnRecord(table)) return false;
  // The stored record, to put back should the write be cut short.
  std::vector<uint8_t> stored(static_cast<size_t>(table.recordSize));
  table.ReadRecord(table.current, stored.data());
  table.ExchangeFields(true);
  // A write cut short, or one that could not be made durable, is undone.
  if (!table.WriteRecord(table.current, table.recordBuffer) ||
      !MarkWrittenInPlace(table, table.current)) {
    (void)table.WriteRecord(table.current, stored.data());
    return false;
  }
  // Re-index the record under its new values. Removing an entry leaves a free slot, so adding
  // it again cannot run out of memory. A record without entries (deleted) stays without.
  // An index whose field the edit left as it was (a play, a mark) stays as it is.
  for (int32_t i = 0; i < table.indexes.count; i++) {
    WDB_Index* index = table.indexes.items[i];
    if (index->SameKey(stored.data(), table.recordBuffer)) continue;
    if (index->Remove(table.current, stored.data())) (void)index->AddCurrent();
  }
  table.editMode = WDB_EDIT_NONE;
  return true;
}

bool CommitDeletion(WDB_CTable& table) {
  if (!OnRecord(table)) return false;
  table.ExchangeFields(true);
  const int32_t record = table.current;
  if (!table.IsDeleted(record, false) && !table.deleted.Add(record)) return false;
  // Dropping the record's entries (found by the keys of the stored record) leaves every index
  // as a rebuild would, without reading the whole table again.
  if (table.indexes.count > 0) {
    std::vector<uint8_t> stored(static_cast<size_t>(table.recordSize));
    table.ReadRecord(record, stored.data());
    for (int32_t i = 0; i < table.indexes.count; i++) {
      (void)table.indexes.items[i]->Remove(record, stored.data());
    }
  }
  std::memset(table.recordBuffer, 0, static_cast<size_t>(table.recordSize));
  table.current = -1;
  MarkDeleted(table);
  table.editMode = WDB_EDIT_NONE;
  return true;
}

}  // namespace

bool WDB_CTable::AddNew() {
  if (recordBuffer == nullptr && !AllocateRecordBuffer()) return false;
  editMode = WDB_EDIT_ADD;
  std::memset(recordBuffer, 0, static_cast<size_t>(recordSize));
  for (int32_t i = 0; i < fields.count; i++) {
    if (fields.items[i]->type != WDB_TYPE_ID) continue;
    (void)SetFieldValue(i, &nextID);
    break;
  }
  ExchangeFields(false);
  return true;
}

bool WDB_CTable::Edit() {
  if (recordBuffer == nullptr || !OnRecord(*this)) return false;
  (void)Refresh();
  editMode = WDB_EDIT_EDIT;
  return true;
}

bool WDB_CTable::Delete() {
  editMode = WDB_EDIT_DELETE;
  return true;
}

bool WDB_CTable::Update() {
  if (file == nullptr || recordBuffer == nullptr) return false;
  // A library open for reading only takes no change, not even one kept in memory.
  if (database != nullptr && database->IsReadOnly()) return false;
  switch (editMode) {
    case WDB_EDIT_ADD:
      return CommitAddition(*this);
    case WDB_EDIT_EDIT:
      return CommitEdit(*this);
    case WDB_EDIT_DELETE:
      return CommitDeletion(*this);
    default:
      return false;
  }
}
