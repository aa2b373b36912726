#include "app/UpdateRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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

namespace {

// Folders that overlap or repeat check each song once: a song whose file is gone is counted once
// and marked, never removed, whichever way the folders nest.
TEST(UpdateRunTest, OverlappingFoldersCheckEachSongOnce) {
  const fs::path base = mervale_test::Root() / "update-overlap";
  fs::remove_all(base);
  const fs::path music = base / "music", artist = music / "Ada Quartet",
                 album = artist / "Night Lines", gone = album / "01 Blue Hour.mp3";
  std::string out, err;
  ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "demo", music.string()}, &out, &err), 0) << err;
  const std::string bytes = mervale_test::ReadAll(gone);
  ASSERT_FALSE(bytes.empty());
  const std::vector<std::vector<fs::path>> cases = {
      {music, artist}, {artist, music}, {music, music}, {artist, album}, {album, music, album}};
  const fs::path here = fs::current_path();  // the session works in the library's folder
  int round = 0;
  for (const std::vector<fs::path>& folders : cases) {
    SCOPED_TRACE(round);
    const fs::path library = base / ("library" + std::to_string(round++));
    std::ofstream(gone, std::ios::binary) << bytes;
    ASSERT_EQ(
        platform::RunProgram({MERVALE_CLI, "--library", library.string(), "import", music.string()},
                             &out, &err),
        0)
        << err;
    fs::remove(gone);
    LibrarySession session;
    std::string error;
    ASSERT_TRUE(session.Open(library.string(), &error)) << error;
    UpdateRequest request;
    request.progress = false;
    request.importFlags = AllFormatsFlags();
    for (const fs::path& folder : folders) request.folders.push_back(folder.string());
    const UpdateSummary summary = RunUpdate(session.engine(), request);
    EXPECT_EQ(summary.gone.size(), 1u);
    EXPECT_EQ(summary.import.added, 0);
    EXPECT_TRUE(session.Close(&error)) << error;
    fs::current_path(here);
    for (const auto& [which, count] :
         {std::pair<const char*, const char*>{"--all", "12\n"}, {"--marked", "1\n"}}) {
      ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "--library", library.string(), "count", which},
                                     &out, &err),
                0)
          << err;
      EXPECT_EQ(out, count) << which;
    }
  }
}

}  // namespace
