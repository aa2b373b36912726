#include "tools/UpdateRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "tests/support/TestEnvironment.h"

namespace {

// An update whose walk over the library's songs cannot run (here: an engine without a database,
// which answers as if its song table were missing) must say so, not report an empty library.
TEST(UpdateRunTest, AWalkThatCannotRunIsReportedNotTakenForNoSongs) {
  const std::vector<std::vector<std::string>> folderLists = {
      {}, {mervale_test::DriveFolder('C').string()}};
  for (const std::vector<std::string>& folders : folderLists) {
    MVRENG_CMervale engine;
    UpdateRequest request;
    request.folders = folders;
    request.progress = false;
    const UpdateSummary summary = RunUpdate(engine, request);
    EXPECT_TRUE(summary.songsUnread) << folders.size() << " folders";
    EXPECT_EQ(summary.unchanged, 0);
  }
}

}  // namespace
