// How the facade reaches a library table: by name in the engine's database, checked to be of the
// class the operation expects, and how it commits a pending change. Called under the library
// lock.
#pragma once

#include "engine/WDB_CTable.h"
#include "engine/WDB_Query.h"
#include "platform/Log.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"

// The table named `name` of `database` when it is of class T; null when there is no database
// (before Initialize, after Shutdown), no such table, or a table of another class under that
// name (a file whose tables are out of order), which the caller treats as a missing table.
template <class T>
T* FindLibraryTable(CDBWexbridge* database, const char* name) {
  if (database == nullptr) return nullptr;
  return dynamic_cast<T*>(database->FindTable(name));
}

// Commits the change announced on `table`. True when stored; false after logging `failLine`
// when the table refused it.
[[nodiscard]] inline bool CommitOrLog(WDB_CTable* table, const char* failLine) {
  if (table->Update()) return true;
  Log(failLine);
  return false;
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
