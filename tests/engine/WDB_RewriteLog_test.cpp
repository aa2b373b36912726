// Tests of the rewrite's own log: every line arrives whole and in order across block boundaries,
// lines wait in memory only until a block is due, and a log that cannot be written is no part
// of the rewrite's result.

#include "engine/WDB_RewriteLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/WDB_CDatabase.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

class RewriteLogTest : public DatabaseTest {};

TEST_F(RewriteLogTest, EveryLineArrivesWholeAndInOrderWhenTheLogEnds) {
  // A few lines fit one block; the many lines of a large table fill several.
  for (int lines : {3, 20000}) {
    std::filesystem::remove("wdb.log");
    std::string expected;
    {
      RewriteLog log;
      for (int i = 0; i < lines; i++) {
        log.Line("      Record %d - Read ok. Write ok.\n", i);
        expected += "      Record " + std::to_string(i) + " - Read ok. Write ok.\n";
      }
    }
    EXPECT_EQ(ReadText("wdb.log"), expected) << lines;
  }
}

TEST_F(RewriteLogTest, ALineWaitsOnlyUntilTheNextLineAfterTheDelay) {
  RewriteLog log;
  log.Line("Begin write\n");
  EXPECT_EQ(ReadText("wdb.log"), "");  // no thread writes it: only a later line or the end
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  log.Line("Sufficient disk space.\n");
  EXPECT_EQ(ReadText("wdb.log"), "Begin write\nSufficient disk space.\n");
}

TEST_F(RewriteLogTest, ARewriteSucceedsWhenItsLogCannotBeWritten) {
  constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  std::filesystem::create_directories("wdb.log/in");  // a folder where the file should be
  ASSERT_TRUE(database.Table(0)->AddRecord("rec0", 7));
  EXPECT_TRUE(database.Write(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory("wdb.log"));
  std::filesystem::remove_all("wdb.log");
}

}  // namespace
}  // namespace mervale_test
