// Tests of record editing: identifiers, the announce-then-commit protocol, deletion marks, the
// margin and its rewrite (also when that rewrite fails), index upkeep on edits, and commits
// whose write fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

class EditingTest : public DatabaseTest {
 protected:
  // Opens a database of "Items" (margin `margin`, index on Name when asked) followed by a
  // table "Next" holding one record, whose data area follows the margin of "Items".
  void OpenItems(int32_t margin, bool indexName) {
    ASSERT_TRUE(CreateTestFile(kPath, {{"Items", margin, indexName}, {"Next", 2, false}}));
    {
      TestDatabase writer;
      ASSERT_TRUE(writer.Open(kPath));
      ASSERT_TRUE(writer.Table(1)->AddRecord("neighbour", 99));
      ASSERT_TRUE(writer.Write(nullptr));
    }
    ASSERT_TRUE(database_.Open(kPath));
    std::filesystem::remove("wdb.log");
  }
  TestTable* Items() { return database_.Table(0); }
  int Rewrites() { return Occurrences(ReadText("wdb.log"), "Begin write"); }

  TestDatabase database_;
};

TEST_F(EditingTest, IdentifiersComeFromTheCounterAndAreNeverReused) {
  OpenItems(10, false);
  ASSERT_TRUE(Items()->AddRecord("a", 0));
  EXPECT_EQ(Items()->ID, 0);
  ASSERT_TRUE(Items()->AddRecord("b", 0));
  EXPECT_EQ(Items()->ID, 1);
  EXPECT_EQ(Items()->current, 1);
  ASSERT_TRUE(Items()->MoveTo(1));
  ASSERT_TRUE(Items()->Delete() && Items()->Update());
  ASSERT_TRUE(database_.Write(nullptr));
  ASSERT_TRUE(Items()->AddRecord("c", 0));
  EXPECT_EQ(Items()->ID, 2);
  EXPECT_EQ(Items()->nextID, 3);
}

TEST_F(EditingTest, AddNewClearsTheMembersAndSetsOnlyTheIdentifier) {
  OpenItems(10, false);
  ASSERT_TRUE(Items()->AddRecord("first", 5));
  ASSERT_TRUE(Items()->AddNew());
  EXPECT_EQ(Items()->editMode, WDB_EDIT_ADD);
  EXPECT_EQ(Items()->ID, 1);
  EXPECT_STREQ(Items()->Name, "");
  EXPECT_EQ(Items()->Count, 0);

  // A table without an identifier field leaves every member zero.
  TestTable bare;
  ASSERT_TRUE(bare.DefineTable("Bare", 1) && bare.AddField("Count", WDB_TYPE_LONG, 0));
  bare.nextID = 7;
  bare.recordBuffer = static_cast<uint8_t*>(std::calloc(4, 1));
  bare.Count = 3;
  ASSERT_TRUE(bare.AddNew());
  EXPECT_EQ(bare.Count, 0);
}

TEST_F(EditingTest, EditDiscardsMemberChangesAndCommitsInPlace) {
  OpenItems(10, false);
  ASSERT_TRUE(Items()->AddRecord("stored", 1));
  Items()->Count = 42;
  ASSERT_TRUE(Items()->Edit());
  EXPECT_EQ(Items()->Count, 1);
  Items()->Count = 2;
  ASSERT_TRUE(Items()->Update());
  EXPECT_FALSE(Items()->Update());  // the change is committed once

  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  const std::vector<uint8_t> bytes = ReadFileBytes(Host(kPath));
  EXPECT_EQ(Int32At(bytes, Items()->dataOffset + 36), 2);
  EXPECT_EQ(Items()->recordCount, 1);
}

TEST_F(EditingTest, UpdateWithNothingPendingOrOffARecordIsRefused) {
  OpenItems(10, false);
  for (const char* name : {"a", "b"}) ASSERT_TRUE(Items()->AddRecord(name, 0));
  ASSERT_TRUE(Items()->MoveFirst(nullptr, false));
  EXPECT_FALSE(Items()->Update());
  Items()->current = -1;
  EXPECT_FALSE(Items()->Edit());
  ASSERT_TRUE(Items()->Delete());
  EXPECT_FALSE(Items()->Update());
  EXPECT_EQ(Items()->deleted.count, 0);
}

TEST_F(EditingTest, DeleteMarksTheRecordUntilTheRewriteDropsIt) {
  OpenItems(10, false);
  for (const char* name : {"r0", "r1", "r2", "r3", "r4"}) ASSERT_TRUE(Items()->AddRecord(name, 0));
  ASSERT_TRUE(Items()->MoveTo(2));
  ASSERT_TRUE(Items()->Delete());
  EXPECT_EQ(Items()->editMode, WDB_EDIT_DELETE);
  ASSERT_TRUE(Items()->Update());
  EXPECT_EQ(Items()->current, -1);
  EXPECT_EQ(Items()->recordCount, 5);
  EXPECT_TRUE(Items()->IsDeleted(2, false));
  ASSERT_TRUE(Items()->MoveTo(1));
  ASSERT_TRUE(Items()->MoveNext(nullptr, false));
  EXPECT_EQ(Items()->current, 3);
  ASSERT_TRUE(Items()->MoveTo(2));
  EXPECT_STREQ(Items()->Name, "r2");

  ASSERT_TRUE(database_.Write(nullptr));
  EXPECT_EQ(Items()->recordCount, 4);
  ASSERT_TRUE(Items()->MoveTo(2));
  EXPECT_STREQ(Items()->Name, "r3");
}

// A run of additions (a tree import) whose first margin fills is rewritten once, with room for
// what the rest of the run adds at its pace so far, and is left with the margin a table of its
// final size gets; without a run, the same additions rewrite the file each time a margin fills.
// The run's steps are counted once, when the rewrite first asks.
TEST_F(EditingTest, ARunOfAdditionsRewritesOnceWithRoomForTheRest) {
  OpenItems(50, false);
  int counted = 0;
  database_.BeginAdditions([&counted] {
    counted++;
    return 1000;
  });
  for (int i = 0; i < 1000; i++) {
    ASSERT_TRUE(Items()->AddRecord("x", i));
    database_.StepDone();
  }
  EXPECT_EQ(database_.ExpectedAdditions(*Items()), 0);  // no step left
  database_.EndAdditions();
  EXPECT_EQ(Rewrites(), 1);
  EXPECT_EQ(counted, 1);  // asked for by the rewrite, once
  EXPECT_EQ(Items()->margin - Items()->addedSinceWrite, Items()->GrownMargin(1000));
  ASSERT_TRUE(database_.Close(nullptr));
  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  EXPECT_EQ(reader.Table(0)->recordCount, 1000);
  reader.modified = false;
}

TEST_F(EditingTest, AdditionsOutsideARunRewriteEachTimeTheMarginFills) {
  OpenItems(50, false);
  for (int i = 0; i < 1000; i++) {
    ASSERT_TRUE(Items()->AddRecord("x", i));
    database_.StepDone();  // no run: counts nothing
  }
  EXPECT_EQ(database_.ExpectedAdditions(*Items()), 0);
  EXPECT_GT(Rewrites(), 5);
}

TEST_F(EditingTest, TheAdditionThatFillsTheMarginRewritesTheFile) {
  OpenItems(50, false);
  for (int i = 0; i < 49; i++) ASSERT_TRUE(Items()->AddRecord("x", i));
  EXPECT_EQ(Rewrites(), 0);
  EXPECT_EQ(Items()->addedSinceWrite, 49);
  ASSERT_TRUE(Items()->AddRecord("fiftieth", 49));
  EXPECT_EQ(Rewrites(), 1);
  EXPECT_EQ(Items()->addedSinceWrite, 0);
  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  EXPECT_EQ(reader.Table(0)->recordCount, 50);
  EXPECT_EQ(reader.Table(0)->margin, 50);
  reader.modified = false;
}

// Invariant guarded: an addition never writes past its table's margin, where the next table's
// records lie. A margin whose rewrite failed is rewritten by the next addition, or the addition
// is refused.
TEST_F(EditingTest, FullMarginWhoseRewriteFailedIsRetriedAndOtherwiseRefused) {
  OpenItems(2, false);
  platform::SetFixedFreeBytes(0);
  ASSERT_TRUE(Items()->AddRecord("one", 1));
  EXPECT_TRUE(Items()->AddRecord("two", 2));  // the failed rewrite does not change the result
  EXPECT_EQ(Items()->addedSinceWrite, 2);
  const std::vector<uint8_t> before = ReadFileBytes(Host(kPath));

  EXPECT_FALSE(Items()->AddRecord("three", 3));
  EXPECT_EQ(Items()->recordCount, 2);
  EXPECT_EQ(Items()->nextID, 2);
  EXPECT_EQ(ReadFileBytes(Host(kPath)), before);
  EXPECT_EQ(Rewrites(), 2);

  platform::ResetDiskSpace();
  EXPECT_TRUE(Items()->Update());  // the same pending addition, members kept through the retry
  EXPECT_EQ(Rewrites(), 3);
  EXPECT_EQ(Items()->addedSinceWrite, 1);
  ASSERT_TRUE(Items()->MoveTo(2));
  EXPECT_STREQ(Items()->Name, "three");
  EXPECT_EQ(Items()->Count, 3);
  EXPECT_EQ(Items()->ID, 2);
  ASSERT_TRUE(database_.Table(1)->MoveTo(0));
  EXPECT_STREQ(database_.Table(1)->Name, "neighbour");
}

TEST_F(EditingTest, CommittedEditsAndDeletionsKeepTheIndexesTrue) {
  OpenItems(10, true);
  for (const char* name : {"alpha", "beta", "alpha"}) ASSERT_TRUE(Items()->AddRecord(name, 0));
  ASSERT_TRUE(Items()->SeekString("Name", "alpha"));
  EXPECT_EQ(Items()->current, 0);
  ASSERT_TRUE(Items()->Edit());
  std::strcpy(Items()->Name, "gamma");
  ASSERT_TRUE(Items()->Update());

  EXPECT_TRUE(Items()->SeekString("Name", "GAMMA"));
  EXPECT_EQ(Items()->current, 0);
  ASSERT_TRUE(Items()->SeekString("Name", "alpha"));
  EXPECT_EQ(Items()->current, 2);
  ASSERT_TRUE(Items()->Delete() && Items()->Update());
  EXPECT_FALSE(Items()->SeekString("Name", "alpha"));
  EXPECT_TRUE(Items()->SeekString("Name", "beta"));
  EXPECT_EQ(Items()->indexes.items[0]->entries.count, 2);
}

// A commit whose write fails answers false and leaves count, identifiers, indexes and the
// deleted list as they were.
TEST_F(EditingTest, CommitWhoseWriteFailsChangesNothing) {
  OpenItems(10, true);
  for (const char* name : {"kept", "other"}) ASSERT_TRUE(Items()->AddRecord(name, 1));
  ASSERT_TRUE(Items()->MoveTo(1));
  ASSERT_TRUE(Items()->Delete() && Items()->Update());

  platform::SetDiskFullFrom(1);
  EXPECT_FALSE(Items()->AddRecord("lost", 2));
  EXPECT_EQ(Items()->recordCount, 2);
  EXPECT_EQ(Items()->nextID, 2);
  EXPECT_EQ(Items()->addedSinceWrite, 2);
  EXPECT_EQ(Items()->indexes.items[0]->entries.count, 1);
  EXPECT_EQ(Items()->deleted.count, 1);

  ASSERT_TRUE(Items()->SeekString("Name", "kept"));
  ASSERT_TRUE(Items()->Edit());
  std::strcpy(Items()->Name, "renamed");
  EXPECT_FALSE(Items()->Update());
  EXPECT_FALSE(Items()->SeekString("Name", "renamed"));
  EXPECT_TRUE(Items()->SeekString("Name", "kept"));
  platform::ClearFaults();
}

}  // namespace
}  // namespace mervale_test
