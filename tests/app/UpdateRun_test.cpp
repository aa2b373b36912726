#include "app/UpdateRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/ChildProcess.h"

#include "app/ImportRun.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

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

namespace {

// An update asked to stop (as Ctrl-C asks it) checks no further song, imports nothing and is
// reported as stopped (exit 130); one left alone checks every song.
TEST(UpdateRunTest, AStopAskedForEndsTheCheckOfTheSongs) {
  const fs::path base = mervale_test::Root() / "update-stop";
  fs::remove_all(base);
  const fs::path music = base / "music", library = base / "library";
  std::string out, err;
  ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "demo", music.string()}, &out, &err), 0) << err;
  ASSERT_EQ(platform::RunProgram(
                {MERVALE_CLI, "--library", library.string(), "import", music.string()}, &out, &err),
            0)
      << err;
  const fs::path here = fs::current_path();  // the session works in the library's folder
  for (bool stopped : {true, false}) {
    LibrarySession session;
    std::string error;
    ASSERT_TRUE(session.Open(library.string(), &error)) << error;
    std::atomic<bool> stop{stopped};
    UpdateRequest request;
    request.progress = false;
    request.importFlags = AllFormatsFlags();
    request.stop = &stop;
    const UpdateSummary summary = RunUpdate(session.engine(), request);
    EXPECT_EQ(summary.unchanged, stopped ? 0 : 12) << stopped;
    EXPECT_EQ(summary.import.stopped, stopped);
    EXPECT_EQ(summary.import.folders, stopped ? 0 : 4);
    Reply reply;
    EXPECT_EQ(ReportUpdate(summary, request, session.folder(), reply), stopped ? 130 : 0);
    EXPECT_TRUE(session.Close(&error)) << error;
  }
  fs::current_path(here);
}

}  // namespace
