// A process adding songs through the facade, as an import does, is killed at a random moment;
// the next process must find every song whose addition had returned, although most of them lay
// in a margin that the file's counts did not include yet.

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/ForkRun.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

constexpr char kLibraryFolder[] = "C:\\Lib\\";

void PointRegistryAtLibrary() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "LibraryPath", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(kLibraryFolder), sizeof(kLibraryFolder)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Adds songs until killed, writing the identifier of each stored one to `report` (one system
// write each, so a kill loses none that was reported).
int AddUntilKilled(int round, int report, int64_t killAfterMicroseconds) {
  itimerval timer{};
  timer.it_value.tv_sec = killAfterMicroseconds / 1000000;
  timer.it_value.tv_usec = killAfterMicroseconds % 1000000;
  std::signal(SIGALRM, SIG_DFL);  // the alarm ends the process at once
  CDBWexbridge database;
  MVRENG_CMervale engine;
  if (!engine.Initialize(&database)) return 2;
  if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) return 3;
  for (int n = 0; n < 1000000; n++) {
    TMVR_Song song;
    const std::string path =
        "C:\\Music\\round" + std::to_string(round) + "\\song" + std::to_string(n) + ".mp3";
    std::strncpy(song.FilePath, path.c_str(), sizeof(song.FilePath) - 1);
    std::strncpy(song.Title, ("Title " + std::to_string(n)).c_str(), sizeof(song.Title) - 1);
    const int32_t id = engine.AddSong(song, false);
    if (id < 0) return 4;
    if (write(report, &id, sizeof(id)) != sizeof(id)) return 5;
  }
  return 0;  // not killed
}

std::vector<int32_t> ReportedIDs(const std::filesystem::path& file) {
  std::vector<int32_t> ids(std::filesystem::file_size(file) / sizeof(int32_t));
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd >= 0) {
    (void)read(fd, ids.data(), ids.size() * sizeof(int32_t));
    close(fd);
  }
  return ids;
}

TEST(AdditionRecoveryTest, AKilledProcessLosesNoAdditionThatHadReturned) {
  ResetDrive('C');
  std::filesystem::create_directories(DriveFolder('C') / "Lib");
  PointRegistryAtLibrary();
  std::mt19937 random(7);
  const std::filesystem::path reportFile = Root() / "reported-ids";
  std::vector<int32_t> stored;
  int32_t found = 0;  // songs the library held after the last round
  int landed = 0;
  const int kRounds = 12;
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE(round);
    std::filesystem::remove(reportFile);
    const int report = open(reportFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(report, 0);
    const int64_t delay = 20000 + static_cast<int64_t>(random() % 400000);
    const platform::ChildOutcome outcome =
        platform::RunInChild([&] { return AddUntilKilled(round, report, delay); });
    close(report);
    ASSERT_TRUE(outcome.started);
    ASSERT_TRUE(outcome.exited ? outcome.exitCode == 0 : outcome.signal == SIGALRM)
        << outcome.exitCode;
    if (!outcome.exited) landed++;
    const std::vector<int32_t> reported = ReportedIDs(reportFile);
    stored.insert(stored.end(), reported.begin(), reported.end());

    CDBWexbridge database;
    ASSERT_TRUE(database.Open("C:\\Lib\\Wexbridge.wdb"));
    WDB_CTable* songs = database.FindTable("Songs");
    ASSERT_NE(songs, nullptr);
    // Every song stored in this round, and at most the one being written besides.
    const int32_t added = songs->recordCount - found;
    EXPECT_GE(added, static_cast<int32_t>(reported.size()));
    EXPECT_LE(added, static_cast<int32_t>(reported.size()) + 1);
    found = songs->recordCount;
    for (int32_t id : stored) ASSERT_TRUE(songs->SeekLong("SongID", id)) << "song " << id;
  }
  // The kills landed while the process was adding.
  EXPECT_GE(landed * 10, kRounds * 9);
}

}  // namespace
}  // namespace mervale_test
