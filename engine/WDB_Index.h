// WDB_Index: an in-memory index over one field of a table, as (key, record number) entries in
// ascending signed key order, equal keys in record order. Owned by its table; never stored in the
// file. Not thread-safe (callers hold the library lock).
#pragma once

#include <cstdint>

#include "engine/VXList.h"

class WDB_CTable;

struct WDB_IndexEntry {
  int32_t key;     // the field value as a signed 32-bit number, or the string key of its text
  int32_t record;  // record number
};

class WDB_Index {
 public:
  int32_t fieldIndex = -1;      // the indexed field; -1 until initialised
  WDB_CTable* table = nullptr;  // the table it belongs to
  VXList<WDB_IndexEntry> entries;

  // Binds the index to its table and field.
  void Init(WDB_CTable* owner, int32_t field);
  // Builds the entries from the table's non-deleted records. Leaves the table's cursor past its
  // last record.
  void Rebuild();
  // Record number of the first entry (in index order) with `key` whose stored field matches:
  // its text equals `text` ignoring case (text fields) or its value equals `key`. The cursor is
  // left on that record; -1 when none matches, and the cursor is put back where it was.
  int32_t Find(int32_t key, const char* text);
  // Adds the table's current record (just appended) in key order. False when no memory is left.
  bool AddCurrent();
  // Sum of the bytes of the lower-cased text, each taken as a signed 8-bit value.
  static int32_t StringKey(const char* text);
};
