// Tests of WDB_CTable: building a definition, field access and binding, navigation over deleted
// records, seeks with and without an index, and table queries, on small record files; and the
// block-reading scans against one-record-at-a-time navigation on tables of several blocks.

#include "engine/WDB_CTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_RecordStore.h"

#include "tests/engine/TableFixture.h"

namespace {

using mervale_test::TableFile;

// Drives WDB_CTable on record files without a real database behind it. Tracks defines three fields
// and binds them to members; Fill writes tracks through a TableFile, attaches the file, then adds
// the deletions and rebuilds the indexes, in that order; the tests move, seek or query and compare
// the cursor, the members and the edit mode. SpyDatabase is used only where marks of modification
// are counted; the other tables have a null database. The final test replays random operations on
// both a table and LiteralCursor, a simple model of the same records, and requires both to agree
// after each compared step.
class SpyDatabase : public WDB_CDatabase {
 public:
  void SetModified(bool isModified) override {
    // Counting the calls lets a test tell "not called" from "called with the value it already
    // had".
    calls++;
    modified = isModified;
  }
  int calls = 0;
};

// A small table with bound members: "TrackID" (identifier), "Name" (text of 16), "Year".
class Tracks : public WDB_CTable {
 public:
  // The starting -1 shows that no record has been read yet; the random comparison at the end
  // relies on it.
  int32_t TrackID = -1;
  char Name[16] = {};
  int16_t Year = -1;

  // The fields take 4, 16 and 2 bytes, so a record has 22. The indexes are optional so that tests
  // can choose between a seek that scans the records and one that goes through an index.
  explicit Tracks(bool indexed = false) : WDB_CTable(nullptr) {
    EXPECT_TRUE(DefineTable("Tracks", 10));
    EXPECT_TRUE(AddField("TrackID", WDB_TYPE_ID, 0));
    EXPECT_TRUE(AddField("Name", WDB_TYPE_STRING, 16));
    EXPECT_TRUE(AddField("Year", WDB_TYPE_SHORT, 0));
    if (indexed) {
      EXPECT_TRUE(AddIndex("TrackID"));
      EXPECT_TRUE(AddIndex("Name"));
    }
  }
  void ExchangeFields(bool toBuffer) override {
    // Each binding copies one field: into the record buffer when toBuffer is true, into the member
    // otherwise. The names must match the defined fields exactly, and Name has the 16 bytes its
    // field has.
    BindField("TrackID", &TrackID, toBuffer);
    BindField("Name", Name, toBuffer);
    BindField("Year", &Year, toBuffer);
  }
};

struct Track {
  int32_t id;
  // Keep names to 15 characters: SetText cuts a longer one at 16 bytes and leaves no NUL, and the
  // tests read the bound member as a C string.
  const char* name;
  int16_t year;
};

// Writes the tracks as records 0, 1, ... and marks the given records deleted.
void Fill(TableFile& file, WDB_CTable& table, const std::vector<Track>& tracks,
          const std::vector<int32_t>& deleted = {}) {
  for (const Track& t : tracks) {
    // Clearing the buffer for each record keeps the tail of a longer previous name out of the next
    // one.
    file.Begin();
    file.Set("TrackID", t.id);
    file.SetText("Name", t.name);
    file.Set("Year", t.year);
    file.End();
  }
  // Attach sets the file, the data offset and the record count, so it has to come before the index
  // rebuild, which needs the records.
  file.Attach();
  // A record given twice is added twice; the test of undeleting depends on that.
  for (int32_t record : deleted) ASSERT_TRUE(table.deleted.Add(record));
  table.RebuildIndexes();
  // Puts the cursor before the first record, so that a test starts from the same place wherever
  // the rebuild left it.
  table.current = -1;
}

std::vector<Track> Numbered(int32_t count) {
  std::vector<Track> tracks;
  // The identifiers start at 100, so a check on TrackID cannot pass by mixing it up with a record
  // number: record 3 shows 103.
  for (int32_t i = 0; i < count; i++) tracks.push_back({100 + i, "t", static_cast<int16_t>(i)});
  return tracks;
}

TEST(TableDefinition, LaysFieldsOutInOrderWithoutPadding) {
  WDB_CTable table(nullptr);
  const int32_t types[] = {1, 7, 4, 5, 6, 3};
  for (int32_t i = 0; i < 6; i++) {
    // Every field is given the size 256, but only type 7 uses it; the other types bring their own
    // width.
    ASSERT_TRUE(table.AddField(("F" + std::to_string(i)).c_str(), types[i], 256));
  }
  const int32_t widths[] = {4, 256, 2, 4, 8, 1};
  // Each offset is the sum of the widths before it: 4, then 4 + 256 = 260, 262, 266 and 274. The
  // last byte makes the record 275 long.
  const int32_t offsets[] = {0, 4, 260, 262, 266, 274};
  for (int32_t i = 0; i < 6; i++) {
    EXPECT_EQ(table.fields.items[i]->index, i);
    EXPECT_EQ(table.GetFieldSize(i), widths[i]);
    EXPECT_EQ(table.fields.items[i]->offset, offsets[i]);
    EXPECT_EQ(table.GetFieldType(i), types[i]);
  }
  EXPECT_EQ(table.recordSize, 275);
  // Indexes on both sides of the valid range 0 to 5 answer 0.
  EXPECT_EQ(table.GetFieldType(-1), 0);
  EXPECT_EQ(table.GetFieldType(6), 0);
  EXPECT_EQ(table.GetFieldSize(6), 0);

  // The size 99 is ignored for this type, so the record grows by 4, from 275 to 279.
  ASSERT_TRUE(table.AddField("X", WDB_TYPE_LONG, 99));
  EXPECT_EQ(table.GetFieldSize(6), 4);
  ASSERT_TRUE(table.AddField("Bad", 0, 12));  // appended, but takes no room
  ASSERT_TRUE(table.AddField("Worse", 8, 12));
  // An unknown type is accepted with a true result and takes up a field index, so only the width
  // of 0 shows that the field holds nothing.
  EXPECT_EQ(table.GetFieldSize(7), 0);
  EXPECT_EQ(table.GetFieldSize(8), 0);
  EXPECT_EQ(table.recordSize, 279);
}

TEST(TableDefinition, RefusesNamesThatDoNotFitAndIndexesOnMissingFields) {
  WDB_CTable table(nullptr);
  // This name has 16 characters and is refused, while the one with 15 is accepted further down;
  // the same limit applies to field names.
  EXPECT_FALSE(table.DefineTable("SixteenCharsLong", 50));
  EXPECT_FALSE(table.DefineTable(nullptr, 50));
  EXPECT_FALSE(table.DefineTable("Negative", -1));
  // The refused calls, two of them with a margin of 50, left the margin the table was constructed
  // with.
  EXPECT_EQ(table.margin, 100);
  EXPECT_TRUE(table.DefineTable("FifteenCharLong", 50));
  EXPECT_STREQ(table.name, "FifteenCharLong");
  EXPECT_EQ(table.margin, 50);

  EXPECT_FALSE(table.AddField("SixteenCharsLong", WDB_TYPE_LONG, 0));
  EXPECT_FALSE(table.AddField(nullptr, WDB_TYPE_LONG, 0));
  EXPECT_FALSE(table.AddField("Text", WDB_TYPE_STRING, -1));
  EXPECT_EQ(table.fields.count, 0);

  ASSERT_TRUE(table.AddField("Title", WDB_TYPE_STRING, 32));
  // Field names are compared with case, so "title" does not name "Title" and no index is created
  // for it.
  EXPECT_FALSE(table.AddIndex("title"));
  EXPECT_FALSE(table.AddIndex("Missing"));
  EXPECT_EQ(table.indexes.count, 0);
  EXPECT_EQ(table.FindField("title"), -1);
  EXPECT_EQ(table.FindField("Title"), 0);
  EXPECT_EQ(table.FindField(nullptr), -1);
}

TEST(TableDefinition, ChangesMarkTheDatabaseModifiedAndRefusalsDoNot) {
  SpyDatabase database;
  WDB_CTable table(&database);
  ASSERT_TRUE(table.DefineTable("T", 10));
  ASSERT_TRUE(table.AddField("Count", WDB_TYPE_LONG, 0));
  ASSERT_TRUE(table.AddIndex("Count"));
  // One call each for defining the table, adding the field and adding the index.
  EXPECT_EQ(database.calls, 3);
  EXPECT_TRUE(database.modified);

  // Both the flag and the count are reset, so the checks below see only the calls that follow.
  database.modified = false;
  database.calls = 0;
  // Field values live in the record buffer, so it must exist before one is set or read. Allocating
  // it does not count as a change.
  ASSERT_TRUE(table.AllocateRecordBuffer());
  const int32_t value = 7;
  EXPECT_FALSE(table.SetFieldValue("Missing", &value));
  EXPECT_FALSE(table.AddIndex("Missing"));
  int32_t read = 0;
  EXPECT_TRUE(table.GetFieldValue("Count", &read));
  EXPECT_EQ(database.calls, 0);
  EXPECT_FALSE(database.modified);
  EXPECT_TRUE(table.SetFieldValue("Count", &value));
  EXPECT_TRUE(database.modified);
  // A field can be read by its index as well as by its name; both reach the same bytes.
  EXPECT_TRUE(table.GetFieldValue(0, &read));
  EXPECT_EQ(read, 7);
}

TEST(TableDefinition, DataSizeCountsRecordsAndMargin) {
  Tracks table;
  table.recordCount = 3;
  // The margin of 10 comes from the constructor of Tracks: 13 records of 22 bytes make 286.
  EXPECT_EQ(table.GetDataSize(), (3 + 10) * 22);
  // With the margin this gives exactly INT32_MAX records, so the count still fits in 32 bits but
  // its product with 22 does not.
  table.recordCount = INT32_MAX - 10;  // clamped, never a negative size
  EXPECT_EQ(table.GetDataSize(), INT32_MAX);
}

TEST(TableDefinition, AFieldAddedToATableWithABufferGrowsTheBuffer) {
  WDB_CTable table(nullptr);
  ASSERT_TRUE(table.AddField("A", WDB_TYPE_LONG, 0));
  ASSERT_TRUE(table.AllocateRecordBuffer());
  // The buffer was allocated for a record of 4 bytes and the record now has 68. Without growing,
  // the 64 bytes written at offset 4 would run past its end.
  ASSERT_TRUE(table.AddField("Text", WDB_TYPE_STRING, 64));
  char text[64];
  std::memset(text, 'x', sizeof(text));
  EXPECT_TRUE(table.SetFieldValue("Text", text));  // inside the buffer (sanitizer build)
}

TEST(FieldBinding, ASizedBindingMovesOnlyAFieldOfTheMembersWidth) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, {{5, "Five", 1999}});
  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  // The member has 8 bytes and the field 16. The binding must refuse before copying anything,
  // which the surviving "keep" shows.
  char small[8] = "keep";
  EXPECT_FALSE(table.BindField("Name", small, sizeof(small), false));
  EXPECT_STREQ(small, "keep");
  char exact[16] = {};
  EXPECT_TRUE(table.BindField("Name", exact, sizeof(exact), false));
  EXPECT_STREQ(exact, "Five");
  EXPECT_FALSE(table.BindField("Missing", exact, sizeof(exact), false));
  int16_t year = 0;
  EXPECT_TRUE(table.BindField("Year", &year, sizeof(year), false));
  EXPECT_EQ(year, 1999);
}

TEST(Navigation, ReadsTheRecordUnderTheCursorIntoTheBoundMembers) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, {{7, "Seven", 2001}, {8, "Eight", 2002}});
  ASSERT_TRUE(table.MoveTo(1));
  EXPECT_EQ(table.TrackID, 8);
  EXPECT_STREQ(table.Name, "Eight");
  EXPECT_EQ(table.Year, 2002);
  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  EXPECT_EQ(table.TrackID, 7);
  EXPECT_STREQ(table.Name, "Seven");
}

TEST(Navigation, MovesSkipDeletedRecordsUnlessTheyAreIncluded) {
  Tracks table;
  TableFile file(table);
  // Records 1, 2 and 4 are live. Hence the first one is 1, the one before 4 is 2, and the one
  // after 2 is 4 when deleted records are skipped but 3 when they are included.
  Fill(file, table, Numbered(5), {0, 3});
  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  EXPECT_EQ(table.current, 1);
  ASSERT_TRUE(table.MoveFirst(nullptr, true));
  EXPECT_EQ(table.current, 0);
  ASSERT_TRUE(table.MoveTo(4));
  ASSERT_TRUE(table.MovePrev(nullptr, false));
  EXPECT_EQ(table.current, 2);
  ASSERT_TRUE(table.MoveNext(nullptr, false));
  EXPECT_EQ(table.current, 4);
  ASSERT_TRUE(table.MoveTo(2));
  ASSERT_TRUE(table.MoveNext(nullptr, true));
  EXPECT_EQ(table.current, 3);
  EXPECT_EQ(table.TrackID, 103);  // a deleted record reads like any other
}

TEST(Navigation, MovesPastTheEndsStopThereAndComeBack) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(4), {3});
  ASSERT_TRUE(table.MoveLast(nullptr, false));
  EXPECT_EQ(table.current, 2);
  // The move steps over deleted record 3 and stops at 4, the record count, which is the position
  // for "past the end".
  EXPECT_FALSE(table.MoveNext(nullptr, false));
  EXPECT_EQ(table.current, 4);
  EXPECT_TRUE(table.IsEOF());
  // Repeating the move must not push the cursor on to 5; the single step back to record 2 that
  // follows depends on it.
  EXPECT_FALSE(table.MoveNext(nullptr, false));
  ASSERT_TRUE(table.MovePrev(nullptr, false));
  EXPECT_EQ(table.current, 2);

  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  EXPECT_FALSE(table.MovePrev(nullptr, false));
  // The position before the first record is -1, from which MoveNext reaches record 0 again.
  EXPECT_EQ(table.current, -1);
  EXPECT_TRUE(table.IsBOF());
  ASSERT_TRUE(table.MoveNext(nullptr, false));
  EXPECT_EQ(table.current, 0);
}

TEST(Navigation, MoveToOutsideTheRecordsChangesNothing) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(3));
  ASSERT_TRUE(table.MoveTo(1));
  // Set by hand to see which moves end a pending change: MoveTo leaves it alone, whether it
  // succeeds or not, and MoveFirst clears it.
  table.editMode = WDB_EDIT_EDIT;
  EXPECT_FALSE(table.MoveTo(3));
  EXPECT_FALSE(table.MoveTo(-1));
  EXPECT_EQ(table.current, 1);
  EXPECT_EQ(table.TrackID, 101);
  ASSERT_TRUE(table.MoveTo(2));
  EXPECT_EQ(table.editMode, WDB_EDIT_EDIT);  // MoveTo keeps a pending change
  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  EXPECT_EQ(table.editMode, WDB_EDIT_NONE);
}

TEST(Navigation, ATableWithoutRecordsRefusesEveryMove) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, {});
  // With no records the table is at its beginning and at its end at once, and refused moves leave
  // the cursor at -1 even when deleted records are included.
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.IsBOF());
  EXPECT_TRUE(table.IsEOF());
  EXPECT_FALSE(table.MoveFirst(nullptr, false));
  EXPECT_FALSE(table.MoveLast(nullptr, true));
  EXPECT_FALSE(table.MoveNext(nullptr, true));
  EXPECT_FALSE(table.MovePrev(nullptr, true));
  EXPECT_EQ(table.current, -1);
}

TEST(Navigation, ATableWhoseRecordsAreAllDeletedIsNotEmptyButHasNoFirstRecord) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(3), {0, 1, 2});
  // IsEmpty goes by the record count, not by live records. Callers that need a record must
  // therefore check the result of the move.
  EXPECT_FALSE(table.IsEmpty());
  EXPECT_FALSE(table.MoveFirst(nullptr, false));
  // The search forward runs over 0, 1 and 2 and ends at the count; the search backward ends at -1.
  EXPECT_EQ(table.current, 3);
  EXPECT_FALSE(table.MoveLast(nullptr, false));
  EXPECT_EQ(table.current, -1);
}

TEST(Navigation, ARecordPastTheEndOfTheFileReadsAsZeros) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(2));
  // The count becomes 10, but the file holds only 2 records and 3 of margin. Record 9 would start
  // at 40 + 9 * 22 = 238 and the file ends at 150, so neither old members nor the 0x01 margin
  // bytes may show.
  table.recordCount = 2 + TableFile::kMarginRecords + 5;  // the file ends before these
  ASSERT_TRUE(table.MoveTo(table.recordCount - 1));
  EXPECT_EQ(table.TrackID, 0);
  EXPECT_STREQ(table.Name, "");
  EXPECT_EQ(table.Year, 0);
}

TEST(Navigation, RefreshReadsTheRecordAgainAndEndsAPendingChange) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, {{1, "One", 1}});
  ASSERT_TRUE(table.MoveFirst(nullptr, false));
  // Only the member changes here, not the file, so reading the record again brings back 1.
  table.TrackID = 99;
  table.editMode = WDB_EDIT_EDIT;
  ASSERT_TRUE(table.Refresh());
  EXPECT_EQ(table.TrackID, 1);
  EXPECT_EQ(table.editMode, WDB_EDIT_NONE);
  table.current = -1;
  // The refresh on no record fails but still ends the pending change, so a false result does not
  // mean that nothing happened.
  table.editMode = WDB_EDIT_EDIT;
  EXPECT_FALSE(table.Refresh());  // on no record there is nothing to read
  EXPECT_EQ(table.editMode, WDB_EDIT_NONE);
}

TEST(Navigation, MovesWithATermStopOnlyOnMatchingRecords) {
  Tracks table;
  TableFile file(table);
  // "a" is the name of records 0, 2 and 3, of which 2 is deleted. The term is written "A", since
  // text is compared without regard to case.
  Fill(file, table, {{0, "a", 1}, {1, "b", 2}, {2, "a", 3}, {3, "a", 4}, {4, "b", 5}}, {2});
  std::unique_ptr<WDB_Query> isA(WDB_Query::Text("Name", opIs, "A"));
  ASSERT_TRUE(table.MoveFirst(isA.get(), true));  // never stops on a deleted record
  EXPECT_EQ(table.current, 0);
  ASSERT_TRUE(table.MoveNext(isA.get(), false));
  EXPECT_EQ(table.current, 3);
  EXPECT_FALSE(table.MoveNext(isA.get(), false));
  EXPECT_EQ(table.current, 5);
  ASSERT_TRUE(table.MoveFirst(isA.get(), false));
  // Unlike MoveFirst and MoveLast with a term, MoveNext and MovePrev do honour the request to
  // include deleted records.
  ASSERT_TRUE(table.MoveNext(isA.get(), true));  // visits the deleted record 2
  EXPECT_EQ(table.current, 2);
  ASSERT_TRUE(table.MoveLast(isA.get(), true));
  EXPECT_EQ(table.current, 3);
  ASSERT_TRUE(table.MovePrev(isA.get(), true));
  EXPECT_EQ(table.current, 2);
  ASSERT_TRUE(table.MovePrev(isA.get(), false));
  EXPECT_EQ(table.current, 0);

  std::unique_ptr<WDB_Query> isC(WDB_Query::Text("Name", opIs, "c"));
  // The scan reads every live record and matches none, so the cursor ends past the last one while
  // the members keep what was read last.
  EXPECT_FALSE(table.MoveFirst(isC.get(), false));
  EXPECT_EQ(table.current, 5);
  EXPECT_EQ(table.TrackID, 4);  // the last record read
  EXPECT_FALSE(table.MoveLast(isC.get(), false));
  EXPECT_EQ(table.current, -1);
}

TEST(Seeking, WithoutAnIndexFindsTheFirstLiveRecordInRecordOrder) {
  Tracks table;
  TableFile file(table);
  // Record 0 has the year 7 too but is deleted, so the seek must pass it; the names of records 1
  // and 2 differ only in case, and the earlier one wins.
  Fill(file, table, {{1, "x", 7}, {2, "Same", 7}, {3, "same", 7}, {4, "y", 8}}, {0});
  ASSERT_TRUE(table.SeekLong("Year", 7));
  EXPECT_EQ(table.current, 1);
  EXPECT_EQ(table.TrackID, 2);
  ASSERT_TRUE(table.SeekString("Name", "SAME"));
  EXPECT_EQ(table.current, 1);
  EXPECT_FALSE(table.SeekLong("Year", 9));
  EXPECT_EQ(table.current, 4);  // a failed scan leaves the cursor past the last record
  EXPECT_EQ(table.TrackID, 4);
}

TEST(Seeking, ThroughAnIndexFindsTextRegardlessOfCaseAndTellsAnagramsApart) {
  Tracks table(true);
  TableFile file(table);
  Fill(file, table, {{10, "ba", 1}, {11, "Rock", 2}, {12, "ab", 3}});
  // Both texts give the same index key, so the key alone cannot decide and the seek has to compare
  // the text. "ba" is stored first, so taking the first entry with that key would return record 0
  // for "AB".
  ASSERT_EQ(WDB_Index::StringKey("ab"), WDB_Index::StringKey("ba"));
  ASSERT_TRUE(table.SeekString("Name", "AB"));
  EXPECT_EQ(table.current, 2);
  EXPECT_EQ(table.TrackID, 12);
  ASSERT_TRUE(table.SeekString("Name", "ba"));
  EXPECT_EQ(table.current, 0);
  ASSERT_TRUE(table.SeekString("Name", "rOCK"));
  EXPECT_EQ(table.TrackID, 11);
  ASSERT_TRUE(table.SeekLong("TrackID", 12));
  EXPECT_EQ(table.current, 2);
}

TEST(Seeking, AFailedIndexedSeekPutsTheCursorBack) {
  Tracks table(true);
  TableFile file(table);
  Fill(file, table, {{10, "ab", 1}, {11, "cd", 2}});
  // Starting on a real record makes the restoring visible. A failed seek without an index behaves
  // differently: it leaves the cursor past the last record.
  ASSERT_TRUE(table.MoveTo(1));
  EXPECT_FALSE(table.SeekString("Name", "ba"));  // same key as "ab", different text
  EXPECT_EQ(table.current, 1);
  EXPECT_EQ(table.TrackID, 11);
  EXPECT_FALSE(table.SeekLong("TrackID", 99));
  EXPECT_EQ(table.current, 1);
  // The position before the first record is restored as well, although there is no record to read
  // there.
  table.current = -1;
  EXPECT_FALSE(table.SeekString("Name", "ba"));
  EXPECT_EQ(table.current, -1);
}

TEST(Seeking, AFieldTheTableDoesNotHaveIsNeverFound) {
  Tracks table(true);
  TableFile file(table);
  Fill(file, table, Numbered(2));
  // A scan that failed would leave the cursor at 2. Staying on record 1 shows that an unknown
  // field or a null text starts no scan.
  ASSERT_TRUE(table.MoveTo(1));
  EXPECT_FALSE(table.SeekLong("Missing", 0));
  EXPECT_FALSE(table.SeekString("Missing", "t"));
  EXPECT_FALSE(table.SeekString("Name", nullptr));
  EXPECT_EQ(table.current, 1);
}

class RunQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Deleted record 3 has the same name as record 0, so it would appear in the results of the
    // text terms if deletions were overlooked.
    Fill(file, table, {{0, "red fox", 1}, {1, "blue fox", 2}, {2, "red hen", 3}, {3, "red fox", 4}},
         {3});
  }
  std::vector<int32_t> Run(VXList<WDB_Query*>* orTerms, VXList<WDB_Query*>* andTerms) {
    VXList<int32_t> results;
    // A leftover value in the list would show up in each comparison if the query added to the list
    // instead of replacing it.
    EXPECT_TRUE(results.Add(42));  // emptied first
    EXPECT_TRUE(table.RunQuery(orTerms, andTerms, &results));
    return std::vector<int32_t>(results.items, results.items + results.count);
  }
  Tracks table;
  // Declared after the table because it takes the table's buffer and refers to it; members are
  // destroyed in reverse, so the file goes first and the table after it.
  TableFile file{table};
};

TEST_F(RunQueryTest, CollectsRecordsThatSatisfyOneOrTermAndEveryAndTerm) {
  std::unique_ptr<WDB_Query> red(WDB_Query::Text("Name", opContains, "red"));
  std::unique_ptr<WDB_Query> fox(WDB_Query::Text("Name", opContains, "fox"));
  std::unique_ptr<WDB_Query> early(WDB_Query::Number("Year", opLT, 3));
  VXList<WDB_Query*> either, both, none;
  ASSERT_TRUE(either.Add(red.get()));
  ASSERT_TRUE(either.Add(fox.get()));
  ASSERT_TRUE(both.Add(red.get()));
  ASSERT_TRUE(both.Add(early.get()));
  // "red" matches 0 and 2 and "fox" matches 0 and 1, so either gives all three live records.
  // Requiring "red" and a year below 3 leaves only 0, as record 2 has the year 3.
  EXPECT_EQ(Run(&either, nullptr), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Run(nullptr, &both), (std::vector<int32_t>{0}));
  EXPECT_EQ(Run(&either, &both), (std::vector<int32_t>{0}));
  EXPECT_EQ(Run(nullptr, nullptr), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Run(nullptr, &none), (std::vector<int32_t>{0, 1, 2}));
  // A null list of OR terms sets no condition, but an empty one cannot be satisfied by any record.
  // An empty list of AND terms, by contrast, accepts everything.
  EXPECT_EQ(Run(&none, nullptr), (std::vector<int32_t>{}));
}

TEST_F(RunQueryTest, LeavesTheCursorPastTheLastRecordShowingTheLastLiveOne) {
  ASSERT_TRUE(table.MoveTo(0));
  // Gives the query a pending change to end, which the last check looks for.
  table.editMode = WDB_EDIT_EDIT;
  EXPECT_EQ(Run(nullptr, nullptr).size(), 3u);
  EXPECT_EQ(table.current, 4);
  EXPECT_EQ(table.TrackID, 2);  // record 3 is deleted
  EXPECT_STREQ(table.Name, "red hen");
  EXPECT_EQ(table.editMode, WDB_EDIT_NONE);
}

TEST_F(RunQueryTest, ATableWhoseRecordsAreAllDeletedGivesNoResults) {
  // Record 3 was already deleted in SetUp, so these three complete the set.
  for (int32_t record : {0, 1, 2}) ASSERT_TRUE(table.deleted.Add(record));
  EXPECT_EQ(Run(nullptr, nullptr), (std::vector<int32_t>{}));
}

TEST_F(RunQueryTest, AVisitGetsEachMatchWithItsFieldsUntilItStops) {
  std::unique_ptr<WDB_Query> fox(WDB_Query::Text("Name", opContains, "fox"));
  VXList<WDB_Query*> terms;
  ASSERT_TRUE(terms.Add(fox.get()));
  class Names : public WDB_RecordStore::ViewVisitor {
   public:
    explicit Names(const WDB_Field& field, size_t stopAfter) : field_(field), stop_(stopAfter) {}
    bool Visit(int32_t record, const WDB_RecordView& view) override {
      size_t length = 0;
      const char* name = view.Text(field_, &length);
      // The length is passed on because the view reports the text's length separately; the string
      // is not built by looking for a NUL.
      seen.push_back(std::to_string(record) + " " + std::string(name, length));
      // Returning true stops the visit. The size is at least 1 after the push, so a limit of 0 is
      // never met and all matches are visited.
      return seen.size() == stop_;
    }
    std::vector<std::string> seen;

   private:
    const WDB_Field& field_;
    size_t stop_;
  };
  const WDB_Field& name = *table.fields.items[table.FindField("Name")];
  Names all(name, 0);
  ASSERT_TRUE(table.VisitQuery(&terms, nullptr, all));
  EXPECT_EQ(all.seen, (std::vector<std::string>{"0 red fox", "1 blue fox"}));  // 3 is deleted
  // A visit that runs through leaves the cursor at the record count, while the one stopped by its
  // visitor below stays on the record it stopped at, with the members loaded.
  EXPECT_EQ(table.current, 4);
  Names first(name, 1);
  ASSERT_TRUE(table.VisitQuery(&terms, nullptr, first));
  EXPECT_EQ(first.seen, (std::vector<std::string>{"0 red fox"}));
  EXPECT_EQ(table.current, 0);  // stopped there
  EXPECT_STREQ(table.Name, "red fox");
}

// A text term with links compares the text a record's number field names, where it names one,
// in place of the record's own text; each of several values for equality.
TEST_F(RunQueryTest, ALinkedTextStandsForTheRecordsOwn) {
  // The keys are matched against Year, not against record numbers: record 0 has the year 1 and
  // gets "Rock; Post-Rock". Record 1 leads to an empty text and record 2 to no entry, so both keep
  // their own names. The key 4 belongs only to the deleted record.
  auto names = std::make_shared<WDB_LinkedNames>(
      WDB_LinkedNames{{1, "Rock; Post-Rock"}, {2, ""}, {4, "never met"}});
  const struct {
    int32_t op;
    const char* text;
    const char* linkField;
    std::vector<int32_t> records;
  } cases[] = {
      {opContains, "post", "Year", {0}},
      {opContains, "fox", "Year", {1}},  // record 0's own "red fox" is not looked at
      {opIs, "post-rock", "Year", {0}},
      {opIs, "ROCK", "Year", {0}},
      {opIs, "red hen", "Year", {2}},  // 3 names nothing: its own text
      {opIsNot, "rock", "Year", {1, 2}},
      {opGT, "a", "Year", {}},
      {opContains, "fox", "Missing", {0, 1}},  // a field the table lacks links nothing
  };
  // "Rock; Post-Rock" counts as two values for equality, so "post-rock" and "ROCK" each find
  // record 0, and opIsNot with "rock" leaves it out.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.linkField);
    std::unique_ptr<WDB_Query> term(WDB_Query::Text("Name", c.op, c.text));
    ASSERT_TRUE(term->AddLink(c.linkField, names));
    VXList<WDB_Query*> terms;
    ASSERT_TRUE(terms.Add(term.get()));
    EXPECT_EQ(Run(nullptr, &terms), c.records);
  }
  std::unique_ptr<WDB_Query> term(WDB_Query::Text("Name", opIs, "x"));
  // This name has 17 characters, more than a field name can have. Both refused links must leave
  // the term without any link.
  EXPECT_FALSE(term->AddLink("AFieldNameTooLong", names));
  EXPECT_FALSE(term->AddLink("Year", nullptr));
  EXPECT_TRUE(term->links.empty());
}

// A text field whose bytes go on after a NUL: the text ends at the NUL, and a word found only
// after it is not in the text, whether the records are read from the store's copy or the file.
TEST(RunQueryText, AWordAfterTheTextsNulIsNotInIt) {
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "file");
    // This setting is static and outlives the table, so it is chosen before the table is built and
    // put back to true at the end of each round for the tests that follow.
    WDB_RecordStore::UseCopy(copy);
    Tracks table;
    TableFile file(table);
    const char* names[] = {"abc\0love", "lo\0love", "love\0xyz", "\0love"};
    for (const char* name : names) {
      file.Begin();
      // SetText would stop at the first NUL, so the bytes are copied directly. The length covers
      // both parts and the NUL between them: 3 + 4 + 1 = 8 for "abc\0love".
      std::memcpy(table.recordBuffer + table.fields.items[table.FindField("Name")]->offset, name,
                  std::strlen(name) + std::strlen(name + std::strlen(name) + 1) + 1);
      file.End();
    }
    file.Attach();
    // Record 1 holds "lo" followed by a hidden "love", so it matches "lo" and "o" but not "love".
    // Record 3 begins with a NUL, so its text is empty and it matches none of these words.
    struct Case {
      const char* value;
      std::vector<int32_t> records;
    } cases[] = {{"love", {2}}, {"abc", {0}}, {"lo", {1, 2}}, {"xyz", {}}, {"o", {1, 2}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      std::unique_ptr<WDB_Query> term(WDB_Query::Text("Name", opContains, c.value));
      VXList<WDB_Query*> terms;
      EXPECT_TRUE(terms.Add(term.get()));
      VXList<int32_t> results;
      EXPECT_TRUE(table.RunQuery(nullptr, &terms, &results));
      EXPECT_EQ(std::vector<int32_t>(results.items, results.items + results.count), c.records);
    }
    WDB_RecordStore::UseCopy(true);
  }
}

TEST(DeletedRecords, UndeletingTakesTheFirstOccurrenceOutOfTheList) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(5), {2, 4, 2});
  // With false the call only asks; with true it also takes one entry out and reports whether there
  // was one. The list goes from 2, 4, 2 to 4, 2 and then to 4, so record 2 is live only after the
  // second removal.
  EXPECT_TRUE(table.IsDeleted(2, false));
  EXPECT_TRUE(table.IsDeleted(2, true));
  ASSERT_EQ(table.deleted.count, 2);
  EXPECT_EQ(table.deleted.items[0], 4);
  EXPECT_EQ(table.deleted.items[1], 2);
  EXPECT_TRUE(table.IsDeleted(2, true));
  EXPECT_FALSE(table.IsDeleted(2, true));
  ASSERT_TRUE(table.MoveTo(1));
  ASSERT_TRUE(table.MoveNext(nullptr, false));
  EXPECT_EQ(table.current, 2);
}

TEST(DeletedRecords, TheListStaysTheSourceOfTruthWhenChangedDirectly) {
  Tracks table;
  TableFile file(table);
  Fill(file, table, Numbered(6), {1, 3});
  // The questions between the changes matter: each one gives the table a chance to remember the
  // list as it stands, and the later ones must not be answered from that memory.
  EXPECT_TRUE(table.IsDeleted(3, false));
  table.deleted.RemoveAll();
  EXPECT_FALSE(table.IsDeleted(3, false));
  ASSERT_TRUE(table.deleted.Add(4));
  ASSERT_TRUE(table.deleted.Add(3));
  EXPECT_TRUE(table.IsDeleted(4, false));
  EXPECT_FALSE(table.IsDeleted(1, false));
  table.deleted.RemoveAll();
  ASSERT_TRUE(table.deleted.Add(5));
  ASSERT_TRUE(table.deleted.Add(3));  // same count and last item as before
  EXPECT_TRUE(table.IsDeleted(5, false));
  EXPECT_FALSE(table.IsDeleted(4, false));
}

// One term of the navigation comparison: a text term on "Name" or a number term on "Year".
struct Term {
  bool isText;
  int32_t op;
  // Read for text terms only; a number term may leave it null.
  const char* text;
  int32_t number;
};

std::string Folded(const std::string& text) {
  std::string folded = text;
  // Folds ASCII letters only, by adding 32: 'A' (65) becomes 'a' (97).
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return folded;
}

// A table's cursor moved one record read at a time, as the navigation is defined: every step
// reads the record it lands on, so the members show the last record read.
class LiteralCursor {
 public:
  explicit LiteralCursor(std::vector<Track> records) : records_(std::move(records)) {}

  // A list with possible repeats, like the table's own, so that deleting a record twice takes two
  // undeletes here too.
  std::vector<int32_t> deleted;
  int32_t current = -1;
  int32_t shown = -1;  // the record the members show; -1 before the first read
  int32_t editMode = WDB_EDIT_NONE;

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  const Track& Record(int32_t record) const { return records_[static_cast<size_t>(record)]; }
  bool IsDeleted(int32_t record) const {
    return std::find(deleted.begin(), deleted.end(), record) != deleted.end();
  }
  bool Matches(const Term* term, bool includeDeleted) const {
    // Looks at the record under the cursor, so callers must first make sure that current lies
    // within the records; the loops below test the bound before calling.
    if (!includeDeleted && IsDeleted(current)) return false;
    const Track& record = Record(current);
    if (!term->isText) {
      const int32_t year = record.year;
      // Knows only the three operators that the random test draws for numbers; another one matches
      // nothing.
      switch (term->op) {
        case opIs:
          return year == term->number;
        case opLT:
          return year < term->number;
        case opGE:
          return year >= term->number;
        default:
          return false;
      }
    }
    const std::string name = Folded(record.name);
    const std::string value = Folded(term->text);
    if (term->op == opIs) return name == value;
    if (term->op == opIsNot) return name != value;
    size_t at = 0;  // opContains: every word of the value occurs in the name
    // Each word is looked for on its own, so "red fox" needs both words but not next to each
    // other. An empty value has no words, skips the loop and matches every name.
    while ((at = value.find_first_not_of(" \t\n", at)) != std::string::npos) {
      const size_t end = std::min(value.find_first_of(" \t\n", at), value.size());
      if (name.find(value.substr(at, end - at)) == std::string::npos) return false;
      at = end;
    }
    return true;
  }
  bool MoveFirst(const Term* term, bool includeDeleted) {
    if (Count() < 1) return false;
    if (term == nullptr) return Land(0, +1, includeDeleted);
    // The walk uses live records only, whatever includeDeleted says, so with a term this move
    // cannot stop on a deleted record. If there is no live record, current is already Count() and
    // the result is false.
    MoveFirst(nullptr, false);
    while (current < Count() && !Matches(term, includeDeleted)) MoveNext(nullptr, false);
    return current < Count();
  }
  bool MoveLast(const Term* term, bool includeDeleted) {
    if (Count() < 1) return false;
    if (term == nullptr) return Land(Count() - 1, -1, includeDeleted);
    // The mirror image of MoveFirst: the walk goes down over live records, and a search without a
    // match ends at -1.
    MoveLast(nullptr, false);
    while (current >= 0 && !Matches(term, includeDeleted)) MovePrev(nullptr, false);
    return current >= 0;
  }
  bool MoveNext(const Term* term, bool includeDeleted) { return Step(+1, term, includeDeleted); }
  bool MovePrev(const Term* term, bool includeDeleted) { return Step(-1, term, includeDeleted); }
  bool MoveTo(int32_t record) {
    if (record < 0 || record >= Count()) return false;
    // Leaves editMode alone, unlike Land, because the table's MoveTo keeps a pending change.
    current = shown = record;
    return true;
  }

 private:
  // Puts the cursor on `record`, steps over deleted records unless included, reads the record.
  bool Land(int32_t record, int step, bool includeDeleted) {
    current = record;
    while (!includeDeleted && current >= 0 && current < Count() && IsDeleted(current)) {
      current += step;
    }
    // Running off either end reads nothing, so the record shown and the edit mode stay as they
    // were; only the cursor has moved.
    if (current < 0 || current >= Count()) return false;
    shown = current;
    editMode = WDB_EDIT_NONE;
    return true;
  }
  bool Step(int step, const Term* term, bool includeDeleted) {
    // A cursor already past the end in the direction of travel stays put, while from -1 a step
    // forward is still allowed and lands on record 0.
    if (Count() < 1 || (step > 0 ? current >= Count() : current < 0)) return false;
    for (;;) {
      if (!Land(current + step, step, includeDeleted)) {
        if (current < 0) current = -1;
        return false;
      }
      // A record that does not match has still been read by Land, so the members follow the search
      // even when it fails in the end.
      if (term == nullptr || Matches(term, includeDeleted)) return true;
    }
  }

  std::vector<Track> records_;
};

std::unique_ptr<WDB_Query> MakeQuery(const Term& term) {
  // The query is created on the heap, and the returned pointer deletes it; a bare pointer handed
  // to the table must not be used after that.
  return std::unique_ptr<WDB_Query>(term.isText ? WDB_Query::Text("Name", term.op, term.text)
                                                : WDB_Query::Number("Year", term.op, term.number));
}

// Invariant: the moves, the unindexed seeks and the table query read the file in growing blocks
// and test deleted records through a cache, yet leave the result, the cursor, the members and
// the edit mode exactly where reading one record per step would. Random operations on tables
// from empty to several blocks long (the first block holds 744 of these 22-byte records).
TEST(Navigation, BlockScansEndWhereRecordByRecordMovesEnd) {
  // The names include pairs that differ in case or letter order, a name of two words and an empty
  // one, to exercise folding, word search and the empty value.
  const char* const names[] = {"a", "B", "ab", "Ba", "red fox", "Fox", ""};
  const int32_t textOps[] = {opContains, opIs, opIsNot};
  const int32_t numberOps[] = {opIs, opLT, opGE};
  // The fixed seed repeats the same operations on each run, so the round and step in a failure
  // message are enough to find it again.
  std::mt19937 random(20240612);
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    // Every fourth round has 1500 to 3499 records, at least twice what the first block holds; the
    // others have 0 to 11, which brings in empty tables and the ends of short ones.
    const int32_t count =
        static_cast<int32_t>(round % 4 == 0 ? 1500 + random() % 2000 : random() % 12);
    std::vector<Track> tracks;
    for (int32_t i = 0; i < count; i++) {
      // With seven names and six years, repeated values and matches are frequent, while the unique
      // identifier tells which record the members show.
      tracks.push_back({1000 + i, names[random() % 7], static_cast<int16_t>(random() % 6)});
    }
    Tracks table;
    TableFile file(table, "blocks.dat");
    Fill(file, table, tracks);
    LiteralCursor literal(tracks);
    for (int step = 0; step < 300; step++) {
      SCOPED_TRACE(step);
      Term drawn{random() % 2 == 0, 0, names[random() % 7], static_cast<int32_t>(random() % 6)};
      drawn.op = drawn.isText ? textOps[random() % 3] : numberOps[random() % 3];
      const std::unique_ptr<WDB_Query> query = MakeQuery(drawn);
      const bool withTerm = random() % 2 == 0;
      const bool includeDeleted = random() % 2 == 0;
      const Term* literalTerm = withTerm ? &drawn : nullptr;
      WDB_Query* tableTerm = withTerm ? query.get() : nullptr;
      // Both sides get the pending change together, so the comparison after the operation shows
      // whether the table ended it exactly when the model did.
      if (random() % 4 == 0) table.editMode = literal.editMode = WDB_EDIT_EDIT;
      // Gives -1 up to count, one step outside the records at each end: with 3 records, -1 to 3.
      // For an empty table it is 0, which is outside as well.
      const int32_t record = count > 0 ? static_cast<int32_t>(random() % (count + 2)) - 1 : 0;
      bool got = false;
      bool expected = false;
      switch (random() % 10) {
        case 0:
          got = table.MoveFirst(tableTerm, includeDeleted);
          expected = literal.MoveFirst(literalTerm, includeDeleted);
          break;
        case 1:
          got = table.MoveLast(tableTerm, includeDeleted);
          expected = literal.MoveLast(literalTerm, includeDeleted);
          break;
        case 2:
          got = table.MoveNext(tableTerm, includeDeleted);
          expected = literal.MoveNext(literalTerm, includeDeleted);
          break;
        case 3:
          got = table.MovePrev(tableTerm, includeDeleted);
          expected = literal.MovePrev(literalTerm, includeDeleted);
          break;
        case 4:
          got = table.MoveTo(record);
          expected = literal.MoveTo(record);
          break;
        case 5:  // delete
          // The continue goes on with the next step of the loop, passing over the comparison
          // below, for which nothing was moved. The record may already be deleted; it then gets a
          // second entry on both sides.
          if (record < 0 || record >= count) continue;
          ASSERT_TRUE(table.deleted.Add(record));
          literal.deleted.push_back(record);
          continue;
        case 6: {  // undelete
          const auto found = std::find(literal.deleted.begin(), literal.deleted.end(), record);
          // The record may also lie outside the table or not be deleted, and then both sides must
          // say no. The first occurrence is erased, as in the table's own list.
          ASSERT_EQ(table.IsDeleted(record, true), found != literal.deleted.end());
          if (found != literal.deleted.end()) literal.deleted.erase(found);
          continue;
        }
        case 7: {
          // This table has no indexes, so a seek should equal a MoveFirst with an equality term
          // over live records, including where a failed one leaves the cursor.
          const Term seek{false, opIs, nullptr, drawn.number};
          got = table.SeekLong("Year", drawn.number);
          expected = literal.MoveFirst(&seek, false);
          break;
        }
        case 8: {
          const Term seek{true, opIs, drawn.text, 0};
          got = table.SeekString("Name", drawn.text);
          expected = literal.MoveFirst(&seek, false);
          break;
        }
        default: {
          VXList<WDB_Query*> allOf;
          // Without a term the list stays empty, which asks for every live record.
          if (withTerm) {
            ASSERT_TRUE(allOf.Add(query.get()));
          }
          VXList<int32_t> results;
          got = table.RunQuery(nullptr, &allOf, &results);
          expected = true;
          std::vector<int32_t> matching;
          // The model visits every live record to the end, which leaves its cursor and shown
          // record where the query should leave the table's.
          if (literal.MoveFirst(nullptr, false)) {
            do {
              if (!withTerm || literal.Matches(&drawn, false)) matching.push_back(literal.current);
            } while (literal.MoveNext(nullptr, false));
          }
          ASSERT_EQ(std::vector<int32_t>(results.items, results.items + results.count), matching);
        }
      }
      ASSERT_EQ(got, expected);
      ASSERT_EQ(table.current, literal.current);
      ASSERT_EQ(table.editMode, literal.editMode);
      // Nothing has been read in this round yet, so the member must still have its starting value
      // and there is no record to compare with.
      if (literal.shown < 0) {
        ASSERT_EQ(table.TrackID, -1);
        continue;
      }
      // Compares with the last record read, not with the one at the cursor, since after a failed
      // move the cursor may be outside the records.
      const Track& shown = literal.Record(literal.shown);
      ASSERT_EQ(table.TrackID, shown.id);
      ASSERT_STREQ(table.Name, shown.name);
      ASSERT_EQ(table.Year, shown.year);
    }
  }
}

}  // namespace
