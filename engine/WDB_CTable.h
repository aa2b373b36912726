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

  // A table without a definition, of the database `owner` (null: Open sets it).
  explicit WDB_CTable(WDB_CDatabase* owner);
  WDB_CTable(const WDB_CTable&) = delete;
  WDB_CTable& operator=(const WDB_CTable&) = delete;

  // ---- Definition ----

  // On success, names the table (at most 15 characters), sets its margin and declared margin,
  // marks the database modified and returns true. On failure (no name, a name too long, a
  // negative margin) changes nothing and returns false.
  [[nodiscard]] virtual bool DefineTable(const char* tableName, int32_t tableMargin);
  // On success, replaces the definition with the block at the stream's position, loads the
  // table's records and indexes (LoadRecords), leaves the stream just after the block and
  // returns true. On failure (no stream, a short read, a block or data area the format's checks
  // refuse, records that could not be read, no memory) returns false; the table is then fit
  // only for deletion, which is what Open does with it.
  [[nodiscard]] virtual bool ReadDefinition(FILE* from);
  // On success, writes the definition block at the stream's position, sets addedSinceWrite to 0,
  // marks the database modified and returns true. On failure (no stream, a definition the
  // format cannot hold, a failed write) returns false with addedSinceWrite unchanged; part of
  // the block may have been written.
  [[nodiscard]] virtual bool WriteDefinition(FILE* to);

  // ---- Navigation ----
  // MoveFirst, MoveLast, MoveNext and MovePrev, on success, leave the cursor on a record, read
  // into the record buffer and the bound members, with editMode 0, and return true. On failure
  // they return false: on an empty table nothing changes; otherwise the cursor is left at -1
  // (backward) or recordCount (forward), or where it stood when no memory was left for the
  // record buffer. Deleted records are passed over unless includeDeleted. With a term (`query`
  // not null) a move stops only on a record the term matches (MatchTerm); MoveFirst and MoveLast
  // with a term never stop on a deleted record, whatever includeDeleted says.

  // The first record (the first matching `query`).
  [[nodiscard]] virtual bool MoveFirst(WDB_Query* query, bool includeDeleted);
  // The last record (the last matching `query`).
  [[nodiscard]] virtual bool MoveLast(WDB_Query* query, bool includeDeleted);
  // The next record after the cursor; from -1 the first.
  [[nodiscard]] virtual bool MoveNext(WDB_Query* query, bool includeDeleted);
  // The previous record before the cursor; from recordCount the last.
  [[nodiscard]] virtual bool MovePrev(WDB_Query* query, bool includeDeleted);
  // On success, puts the cursor on `record` (a deleted one too), reads it, leaves editMode as it
  // was and returns true. On failure (a number outside 0 to recordCount - 1, no memory for the
  // record buffer) leaves the cursor where it was and returns false.
  [[nodiscard]] virtual bool MoveTo(int32_t record);
  // On success, puts the cursor on the first record in record order, deleted ones passed over,
  // whose field `fieldName` equals the text `value` ignoring the case of A to Z, and returns
  // true. On failure returns false: without such a field or with a null value nothing changes;
  // when no record matches, a seek through an index puts the cursor back where it was and a
  // scan leaves it past the last record.
  [[nodiscard]] virtual bool SeekString(const char* fieldName, const char* value);
  // As SeekString, for a field whose value, as a signed 32-bit number, equals `value`.
  [[nodiscard]] virtual bool SeekLong(const char* fieldName, int32_t value);
  // On success, fills `results` with the numbers of the non-deleted records, in record order,
  // that satisfy at least one term of `orTerms` (null: no condition; empty: no record does) and
  // every term of `andTerms` (null or empty: no condition), leaves the cursor past the last
  // record and returns true. On failure (no results list, no memory) returns false; `results`
  // then holds at most part of the answer.
  [[nodiscard]] virtual bool RunQuery(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms,
                                      VXList<int32_t>* results);
  // On success, hands `visitor` each record RunQuery(orTerms, andTerms) would list, in record
  // order, as a view of its fields where they lie, as the scan tests it (so a caller reads what
  // it needs of a match in the same pass), until the visitor stops on one (true from Visit);
  // leaves the cursor as ScanFields does and returns true. On failure (no memory left for
  // reading) visits nothing, leaves the cursor and the bound members unchanged and returns false.
  [[nodiscard]] bool VisitQuery(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms,
                                WDB_RecordStore::ViewVisitor& visitor);
  // True when the cursor is before the first record or the table has no records.
  [[nodiscard]] virtual bool IsBOF();
  // True when the cursor is past the last record or the table has no records.
  [[nodiscard]] virtual bool IsEOF();
  // True when the table has no records; one whose records are all deleted is not empty.
  [[nodiscard]] virtual bool IsEmpty();
  // Sets editMode to 0. On success, reads the record under the cursor again into the buffer and
  // the bound members and returns true. On failure (the cursor on no record, no memory) returns
  // false.
  [[nodiscard]] virtual bool Refresh();

  // ---- Editing: announce a change, then commit it with Update() ----

  // On success, zero-fills the record buffer, gives its first identifier field nextID (marking
  // the database modified), shows that in the bound members, sets editMode to add and returns
  // true. On failure (no memory for the record buffer) changes nothing and returns false.
  [[nodiscard]] virtual bool AddNew();
  // On success, reads the record under the cursor again (member changes made before are lost),
  // sets editMode to edit and returns true. On failure (the cursor on no record, no record
  // buffer) changes nothing and returns false.
  [[nodiscard]] virtual bool Edit();
  // Sets editMode to delete: the following Update deletes the record under the cursor. Always
  // true.
  virtual bool Delete();
  // May rewrite the whole file: an addition that fills the table's margin does. Commits the
  // announced change and sets editMode to 0:
  // - add: writes the bound members into the margin's first free slot as the new record (one
  //   system write); the cursor is on it, the indexes hold it, nextID is one higher. When this
  //   addition uses the last free slot, the whole file is rewritten (WDB_CDatabase::Write(null));
  //   should that fail, the result stays true, and the next addition rewrites the whole file
  //   before it writes. After a rewrite record numbers have changed and the cursor of every
  //   indexed table is past its last record.
  // - edit: writes the bound members over the record under the cursor and re-indexes it.
  // - delete: puts the record under the cursor in the deleted list and takes it out of the
  //   indexes (the file keeps it until the next rewrite); the buffer is zeroed, the cursor -1.
  // An addition or an edit is durable when Update returns: synced in place, or, in a batch of
  // the database, when the batch ends (WDB_CDatabase::BeginBatch). A deletion waits for the
  // next rewrite (the close makes one).
  // On success marks the database modified and returns true. On failure returns false, the
  // change not made and editMode as it was: nothing announced, no file or record buffer, a
  // database open for reading only, the cursor on no record (edit, delete), a write that failed
  // (an edit puts the stored record back), no memory, or no free slot after the rewrite. A sync
  // that failed also answers false: the change is undone in memory and in the file, and the
  // next close rewrites the whole file from the tables.
  [[nodiscard]] virtual bool Update();

  // ---- Fields and the record buffer ----

  // The position of the field named exactly `fieldName`; -1 when there is none.
  [[nodiscard]] virtual int32_t FindField(const char* fieldName);
  // On success, copies the field's bytes (its width) from the record buffer into `out` and
  // returns true. On failure (no such field, a null `out`, no record buffer) copies nothing and
  // returns false.
  [[nodiscard]] virtual bool GetFieldValue(const char* fieldName, void* out);
  [[nodiscard]] virtual bool GetFieldValue(int32_t index, void* out);
  // On success, copies the field's width of bytes from `in` into the record buffer (committed
  // by the next Update), marks the database modified and returns true. On failure (no such
  // field, a null `in`, no record buffer) changes nothing and returns false.
  [[nodiscard]] virtual bool SetFieldValue(const char* fieldName, const void* in);
  [[nodiscard]] virtual bool SetFieldValue(int32_t index, const void* in);
  // The type code of the field at `index`; 0 when there is none.
  [[nodiscard]] virtual int32_t GetFieldType(int32_t index);
  // The width in bytes of the field at `index`; 0 when there is none.
  [[nodiscard]] virtual int32_t GetFieldSize(int32_t index);
  // True when `record` is in the deleted list; with `undelete` it is also taken out, so that
  // moves visit it again (a caller that only undeletes may ignore the answer). False otherwise.
  virtual bool IsDeleted(int32_t record, bool undelete);
  // The bytes of the table's data area, (recordCount + margin) x recordSize, at most INT32_MAX.
  [[nodiscard]] virtual int32_t GetDataSize();
  // Builds every index anew from the non-deleted records in one pass. Leaves the cursor past
  // the last record with the last record read in the buffer and the bound members (a table
  // without indexes or records stays as it was). A pass that finds no memory leaves the
  // indexes empty.
  virtual void RebuildIndexes();
  // On success, appends a field of `type` (its width that of the type, or `size` bytes for a
  // text) at the end of the record, grows an existing record buffer, marks the database
  // modified and returns true. On failure (no name, a name of 16 characters or more, a negative
  // text size, a record that would exceed INT32_MAX bytes, no memory) changes nothing and
  // returns false.
  [[nodiscard]] virtual bool AddField(const char* fieldName, int32_t type, int32_t size);
  // On success, declares an index on the field (empty until the next rebuild or load), marks
  // the database modified and returns true. On failure (no such field, no memory) changes
  // nothing and returns false.
  [[nodiscard]] virtual bool AddIndex(const char* fieldName);
  // The table class's members to (toBuffer) or from the record buffer, each by BindField. The
  // base class binds nothing.
  virtual void ExchangeFields(bool toBuffer);
  // A number that changes whenever the fields may have changed (DefineTable, AddField, AddIndex,
  // ReadDefinition), so that a class can remember what it learnt of a definition until then.
  [[nodiscard]] uint64_t DefinitionVersion() const { return definitionVersion_; }

  // Tables are destroyed through this base class; the concrete classes add only plain members.
  virtual ~WDB_CTable();

  // True when the current record satisfies `term`; a deleted record never does unless
  // includeDeleted. False also for a null term, a field the table lacks, or no record buffer.
  [[nodiscard]] bool MatchTerm(WDB_Query* term, bool includeDeleted);
  // Moves a bound member to (toBuffer) or from the record buffer by field name, as
  // SetFieldValue or GetFieldValue. False, nothing copied, when the table has no such field:
  // ExchangeFields rightly passes over that, so a field a file lacks leaves its member as it was.
  bool BindField(const char* fieldName, void* member, bool toBuffer);

  // ---- Additions beyond the table's base layout ----

  // Replaces the record buffer with a zero-filled one of recordSize bytes. The record buffer is
  // always allocated with std::calloc or std::realloc and released with std::free (by this and by
  // the destructor). On failure (no memory, recordSize not positive) the old buffer is kept and
  // it returns false.
  [[nodiscard]] bool AllocateRecordBuffer();
  // BindField for a member of `memberSize` bytes: moves the field only when its width equals the
  // member's size, so a definition read from a file can never make a copy overrun the member.
  // False, nothing copied, when the field is missing or its width differs.
  bool BindField(const char* fieldName, void* member, size_t memberSize, bool toBuffer);

  // What a scan does with each non-deleted record: `bytes` holds the record as stored
  // (recordSize bytes, valid only during the call; fields at their offsets). True stops the scan
  // on that record.
  using RecordVisitor = WDB_RecordStore::Visitor;
  // On success, visits the non-deleted records in record order, reading the file in large
  // blocks, until the visitor stops on one; leaves the cursor, record buffer, bound members and
  // editMode as MoveFirst(null, false) and MoveNext(null, false) up to that point would (past
  // the last record when the visitor never stops) and returns true. On failure (no memory left
  // for reading) visits nothing, leaves the cursor and the bound members unchanged and returns
  // false.
  [[nodiscard]] bool ScanRecords(RecordVisitor& visitor);
  // As ScanRecords, but each record is handed over as a view of its fields where they lie, so a
  // scan that only reads some fields decodes no record (but the last one, for the cursor).
  [[nodiscard]] bool ScanFields(WDB_RecordStore::ViewVisitor& visitor);

  // Reads the table's records (recordCount of them at dataOffset of its file) into its store in
  // one sequential pass and builds the indexes from them. Records added after the file last
  // counted them are taken back: after the counted records, each slot that is not the margin's
  // fill, whose texts end within their fields and, for a table with an identifier field, whose
  // identifier is the one the next addition would have received, counts as a record (recordCount,
  // nextID and addedSinceWrite grow with each), up to the first slot that is not. On success
  // leaves the cursor as a rebuild of the indexes does and returns true. On failure (the file
  // could not be read whole, no memory) the table holds no records and it returns false.
  [[nodiscard]] bool LoadRecords();
  // Record `record` as stored (recordSize bytes into `out`; zeros for one the table lacks).
  void ReadRecord(int32_t record, uint8_t* out);
  // On success, writes `bytes` as record `record` (one the table holds, or recordCount for an
  // addition) into the file, with one system write, and into the store, and returns true. On
  // failure (a failed write, no memory) leaves both unchanged and returns false.
  [[nodiscard]] bool WriteRecord(int32_t record, const uint8_t* bytes);
  // For an addition that could not be made durable: record `record`, the last one the store
  // holds, leaves the store, and its slot in the file gets the margin's fill again (should that
  // write fail too, the rewrite the failed commit asked for leaves the slot out).
  void UnwriteAddition(int32_t record);
  // After a rewrite has dropped the records that `dropped` marks: the store and the indexes
  // follow the new record numbers, and the cursor is left as a rebuild of the indexes leaves it.
  void Renumber(const std::vector<uint8_t>& dropped);
  // The margin a rewrite gives a table of `records` records in a file whose live records take
  // `fileBytes` in all: the declared margin, or a quarter of the records once that is more; a
  // small table beside large ones gets room for up to a 64th of the file (at most four times its
  // records, or its declared margin when it holds fewer, beyond the declared margin), since
  // filling its margin rewrites the whole file.
  [[nodiscard]] int32_t GrownMargin(int32_t records, int64_t fileBytes = 0) const;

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
  // A definition changed: a new DefinitionVersion(), the database marked modified, and changed
  // when it is open.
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
  uint64_t definitionVersion_ = 0;
  void RememberBound(int32_t index, const char* fieldName);
  WDB_RecordStore records_;
  friend class WDB_RecordCacheAccess;
};
