// Tests of the database object: opening and its refusals, finding tables, the directory of the
// path, closing (with and without a rewrite) and destruction.

#include "engine/WDB_CDatabase.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

// Takes a TestDatabase through opening, changing and closing against a file that CreateTestFile
// writes under a Windows-style path, with Host giving the place of that file on the machine
// running the test. Checks look at the state left in the object (isOpen, file, tables, modified,
// path) and, where storage matters, at what a second open reads back. The log wdb.log serves as a
// witness: a rewrite leaves one, and opening drops the old one, so its presence after a close
// tells whether that close rewrote the file.
constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

class CDatabaseTest : public DatabaseTest {};

TEST_F(CDatabaseTest, OpenRefusesNoPathAMissingFileAndAShortHeaderAndAlwaysDropsTheLog) {
  WriteAll(Host("C:\\Lib\\Short.wdb"), std::vector<uint8_t>(39, 0));
  const char* refused[] = {nullptr, "", "C:\\Lib\\Missing.wdb", "C:\\Lib\\Short.wdb"};
  for (const char* path : refused) {
    // The log is created again for each path, so its absence afterwards shows that this very call
    // removed it, although the path was refused.
    WriteAll("wdb.log", {'o', 'l', 'd'});
    TestDatabase database;
    EXPECT_FALSE(database.Open(path)) << (path ? path : "null");
    EXPECT_FALSE(database.isOpen);
    EXPECT_EQ(database.file, nullptr);
    EXPECT_FALSE(std::filesystem::exists("wdb.log"));
  }
}

TEST_F(CDatabaseTest, OpenOfAnOpenDatabaseReadsNothing) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  // The second path names no file, so a true result with the old path and table count shows that
  // the argument was not acted on.
  EXPECT_TRUE(database.Open("C:\\Lib\\Missing.wdb"));
  EXPECT_STREQ(database.path, kPath);
  EXPECT_EQ(database.tables.count, 1);
}

TEST_F(CDatabaseTest, OpenLoadsTablesInFileOrderOnTheirFirstRecord) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, true}, {"Second", 5, false}}));
  {
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    // Only the second table gets records, so the next open has to find its data behind a first
    // table that is empty.
    ASSERT_TRUE(database.Table(1)->AddRecord("one", 1));
    ASSERT_TRUE(database.Table(1)->AddRecord("two", 2));
    ASSERT_TRUE(database.Close(nullptr));
  }
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  ASSERT_EQ(database.tables.count, 2);
  EXPECT_STREQ(database.Table(0)->name, "First");
  EXPECT_STREQ(database.Table(1)->name, "Second");
  // "two" was added last, yet the cursor is on record 0 and the bound member shows "one": opening
  // also reads the first record into the members.
  EXPECT_EQ(database.Table(1)->current, 0);
  EXPECT_STREQ(database.Table(1)->Name, "one");
  EXPECT_EQ(database.Table(0)->database, &database);
  EXPECT_EQ(database.Table(0)->file, database.file);
  // Declaring the first table's index marked the database modified.
  EXPECT_TRUE(database.modified);
}

TEST_F(CDatabaseTest, OpenRefusesATablePositionWithoutAClass) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}, {"Second", 5, false}}));
  TestDatabase database;
  // With one class, position 0 can be served but position 1 cannot. The whole open fails and the
  // first table does not stay in the list; the same object then opens normally once classes covers
  // both positions.
  database.classes = 1;
  EXPECT_FALSE(database.Open(kPath));
  EXPECT_EQ(database.tables.count, 0);
  EXPECT_EQ(database.file, nullptr);
  database.classes = 2;
  EXPECT_TRUE(database.Open(kPath));
}

TEST_F(CDatabaseTest, FindTableIsExactAndCaseSensitive) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"Songs", 5, false}, {"Genres", 5, false}}));
  TestDatabase database;
  // Before opening there are no tables, and the lookup answers null.
  EXPECT_EQ(database.FindTable("Songs"), nullptr);
  ASSERT_TRUE(database.Open(kPath));
  EXPECT_EQ(database.FindTable("Genres"), database.tables.items[1]);
  EXPECT_EQ(database.FindTable("songs"), nullptr);
  EXPECT_EQ(database.FindTable("Song"), nullptr);
  EXPECT_EQ(database.FindTable(nullptr), nullptr);
}

TEST_F(CDatabaseTest, SetDirectoryKeepsTheFileName) {
  // The folder has 253 characters; with a backslash and the 13 of "Wexbridge.wdb" the path would
  // have 267. The last case expects the old path back whole, not a shortened new one.
  const std::string longFolder = "D:\\" + std::string(250, 'x');
  const struct {
    const char* path;
    const char* directory;
    const char* expected;
  } cases[] = {
      {"C:\\Lib\\Wexbridge.wdb", "D:\\Music", "D:\\Music\\Wexbridge.wdb"},
      {"C:\\Lib\\Wexbridge.wdb", "D:\\Music\\", "D:\\Music\\Wexbridge.wdb"},
      {"Wexbridge.wdb", "D:\\Music", "D:\\Music\\Wexbridge.wdb"},
      {"C:\\Lib\\Wexbridge.wdb", "", "Wexbridge.wdb"},
      {"C:\\Lib\\Wexbridge.wdb", longFolder.c_str(), "C:\\Lib\\Wexbridge.wdb"},
  };
  for (const auto& c : cases) {
    TestDatabase database;
    // The path is set by hand and nothing is opened, because SetDirectory is tested here as work
    // on the path text alone.
    std::strcpy(database.path, c.path);
    database.SetDirectory(c.directory);
    EXPECT_STREQ(database.path, c.expected) << c.path << " + " << c.directory;
  }
}

TEST_F(CDatabaseTest, CloseRewritesOnlyAModifiedDatabase) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  TestDatabase database;
  // Closing a database that is not open reports false; the last check of this test sees the same
  // after a successful close.
  EXPECT_FALSE(database.Close(nullptr));
  ASSERT_TRUE(database.Open(kPath));
  EXPECT_FALSE(database.modified);  // no index was declared
  EXPECT_TRUE(database.Close(nullptr));
  EXPECT_FALSE(std::filesystem::exists("wdb.log"));
  EXPECT_FALSE(database.isOpen);
  EXPECT_EQ(database.file, nullptr);
  EXPECT_EQ(database.tables.count, 0);
  EXPECT_STREQ(database.path, kPath);

  // An addition is committed in place: the close only writes its count.
  ASSERT_TRUE(database.Open(kPath));
  ASSERT_TRUE(database.Table(0)->AddRecord("kept", 1));
  EXPECT_TRUE(database.Close(nullptr));
  EXPECT_FALSE(std::filesystem::exists("wdb.log"));

  // A deletion only a rewrite can store.
  ASSERT_TRUE(database.Open(kPath));
  // Delete works on the record under the cursor, so the cursor is placed first.
  ASSERT_TRUE(database.Table(0)->MoveFirst(nullptr, false));
  ASSERT_TRUE(database.Table(0)->Delete() && database.Table(0)->Update());
  EXPECT_TRUE(database.Close(nullptr));
  // The open above dropped any earlier log, so this single entry belongs to the close just made.
  EXPECT_EQ(Occurrences(ReadText("wdb.log"), "Begin write"), 1);
  EXPECT_FALSE(database.Close(nullptr));
}

TEST_F(CDatabaseTest, CloseWhoseRewriteFailsLeavesTheDatabaseOpenAndUnchanged) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  ASSERT_TRUE(database.Table(0)->AddRecord("pending", 1));
  ASSERT_TRUE(database.Table(0)->AddRecord("gone", 2));
  // The addition left the cursor on "gone", so that record is deleted without a move. The pending
  // deletion is what makes the close need a rewrite.
  ASSERT_TRUE(database.Table(0)->Delete() && database.Table(0)->Update());
  const std::vector<uint8_t> before = ReadFileBytes(Host(kPath));
  // Reporting no free disk space makes the rewrite fail before the file's bytes change, which the
  // comparison with `before` confirms.
  platform::SetFixedFreeBytes(0);
  EXPECT_FALSE(database.Close(nullptr));
  EXPECT_TRUE(database.isOpen);
  EXPECT_TRUE(database.modified);
  // The deleted record still counts here, since a deletion leaves recordCount alone until a
  // rewrite; the reader below then finds 1.
  EXPECT_EQ(database.Table(0)->recordCount, 2);
  EXPECT_EQ(ReadFileBytes(Host(kPath)), before);
  // The disk space must be restored before the second close, which succeeds on the same object
  // because the failed one left it open and modified.
  platform::ResetDiskSpace();
  EXPECT_TRUE(database.Close(nullptr));
  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  EXPECT_EQ(reader.Table(0)->recordCount, 1);
}

TEST_F(CDatabaseTest, DestroyingAModifiedDatabaseWritesIt) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  {
    // There is no Close call: the end of this scope destroys the database, and the reader below
    // can find the record only if that stored it.
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(database.Table(0)->AddRecord("saved", 1));
  }
  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  EXPECT_EQ(reader.Table(0)->recordCount, 1);
  EXPECT_STREQ(reader.Table(0)->Name, "saved");
}

}  // namespace
}  // namespace mervale_test
