// WDB_CTable: base class of every table of the embedded database. A table holds its definition
// (typed fields, indexed fields), its place in the database file, one cursor with a buffer for the
// record under it, the in-memory indexes, the list of records deleted since the last rewrite and
// its record store: a compact copy of every record, loaded when the table is read from the file,
// from which every cursor move reads, while every commit writes the file and then the copy.
// Not thread-safe: all tables share one file, so callers hold the library lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/VXList.h"
#include "engine/WDB_Field.h"
#include "engine/WDB_Index.h"
#include "engine/WDB_Query.h"
#include "engine/WDB_RecordStore.h"

class WDB_CDatabase;

// Pending change of the cursor's record.
enum WDB_EditMode : int32_t {
  WDB_EDIT_NONE = 0,
  WDB_EDIT_ADD = 1,
  WDB_EDIT_EDIT = 2,
  WDB_EDIT_DELETE = 3
};

class WDB_CTable {
 public:
  WDB_CDatabase* database = nullptr;  // owning database; null until it opens its file
  FILE* file = nullptr;               // the database's open file
  char name[16] = {};                 // table name, at most 15 characters
  int32_t dataOffset = 0;             // file offset of record 0
  int32_t recordSize = 0;             // bytes per record: the sum of the field widths
  int32_t recordCount = 0;            // records in the file, deleted ones included
  int32_t current = -1;               // cursor: -1 before the first, recordCount past the last
  uint8_t* recordBuffer = nullptr;    // the current record as stored, recordSize bytes
  int32_t margin = 100;               // spare record slots after the records in the file
  int32_t addedSinceWrite = 0;        // records appended since the definition was read or written
  VXList<WDB_Field*> fields;          // field definitions in record order; owned
  VXList<WDB_Index*> indexes;         // indexes; owned
  VXList<int32_t> deleted;            // record numbers deleted since the last rewrite
  int32_t editMode = WDB_EDIT_NONE;   // pending change (WDB_EditMode)
  int32_t nextID = 0;                 // identifier the next added record receives
  // The margin the table's class declares, which a rewrite grows with the table; -1: the
  // margin of the definition the table reads first.
  int32_t declaredMargin = -1;

  explicit WDB_CTable(WDB_CDatabase* owner);
  WDB_CTable(const WDB_CTable&) = delete;
  WDB_CTable& operator=(const WDB_CTable&) = delete;

  // Definition (building it in memory, reading and writing it in the file).
  [[nodiscard]] virtual bool DefineTable(const char* tableName, int32_t tableMargin);
  [[nodiscard]] virtual bool ReadDefinition(FILE* from);
  [[nodiscard]] virtual bool WriteDefinition(FILE* to);

  // Navigation. Moves answer true when the cursor ends on a record, which is then in the
  // record buffer and in the bound members.
  [[nodiscard]] virtual bool MoveFirst(WDB_Query* query, bool includeDeleted);
  [[nodiscard]] virtual bool MoveLast(WDB_Query* query, bool includeDeleted);
  [[nodiscard]] virtual bool MoveNext(WDB_Query* query, bool includeDeleted);
  [[nodiscard]] virtual bool MovePrev(WDB_Query* query, bool includeDeleted);
  [[nodiscard]] virtual bool MoveTo(int32_t record);
  [[nodiscard]] virtual bool SeekString(const char* fieldName, const char* value);
  [[nodiscard]] virtual bool SeekLong(const char* fieldName, int32_t value);
  [[nodiscard]] virtual bool RunQuery(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms,
                        VXList<int32_t>* results);
  [[nodiscard]] virtual bool IsBOF();
  [[nodiscard]] virtual bool IsEOF();
  [[nodiscard]] virtual bool IsEmpty();
  [[nodiscard]] virtual bool Refresh();

  // Editing: announce a change, then commit it with Update().
  [[nodiscard]] virtual bool AddNew();
  [[nodiscard]] virtual bool Edit();
  virtual bool Delete();
  [[nodiscard]] virtual bool Update();

  // Field access on the record buffer.
  [[nodiscard]] virtual int32_t FindField(const char* fieldName);
  [[nodiscard]] virtual bool GetFieldValue(const char* fieldName, void* out);
  [[nodiscard]] virtual bool GetFieldValue(int32_t index, void* out);
  [[nodiscard]] virtual bool SetFieldValue(const char* fieldName, const void* in);
  [[nodiscard]] virtual bool SetFieldValue(int32_t index, const void* in);
  [[nodiscard]] virtual int32_t GetFieldType(int32_t index);
  [[nodiscard]] virtual int32_t GetFieldSize(int32_t index);
  virtual bool IsDeleted(int32_t record, bool undelete);
  [[nodiscard]] virtual int32_t GetDataSize();
  virtual void RebuildIndexes();
  [[nodiscard]] virtual bool AddField(const char* fieldName, int32_t type, int32_t size);
  [[nodiscard]] virtual bool AddIndex(const char* fieldName);
  virtual void ExchangeFields(bool toBuffer);

  // Tables are destroyed through this base class; the concrete classes add only plain members.
  virtual ~WDB_CTable();

  // Does the current record satisfy `term`? Deleted records never do unless includeDeleted.
  [[nodiscard]] bool MatchTerm(WDB_Query* term, bool includeDeleted);
  // Moves a bound member to (toBuffer) or from the record buffer by field name.
  bool BindField(const char* fieldName, void* member, bool toBuffer);

  // ---- Additions beyond the table's base layout ----

  // Replaces the record buffer with a zero-filled one of recordSize bytes. The record buffer is
  // always allocated with std::calloc or std::realloc and released with std::free (by this and by
  // the destructor). False when no memory is left or recordSize is not positive; the old buffer
  // is kept then.
  [[nodiscard]] bool AllocateRecordBuffer();
  // BindField for a member of `memberSize` bytes: moves the field only when its width equals the
  // member's size, so a definition read from a file can never make a copy overrun the member.
  // False, nothing copied, when the field is missing or its width differs.
  bool BindField(const char* fieldName, void* member, size_t memberSize, bool toBuffer);

  // What a scan does with each non-deleted record: `bytes` holds the record as stored
  // (recordSize bytes, valid only during the call; fields at their offsets). True stops the scan
  // on that record.
  using RecordVisitor = WDB_RecordStore::Visitor;
  // Visits the non-deleted records in record order, reading the file in large blocks, until the
  // visitor stops on one. On true the cursor, record buffer, bound members and editMode are as
  // MoveFirst(null, false) and MoveNext(null, false) up to that point would leave them (past the
  // last record when the visitor never stops). False when no memory was left for reading: nothing
  // visited, the cursor and the bound members unchanged.
  [[nodiscard]] bool ScanRecords(RecordVisitor& visitor);
  // As ScanRecords, but each record is handed over as a view of its fields where they lie, so a
  // scan that only reads some fields decodes no record (but the last one, for the cursor).
  [[nodiscard]] bool ScanFields(WDB_RecordStore::ViewVisitor& visitor);

  // Reads the table's records (recordCount of them at dataOffset of its file) into its store in
  // one sequential pass and builds the indexes from them. Records added after the file last
  // counted them are taken back: after the counted records, each slot that is not the margin's
  // fill, whose texts end within their fields and, for a table with an identifier field, whose
  // identifier is the one the next addition would have received, counts as a record (recordCount,
  // nextID and addedSinceWrite grow with each), up to the first slot that is not. Leaves the
  // cursor as a rebuild of the indexes does. False when the file could not be read whole or
  // memory ran out: the table then holds no records.
  [[nodiscard]] bool LoadRecords();
  // Record `record` as stored (recordSize bytes into `out`; zeros for one the table lacks).
  void ReadRecord(int32_t record, uint8_t* out);
  // Writes `bytes` as record `record` (one the table holds, or recordCount for an addition) into
  // the file, with one system write, and into the store. False, both unchanged, when the write
  // failed or no memory was left.
  [[nodiscard]] bool WriteRecord(int32_t record, const uint8_t* bytes);
  // After a rewrite has dropped the records that `dropped` marks: the store and the indexes
  // follow the new record numbers, and the cursor is left as a rebuild of the indexes leaves it.
  void Renumber(const std::vector<uint8_t>& dropped);
  // The margin a rewrite gives a table of `records` records: the declared margin, or a quarter
  // of the records once that is more.
  [[nodiscard]] int32_t GrownMargin(int32_t records) const;

 private:
  friend class WDB_Index;
  struct ResolvedTerm;

  // The read step: the record at `current` into the buffer (zeros past a short read), then the
  // bound members. resetEditMode: as every move does, MoveTo excepted. False without a buffer.
  bool ReadCurrent(bool resetEditMode);
  // Steps `current` by `step` (+1 or -1) over deleted records unless includeDeleted.
  void SkipDeleted(int step, bool includeDeleted);
  // The state a scan leaves: the cursor on the record it stopped at or past the last record,
  // the last record visited in the buffer and the bound members.
  void EndScan(int32_t stoppedAt, int32_t lastVisited);
  // The cursor past the last record and the last record in the buffer and the bound members, as
  // a rebuild of the indexes leaves them; nothing changes for a table without indexes or records.
  void LeaveCursorAsRebuilt();
  // The store knows the table's record layout (a table whose records were never loaded holds
  // none there).
  void DescribeStore();
  int64_t RecordOffset(int32_t record) const;
  // The field and value a term compares; false (resolved never matches) for a null term, a field
  // the table does not have, or a text term without a text.
  bool ResolveTerm(const WDB_Query* term, ResolvedTerm* resolved);
  // Every term of the list resolved, in order; nothing for a null list.
  void Resolve(VXList<WDB_Query*>* terms, std::vector<ResolvedTerm>* resolved);
  // The scan behind seeks without an index and MoveFirst with a query: the first record the
  // resolved term matches, or past the last record.
  bool ScanForMatch(const ResolvedTerm& term);
  WDB_Index* IndexOn(int32_t fieldIndex);
  void MarkModified();
  // A definition changed: marks the database modified, and changed when it is open.
  void MarkDefinitionChanged();
  // FindField for binding: ExchangeFields binds in field order, so the field after the one bound
  // last is tried first.
  int32_t FindBoundField(const char* fieldName);
  // Brings deletedCounts_ up to date with the deleted list, which stays the source of truth.
  void SyncDeleted();

  // How often each record number occurs in `deleted`, for constant-time tests; follows items
  // appended to the list, and is rebuilt when the list shrank or changed under it.
  std::unordered_map<int32_t, int32_t> deletedCounts_;
  int32_t deletedSynced_ = 0;  // items of `deleted` counted in deletedCounts_
  int32_t deletedFirst_ = 0;   // the first and last of them, to notice a list changed under it
  int32_t deletedLast_ = 0;
  int32_t bindHint_ = 0;  // the field FindBoundField tries first
  // For each field, the name text a binding last found it by (the class passes the same texts
  // every time) and the field's name then, so that the next binding by that text compares
  // nothing while the field keeps its name.
  struct BoundName {
    const char* text = nullptr;
    uint64_t name[2] = {};
  };
  std::vector<BoundName> boundNames_;
  void RememberBound(int32_t index, const char* fieldName);
  WDB_RecordStore records_;
  friend class WDB_RecordCacheAccess;
};
