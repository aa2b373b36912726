// Crash points of saving: a child process replays a session of changes on a saved library and
// is stopped dead at its k-th file-system step, for every k the session reaches; the parent then
// opens the library as the next process would. Guards the database's first invariant: the file
// under the database's name is always a complete database, the last one saved or the new one.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/ForkRun.h"
#include "schema/CDBWexbridge.h"

#include "tests/reliability/LibraryChanges.h"
#include "tests/reliability/LibraryImage.h"
#include "tests/reliability/ScratchDrive.h"

namespace mervale_test {
namespace {

constexpr int kCrashExit = 86;     // the fault seam's exit code at a crash
constexpr int kRefusedExit = 3;    // a change was refused before the crash point
constexpr int kUnreachedExit = 0;  // the session ended before the crash point
constexpr int kMaxReports = 10;    // failures described in full

// Replays `session` in a child that ends at its `step`-th file-system step.
platform::ChildOutcome CrashAt(const std::vector<Change>& session, int64_t step) {
  return platform::RunInChild([&session, step] {
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kCrash, 0);
    WatchedDatabase database;
    LibraryChanges changes(database, nullptr);
    for (const Change& change : session) {
      if (!change.run(changes)) return kRefusedExit;
    }
    return kUnreachedExit;
  });
}

// `before` with the records that the change to `after` added: an addition is durable in the
// margin as soon as it is written, while the rewrite it may start (dropping deleted records)
// takes effect only once it is complete.
LibraryImage WithAdditions(const LibraryImage& before, const LibraryImage& after) {
  LibraryImage added = before;
  for (size_t t = 0; t < added.size() && t < after.size(); t++) {
    for (const std::string& record : after[t].records) {
      if (RecordID(record) >= before[t].nextID) added[t].records.push_back(record);
    }
    added[t].nextID = after[t].nextID;
  }
  return added;
}

// What the next process finds: empty when the library opens, holds `before`, `after`, or
// `before` with the change's additions, and still holds it after that process has opened, saved
// and closed it; the fault otherwise.
std::string CheckLibrary(const LibraryImage& before, const LibraryImage& after) {
  LibraryImage found;
  std::string why;
  if (!ReadImage(LibraryHostPath(), &found, &why)) return "the file is " + why;
  if (found != before && found != after && found != WithAdditions(before, after)) {
    return "the file holds neither state: " + Difference(found, after) + " / " +
           Difference(found, before);
  }
  CDBWexbridge next;
  if (!next.Open(kLibraryPath)) return "the library does not open";
  if (!next.Write(nullptr) || !next.Close(nullptr)) return "the library cannot be saved again";
  LibraryImage saved;
  if (!ReadImage(LibraryHostPath(), &saved, &why)) return "after saving again the file is " + why;
  if (saved != found) return "saving again changed it: " + Difference(saved, found);
  return "";
}

TEST(SaveCrashTest, EveryCrashPointLeavesTheLastSavedLibraryOrTheNewOne) {
  ScratchDrive drive;
  const std::vector<Change> session = SavingSession();
  SessionRecord record;
  std::string why;
  ASSERT_TRUE(RecordSession(session, &record, &why)) << why;
  const int64_t steps = record.stepsAfter.back();

  int tried = 0;
  int lost = 0;
  int withLeftover = 0;
  for (int64_t k = 1; k <= steps; k++) {
    RestoreSavedLibrary();
    const platform::ChildOutcome outcome = CrashAt(session, k);
    ASSERT_TRUE(outcome.started);
    ASSERT_TRUE(outcome.exited && outcome.exitCode == kCrashExit)
        << "step " << k << ": the child ended with " << outcome.exitCode << " / signal "
        << outcome.signal;
    tried++;
    // Changes that had ended before step k are in `done`; the one running may have ended too.
    size_t done = 0;
    while (done < record.stepsAfter.size() && record.stepsAfter[done] < k) done++;
    if (std::filesystem::exists(LibraryFolderHostPath() / "new.wdb")) withLeftover++;
    const std::string fault = CheckLibrary(record.states[done], record.states[done + 1]);
    if (fault.empty()) continue;
    lost++;
    if (lost <= kMaxReports) {
      ADD_FAILURE() << "crash at step " << k << " during \"" << session[done].what
                    << "\": " << fault;
    }
  }
  // The step after the last one is never reached: the loop tried every step there is.
  RestoreSavedLibrary();
  const platform::ChildOutcome beyond = CrashAt(session, steps + 1);
  EXPECT_TRUE(beyond.exited && beyond.exitCode == kUnreachedExit);

  std::printf("Crash points tried: %d, libraries lost: %d (%d with \"new.wdb\" left behind)\n",
              tried, lost, withLeftover);
  RecordProperty("crash_points", tried);
  RecordProperty("libraries_lost", lost);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(withLeftover, 0);
}

}  // namespace
}  // namespace mervale_test
