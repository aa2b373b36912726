// Tests of the whole-file rewrite: its exact log, the disk-space check, where the new file goes,
// the log's rotation, and fault loops that fail or crash every file-system step in turn and
// check that a complete library file stays under its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_FileFormat.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

class RewriteTest : public DatabaseTest {};

// Two tables with 3 and 0 records, record 1 of the first deleted.
void PrepareTwoTables(TestDatabase& database) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}, {"Second", 2, false}}));
  ASSERT_TRUE(database.Open(kPath));
  TestTable* first = database.Table(0);
  for (const char* name : {"rec0", "rec1", "rec2"}) ASSERT_TRUE(first->AddRecord(name, 7));
  ASSERT_TRUE(first->MoveTo(1));
  ASSERT_TRUE(first->Delete() && first->Update());
}

TEST_F(RewriteTest, LogsEveryStepInOrderAndDropsDeletedRecords) {
  TestDatabase database;
  PrepareTwoTables(database);
  ASSERT_TRUE(database.Write(nullptr));

  // Blocks of 112 bytes at 40 and 152; First's data at 264 = 0x108, 40-byte records, margin 5;
  // Second's at 264 + 7 x 40 = 544 = 0x220.
  const std::string expected =
      "\n\nBegin write\n"
      "Sufficient disk space.\n"
      "New file opened.\n"
      "Writing table defs...\n"
      "   Succeeded writing table def First\n"
      "   Succeeded writing table def Second\n"
      "\nWriting table data\n"
      "   Name: First\n"
      "   Offset: 0x00000108\n"
      "   Records: 3\n"
      "      Record 0 - Read ok. Write ok.\n"
      "      Record 1 - Read ok. Write skipped.\n"
      "      Record 2 - Read ok. Write ok.\n"
      "   Write ok, creating margin...\n"
      "   Margin ok.\n\n"
      "   Name: Second\n"
      "   Offset: 0x00000220\n"
      "   Records: 0\n"
      "   Write ok, creating margin...\n"
      "   Margin ok.\n\n"
      "Rewrite table offset for First ok\n"
      "Rewrite table offset for Second ok\n"
      "Deleting file C:\\Lib\\Wexbridge.wdb\n"
      "Renaming 'C:\\Lib\\new.wdb' as 'C:\\Lib\\wexbridge.wdb'\n"
      "Write successful.\n\n";
  EXPECT_EQ(ReadText("wdb.log"), expected);

  TestTable* first = database.Table(0);
  EXPECT_EQ(first->recordCount, 2);
  EXPECT_EQ(first->deleted.count, 0);
  EXPECT_EQ(first->addedSinceWrite, 0);
  EXPECT_EQ(first->dataOffset, 0x108);
  EXPECT_EQ(database.Table(1)->dataOffset, 0x108 + 7 * 40);
  ASSERT_TRUE(first->MoveTo(1));
  EXPECT_STREQ(first->Name, "rec2");
  EXPECT_STREQ(database.path, "C:\\Lib\\wexbridge.wdb");
  EXPECT_TRUE(database.modified);
  EXPECT_EQ(database.Table(0)->file, database.file);

  const std::vector<uint8_t> bytes = ReadFileBytes(Host(database.path));
  EXPECT_EQ(Int32At(bytes, 60), 2);  // First's recordCount in the file
  EXPECT_EQ(Int32At(bytes, 64), 3);  // and its identifier counter
  EXPECT_EQ(bytes.size(), 264u + 7 * 40 + 2 * 40);
  // The rewrite replaced the file under its own name: nothing else is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DriveFolder('C') / "Lib")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Wexbridge.wdb"});
}

// Whichever records are deleted, the last one and all of them included, the rewrite leaves out
// exactly those: the new file holds the others in order, also when opened again.
TEST_F(RewriteTest, TheRewriteLeavesOutEachDeletedRecordTheLastIncluded) {
  const std::vector<std::vector<int32_t>> cases = {{0}, {2}, {4}, {3, 4}, {0, 1, 2, 3, 4}};
  for (const std::vector<int32_t>& deleted : cases) {
    ResetDrive('C');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
    std::vector<std::string> kept;
    {
      TestDatabase database;
      ASSERT_TRUE(database.Open(kPath));
      TestTable* table = database.Table(0);
      for (int32_t i = 0; i < 5; i++) {
        const std::string name = "rec" + std::to_string(i);
        ASSERT_TRUE(table->AddRecord(name.c_str(), i));
        if (std::find(deleted.begin(), deleted.end(), i) == deleted.end()) kept.push_back(name);
      }
      for (int32_t record : deleted) {
        ASSERT_TRUE(table->MoveTo(record) && table->Delete() && table->Update());
      }
      ASSERT_TRUE(database.Write(nullptr));
      ASSERT_TRUE(database.Close(nullptr));
    }
    TestDatabase reopened;
    ASSERT_TRUE(reopened.Open(kPath));
    TestTable* table = reopened.Table(0);
    std::vector<std::string> found;
    for (int32_t i = 0; i < table->recordCount; i++) {
      ASSERT_TRUE(table->MoveTo(i));
      found.push_back(table->Name);
    }
    EXPECT_EQ(found, kept) << "deleted first: " << deleted.front() << " of " << deleted.size();
  }
}

TEST_F(RewriteTest, EveryRewriteSinceOpenIsInTheLog) {
  TestDatabase database;
  PrepareTwoTables(database);
  ASSERT_TRUE(database.Write(nullptr));
  ASSERT_TRUE(database.Write(nullptr));
  const std::string log = ReadText("wdb.log");
  EXPECT_EQ(Occurrences(log, "\n\nBegin write\n"), 2);
  EXPECT_EQ(log.rfind("\n\nBegin write\n", 0), 0u);
  EXPECT_EQ(Occurrences(log, "Write successful.\n\n"), 2);
}

// Required: (data bytes + 102400) / 1024 units; available: free bytes / 1000 units; the space
// suffices when required < available. Tables without data need 100 units.
TEST_F(RewriteTest, DiskSpaceCheckBoundaryAndFallbacks) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"Empty", 0, false}}));
  const struct {
    int64_t freeBytes;
    bool exMissing, exFailing, plainFailing;
    bool sufficient;
  } cases[] = {
      {102400, false, false, false, true},   // 102 units
      {100999, false, false, false, false},  // 100 units: not less than 100
      {100000, false, false, false, false},
      {102400, true, false, false, true},  // the plain function stands in
      {102400, false, true, false, true},
      {100000, true, false, false, false},
      {102400, false, false, true, true},  // the plain one is not asked
      {102400, true, false, true, false},  // neither answers: nothing available
      {102400, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeBytes << " missing " << c.exMissing << " failing "
                                    << c.exFailing << " plain failing " << c.plainFailing);
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    platform::SetFixedFreeBytes(c.freeBytes);
    platform::SetDiskFreeSpaceExMissing(c.exMissing);
    platform::SetDiskFreeSpaceExFailing(c.exFailing);
    platform::SetDiskFreeSpaceFailing(c.plainFailing);
    const bool expected = c.sufficient;
    EXPECT_EQ(database.Write(nullptr), expected);
    const std::string log = ReadText("wdb.log");
    if (expected) {
      EXPECT_NE(log.find("Sufficient disk space.\n"), std::string::npos);
    } else {
      EXPECT_EQ(log, "\n\nBegin write\nInsufficient disk space!\n");
      EXPECT_FALSE(std::filesystem::exists(DriveFolder('C') / "Lib" / "new.wdb"));
    }
    platform::ResetDiskSpace();
    database.modified = false;
  }
}

// A path without a drive letter is checked on the volume of its own folder.
TEST_F(RewriteTest, PathWithoutDriveLetterIsCheckedOnItsFolder) {
  std::filesystem::create_directories("lib");
  ASSERT_TRUE(CreateTestFile("lib\\Wexbridge.wdb", {{"First", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open("lib\\Wexbridge.wdb"));
  ASSERT_TRUE(database.Table(0)->AddRecord("relative", 1));
  EXPECT_TRUE(database.Write(nullptr));
  EXPECT_STREQ(database.path, "lib\\wexbridge.wdb");
  EXPECT_NE(ReadText("wdb.log").find("Sufficient disk space.\n"), std::string::npos);
  EXPECT_TRUE(database.Close(nullptr));
  std::filesystem::remove_all("lib");
}

TEST_F(RewriteTest, TargetPathMovesTheDatabaseAndDeletesTheOldFileAfterwards) {
  TestDatabase database;
  PrepareTwoTables(database);
  std::filesystem::create_directories(DriveFolder('D') / "New");
  ASSERT_TRUE(database.Write("D:\\New\\x.wdb"));
  EXPECT_STREQ(database.path, "D:\\New\\wexbridge.wdb");
  EXPECT_TRUE(std::filesystem::exists(DriveFolder('D') / "New" / "wexbridge.wdb"));
  EXPECT_FALSE(std::filesystem::exists(DriveFolder('D') / "New" / "new.wdb"));
  EXPECT_FALSE(std::filesystem::exists(DriveFolder('C') / "Lib" / "Wexbridge.wdb"));
  const std::string log = ReadText("wdb.log");
  const size_t renaming = log.find("Renaming 'D:\\New\\new.wdb' as 'D:\\New\\wexbridge.wdb'\n");
  const size_t deleting = log.find("Deleting file C:\\Lib\\Wexbridge.wdb\n");
  ASSERT_NE(renaming, std::string::npos);
  ASSERT_NE(deleting, std::string::npos);
  EXPECT_LT(renaming, deleting);
  ASSERT_TRUE(database.Table(0)->MoveTo(1));
  EXPECT_STREQ(database.Table(0)->Name, "rec2");

  TestDatabase reader;
  ASSERT_TRUE(reader.Open("D:\\New\\wexbridge.wdb"));
  EXPECT_EQ(reader.Table(0)->recordCount, 2);
}

TEST_F(RewriteTest, OversizedLogMovesAsideAtTheStartOfARewrite) {
  TestDatabase database;
  PrepareTwoTables(database);
  const uintmax_t limit = 16u * 1024 * 1024;
  WriteAll("wdb.log.1", {'o', 'l', 'd'});
  { std::ofstream grown("wdb.log", std::ios::binary); }
  std::filesystem::resize_file("wdb.log", limit);
  ASSERT_TRUE(database.Write(nullptr));
  EXPECT_GT(std::filesystem::file_size("wdb.log"), limit);  // at the limit: kept and appended to
  EXPECT_EQ(ReadText("wdb.log.1"), "old");

  ASSERT_TRUE(database.Write(nullptr));
  EXPECT_GT(std::filesystem::file_size("wdb.log.1"), limit);
  EXPECT_EQ(ReadText("wdb.log").rfind("\n\nBegin write\n", 0), 0u);
  EXPECT_LT(std::filesystem::file_size("wdb.log"), 10000u);
}

class RewriteFaultTest : public RewriteTest, public testing::WithParamInterface<const char*> {
 protected:
  const char* Target() const { return GetParam(); }
  // Where the rewritten database ends up.
  std::filesystem::path NewPlace() const {
    return Target() == nullptr ? DriveFolder('C') / "Lib" / "Wexbridge.wdb"
                               : DriveFolder('D') / "New" / "wexbridge.wdb";
  }
  void Prepare(TestDatabase& database) {
    ResetDrive('C');
    ResetDrive('D');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    std::filesystem::create_directories(DriveFolder('D') / "New");
    PrepareTwoTables(database);
    ASSERT_TRUE(database.Table(1)->AddRecord("second", 1));
  }
  bool NoTemporaryFileLeft() const {
    return !std::filesystem::exists(DriveFolder('C') / "Lib" / "new.wdb") &&
           !std::filesystem::exists(DriveFolder('D') / "New" / "new.wdb");
  }
};

// Fails the 1st, 2nd, 3rd ... file-system step of a rewrite until one runs without reaching the
// fault. Invariant guarded: a failed rewrite leaves the old file byte for byte and the tables as
// they were, and the database can be rewritten afterwards.
TEST_P(RewriteFaultTest, FailingAnyStepKeepsOneCompleteLibrary) {
  std::vector<uint8_t> oldBytes;
  std::vector<uint8_t> newBytes;
  {
    TestDatabase reference;
    Prepare(reference);
    oldBytes = ReadFileBytes(Host(kPath));
    ASSERT_TRUE(reference.Write(Target()));
    newBytes = ReadFileBytes(NewPlace());
    reference.modified = false;
  }
  ASSERT_NE(oldBytes, newBytes);
  bool fired = true;
  for (int64_t step = 1; fired; step++) {
    SCOPED_TRACE(testing::Message() << "failing step " << step);
    TestDatabase database;
    Prepare(database);
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kFail, 0);
    const bool written = database.Write(Target());
    fired = platform::FaultFired();
    platform::ClearFaults();
    EXPECT_TRUE(NoTemporaryFileLeft());
    const bool oldInPlace =
        std::filesystem::exists(Host(kPath)) && ReadFileBytes(Host(kPath)) == oldBytes;
    if (oldInPlace && !written) {
      EXPECT_EQ(database.Table(0)->recordCount, 3);
      EXPECT_EQ(database.Table(0)->deleted.count, 1);
      EXPECT_EQ(database.Table(1)->recordCount, 1);
      EXPECT_EQ(database.Table(1)->addedSinceWrite, 1);
      EXPECT_STREQ(database.path, kPath);
      if (Target() != nullptr) {
        EXPECT_FALSE(std::filesystem::exists(NewPlace()));
      }
    } else {
      EXPECT_EQ(ReadFileBytes(NewPlace()), newBytes);
      EXPECT_EQ(database.Table(0)->recordCount, 2);
      EXPECT_EQ(database.Table(0)->deleted.count, 0);
      if (Target() != nullptr) {
        EXPECT_FALSE(std::filesystem::exists(Host(kPath)));
      }
    }
    ASSERT_TRUE(database.isOpen);
    ASSERT_TRUE(database.Table(0)->MoveTo(0));
    EXPECT_STREQ(database.Table(0)->Name, "rec0");
    // The database is whole either way: a second rewrite gives the expected file.
    ASSERT_TRUE(database.Write(Target()));
    EXPECT_EQ(ReadFileBytes(NewPlace()), newBytes);
    database.modified = false;
  }
}

// Ends the process at the 1st, 2nd, 3rd ... step of a rewrite, as a power cut would. Invariant
// guarded: at no moment is there no complete library file; the old one goes only once the new
// one is in place.
TEST_P(RewriteFaultTest, CrashAtAnyStepKeepsOneCompleteLibrary) {
  std::vector<uint8_t> oldBytes;
  std::vector<uint8_t> newBytes;
  int64_t steps = 0;
  {
    TestDatabase reference;
    Prepare(reference);
    oldBytes = ReadFileBytes(Host(kPath));
    platform::ClearFaults();
    ASSERT_TRUE(reference.Write(Target()));
    steps = platform::FaultStepsTaken();
    newBytes = ReadFileBytes(NewPlace());
    reference.modified = false;
  }
  ASSERT_GT(steps, 10);
  for (int64_t step = 1; step <= steps; step++) {
    SCOPED_TRACE(testing::Message() << "crashing at step " << step);
    EXPECT_EXIT(
        {
          TestDatabase database;
          Prepare(database);
          platform::ClearFaults();
          platform::SetFaultAt(step, platform::FaultAction::kCrash, 0);
          (void)database.Write(Target());
          std::_Exit(0);
        },
        testing::ExitedWithCode(86), "");
    const bool oldWhole =
        std::filesystem::exists(Host(kPath)) && ReadFileBytes(Host(kPath)) == oldBytes;
    const bool newWhole =
        std::filesystem::exists(NewPlace()) && ReadFileBytes(NewPlace()) == newBytes;
    EXPECT_TRUE(oldWhole || newWhole);
    if (Target() != nullptr && std::filesystem::exists(NewPlace())) {
      EXPECT_TRUE(newWhole);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SamePlaceAndMove, RewriteFaultTest,
                         testing::Values(static_cast<const char*>(nullptr), "D:\\New\\x.wdb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param == nullptr ? "SamePlace" : "Move");
                         });

// A small table beside a large one gets a margin of up to a 64th of the file (at most four
// times its records, or its declared margin when it holds fewer, beyond the declared margin), so
// that its additions seldom rewrite the whole file; the large table keeps a quarter of its
// records.
TEST_F(RewriteTest, ASmallTableBesideALargeOneGetsRoomByTheFile) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"Big", 4, false}, {"Small", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  for (int n = 0; n < 2000; n++) ASSERT_TRUE(database.Table(0)->AddRecord("big", n));
  for (int n = 0; n < 3; n++) ASSERT_TRUE(database.Table(1)->AddRecord("small", n));
  ASSERT_TRUE(database.Write(nullptr));
  EXPECT_EQ(database.Table(0)->margin, 2000 / 4);
  EXPECT_EQ(database.Table(1)->margin, 4 * 5 + 5);  // 3 records: as many as its 5; below 31
  for (int n = 0; n < 17; n++) ASSERT_TRUE(database.Table(1)->AddRecord("small", n));
  ASSERT_TRUE(database.Write(nullptr));
  EXPECT_EQ(database.Table(1)->margin, 2020 / 64);  // the share of the file, below 4 x 20 + 5
}

}  // namespace
}  // namespace mervale_test

namespace mervale_test {
namespace {

// A table class that declares a margin of 4, as the library's classes declare theirs.
class DeclaredTable : public TestTable {
 public:
  DeclaredTable() { declaredMargin = 4; }
};

class DeclaredDatabase : public WDB_CDatabase {
 public:
  WDB_CTable* CreateTableClass(int index) override {
    return index == 0 ? new DeclaredTable : nullptr;
  }
  TestTable* Items() { return static_cast<TestTable*>(tables.items[0]); }
};

// The margin of the first table as the file stores it.
int32_t StoredMargin(const char* path) {
  return Int32At(ReadFileBytes(Host(path)), wdb_file::kHeaderBytes + 28);
}

// A rewrite (here the one an addition that fills the margin starts, or a save) gives a table a
// quarter of its records as margin once that is more than the declared margin, so adding n records
// one by one writes a bounded multiple of the final file; a file read back keeps the rule (its
// stored margin is not taken as the declared one).
TEST_F(RewriteTest, TheMarginGrowsWithTheTableAndNeverRatchets) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"Items", 4, true}}));
  int64_t written = 0;
  {
    DeclaredDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    TestTable* items = database.Items();
    int64_t size = static_cast<int64_t>(ReadFileBytes(Host(kPath)).size());
    for (int n = 0; n < 2000; n++) {
      ASSERT_TRUE(items->AddRecord(("item " + std::to_string(n)).c_str(), n));
      if (items->addedSinceWrite != 0) continue;  // this addition rewrote the file
      const int32_t live = items->recordCount;
      EXPECT_EQ(items->margin, std::max(4, live / 4)) << live;
      EXPECT_EQ(StoredMargin(kPath), items->margin);
      size = static_cast<int64_t>(ReadFileBytes(Host(kPath)).size());
      written += size;
    }
    EXPECT_LE(written, 6 * size);
    ASSERT_TRUE(database.Write(nullptr) && database.Close(nullptr));
  }
  const int32_t margin = StoredMargin(kPath);
  EXPECT_EQ(margin, 2000 / 4);
  {
    // Reopened and rewritten with one more record: the margin follows the count, not itself.
    DeclaredDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(database.Items()->AddRecord("one more", 0));
    ASSERT_TRUE(database.Write(nullptr) && database.Close(nullptr));
    EXPECT_EQ(StoredMargin(kPath), 2001 / 4);
  }
  {
    // Most records deleted: the margin shrinks back to the declared one.
    DeclaredDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    TestTable* items = database.Items();
    for (int32_t record = 0; record < 1990; record++) {
      ASSERT_TRUE(items->MoveTo(record) && items->Delete() && items->Update());
    }
    ASSERT_TRUE(database.Close(nullptr));
    EXPECT_EQ(StoredMargin(kPath), 4);
  }
}

}  // namespace
}  // namespace mervale_test
