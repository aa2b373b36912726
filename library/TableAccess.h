// How the facade reaches a library table: by name in the engine's database, checked to be of the
// class the operation expects, and how it commits a pending change or a record's deleted mark.
// Called under the library lock.
#pragma once

#include "engine/WDB_CTable.h"
#include "engine/WDB_Query.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"
#include "schema/LibraryRecords.h"
#include "schema/LibraryTables.h"

// The table named `name` of `database` when it is of class T; null when there is no database
// (before Initialize, after Shutdown), no such table, or a table of another class under that
// name (a file whose tables are out of order), which the caller treats as a missing table.
template <class T>
T* FindLibraryTable(CDBWexbridge* database, const char* name) {
  if (database == nullptr) return nullptr;
  return dynamic_cast<T*>(database->FindTable(name));
}

// The table FindLibraryTable finds; null, after logging "<operation> - Table not found!", when it
// finds none.
template <class T>
T* FindTableOrLog(CDBWexbridge* database, const char* name, const char* operation) {
  T* table = FindLibraryTable<T>(database, name);
  if (table == nullptr) LogLine(kLogBufferBytes, "%s - Table not found!", operation);
  return table;
}

// The table "Songs", as FindTableOrLog finds it.
inline CTSongs* SongTableOrLog(CDBWexbridge* database, const char* operation) {
  return FindTableOrLog<CTSongs>(database, "Songs", operation);
}

// Passes on `announced`, the answer of AddNew, Edit or Delete, after logging `failLine` when the
// table refused to begin the change.
[[nodiscard]] inline bool AnnouncedOrLog(bool announced, const char* failLine) {
  if (!announced) Log(failLine);
  return announced;
}

// Commits the change announced on `table`. True when stored; false after logging `failLine`
// when the table refused it.
[[nodiscard]] inline bool CommitOrLog(WDB_CTable* table, const char* failLine) {
  if (table->Update()) return true;
  Log(failLine);
  return false;
}

// Sets the bits `set` and clears the bits `clear` in the "Flags" of the record under the cursor
// of `table` and commits it. True when stored; false, after logging `failLine`, when the table
// refused the change.
template <class Table>
[[nodiscard]] bool StoreFlagBits(Table* table, uint32_t set, uint32_t clear, const char* failLine) {
  if (!AnnouncedOrLog(table->Edit(), failLine)) return false;
  table->Flags = (table->Flags & ~clear) | set;
  return CommitOrLog(table, failLine);
}

// Sets (`marked`) or clears the deleted mark of the record under the cursor of `table`, as
// StoreFlagBits stores it.
template <class Table>
[[nodiscard]] bool StoreDeletedMark(Table* table, bool marked, const char* failLine) {
  return marked ? StoreFlagBits(table, kDeletedMark, 0, failLine)
                : StoreFlagBits(table, 0, kDeletedMark, failLine);
}

// Appends a record made by `make` from each non-deleted record of `table`, in record order, to
// `list`, after what it holds. False when the list could not grow.
template <class Table, class Item, class Make>
bool AppendAll(Table* table, VXList<Item>& list, Make make) {
  if (table->recordCount == 0) return true;
  if (!list.Reserve(list.count + table->recordCount)) return false;
  for (bool on = table->MoveFirst(nullptr, false); on && !table->IsEOF();
       on = table->MoveNext(nullptr, false)) {
    if (!list.Add(make(*table))) return false;
  }
  return true;
}

// Removes the record under the cursor of `table`. True when removed; false, after logging
// `failLine`, when the table refused.
[[nodiscard]] inline bool RemoveRecord(WDB_CTable* table, const char* failLine) {
  return AnnouncedOrLog(table->Delete(), failLine) && CommitOrLog(table, failLine);
}

// Moves the cursor of `table` to the first non-deleted record, in record order, whose number
// field `field` equals `value` (a scan with one term). False when there is none.
inline bool MoveToNumber(WDB_CTable* table, const char* field, int32_t value) {
  WDB_Query term;
  CopyCString(term.fieldName, field);
  term.op = opIs;
  term.value.number = value;
  return table->MoveFirst(&term, false);
}
