// Failing file-system calls during saving: the session of changes is replayed once per step with
// that step failing (no space left, permission denied, an I/O error that leaves a short write),
// and once per step with the disk full from that step on. Every answer is checked against the
// file: a rewrite that answers true has put every change reported so far into the file, one that
// answers false has left the file as it was, and once the fault is gone a save succeeds and the
// file holds every change that reported success.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/FaultInjection.h"

#include "tests/reliability/LibraryChanges.h"
#include "tests/reliability/LibraryImage.h"
#include "tests/reliability/ScratchDrive.h"

namespace mervale_test {
namespace {

constexpr int kMaxReports = 10;

struct Tally {
  int injected = 0;          // runs in which the fault hit a step
  int falseSuccesses = 0;    // success reported, data not in the file
  int damagedFiles = 0;      // failure reported, the file changed all the same
  int stuck = 0;             // no save succeeded once the fault was gone
  int placedNotDurable = 0;  // a rewrite answered false with the new file already in place
  int reports = 0;
};

// One fault: the `step`-th counted step fails with `error`, or (error 0) the disk is full from
// that step on.
struct Fault {
  int64_t step;
  int error;
  std::string label;
};

// Replays the session with `fault` armed, then clears it, saves and closes, and checks the file
// against every answer the engine gave.
void RunWithFault(const std::vector<Change>& session, const LibraryImage& saved, const Fault& fault,
                  Tally* tally) {
  RestoreSavedLibrary();
  platform::ClearFaults();
  ExpectedLibrary expected;
  expected.memory = saved;
  expected.disk = saved;
  std::vector<std::string> problems;
  {
    WatchedDatabase database;
    LibraryChanges changes(database, &expected);
    if (fault.error == 0) {
      platform::SetDiskFullFrom(fault.step);
    } else {
      platform::SetFaultAt(fault.step, platform::FaultAction::kFail, fault.error);
    }
    bool closed = false;
    for (const Change& change : session) closed = change.run(changes);
    const bool hit =
        fault.error == 0 ? platform::FaultStepsTaken() >= fault.step : platform::FaultFired();
    platform::ClearFaults();
    if (hit) tally->injected++;
    // The session's close (or its open) may have failed; with the fault gone the library must
    // open and save.
    if (!closed && !((database.isOpen || changes.Open()) && changes.Save() && changes.Close())) {
      tally->stuck++;
      problems.push_back("no save succeeded once the fault was gone");
    }
  }
  LibraryImage found;
  std::string why;
  if (!ReadImage(LibraryHostPath(), &found, &why) || found != expected.memory) {
    expected.falseSuccesses++;
    expected.findings.push_back("the final file " +
                                (why.empty() ? Difference(found, expected.memory) : why));
  }
  tally->falseSuccesses += expected.falseSuccesses;
  tally->damagedFiles += expected.damagedFiles;
  tally->placedNotDurable += expected.placedNotDurable;
  problems.insert(problems.end(), expected.findings.begin(), expected.findings.end());
  for (const std::string& problem : problems) {
    if (++tally->reports <= kMaxReports) ADD_FAILURE() << fault.label << ": " << problem;
  }
}

TEST(SaveFaultsTest, NoFailingCallIsReportedAsSuccessAndASaveSucceedsAfterwards) {
  ScratchDrive drive;
  const std::vector<Change> session = SavingSession();
  SessionRecord record;
  std::string why;
  ASSERT_TRUE(RecordSession(session, &record, &why)) << why;
  const int64_t steps = record.stepsAfter.back();
  const LibraryImage& saved = record.states.front();

  Tally tally;
  const struct {
    int error;
    const char* name;
  } kErrors[] = {{ENOSPC, "no space"}, {EACCES, "permission denied"}, {EIO, "short write"}};
  std::vector<Fault> faults;
  for (const auto& error : kErrors) {
    for (int64_t k = 1; k <= steps; k++) {
      faults.push_back({k, error.error, std::string(error.name) + " at step " + std::to_string(k)});
    }
  }
  for (int64_t k = 1; k <= steps; k++) {
    faults.push_back({k, 0, "disk full from step " + std::to_string(k)});
  }
  for (const Fault& fault : faults) RunWithFault(session, saved, fault, &tally);

  std::printf(
      "Faults injected: %d (%d hit a step), false successes: %d, files changed by a failed "
      "rewrite: %d, runs without a later save: %d, new file in place but not made durable: %d\n",
      static_cast<int>(faults.size()), tally.injected, tally.falseSuccesses, tally.damagedFiles,
      tally.stuck, tally.placedNotDurable);
  RecordProperty("faults_injected", static_cast<int>(faults.size()));
  RecordProperty("false_successes", tally.falseSuccesses);
  EXPECT_EQ(tally.falseSuccesses, 0);
  EXPECT_EQ(tally.damagedFiles, 0);
  EXPECT_EQ(tally.stuck, 0);
}

}  // namespace
}  // namespace mervale_test
