// Crash points of saving: a child process replays a session of changes on a saved library and
// is stopped dead at its k-th file-system step, for every k the session reaches; the parent then
// opens the library as the next process would. Guards the database's first invariant: the file
// under the database's name is always a complete database, the last one saved or the new one.

#include <gtest/gtest.h>

#include <algorithm>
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

// Replays `session` in a child that ends at its `step`-th file-system step, killed (kCrash) or
// with the machine losing power (kPowerCut: what was not made durable is dropped, see
// FaultInjection.h). When the session ends before that step, a power cut comes right after it.
platform::ChildOutcome EndAt(const std::vector<Change>& session, int64_t step,
                             platform::FaultAction action) {
  return platform::RunInChild([&session, step, action] {
    platform::ClearFaults();
    platform::SetFaultAt(step, action, 0);
    WatchedDatabase database;
    LibraryChanges changes(database, nullptr);
    for (const Change& change : session) {
      if (!change.run(changes)) return kRefusedExit;
    }
    platform::PowerCutNow();  // nothing is dropped after a crash fault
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

// Empty when every table of the open `database` holds exactly the records of `image`.
std::string EngineView(CDBWexbridge& database, const LibraryImage& image) {
  if (database.tables.count != static_cast<int32_t>(image.size())) return "tables differ";
  for (int32_t t = 0; t < database.tables.count; t++) {
    WDB_CTable& table = *database.tables.items[t];
    const TableImage& wanted = image[static_cast<size_t>(t)];
    if (table.recordCount != static_cast<int32_t>(wanted.records.size()) ||
        table.nextID != wanted.nextID) {
      return "the engine counts other records of " + wanted.name + " than the file";
    }
    std::string record(static_cast<size_t>(table.recordSize), '\0');
    for (int32_t r = 0; r < table.recordCount; r++) {
      table.ReadRecord(r, reinterpret_cast<uint8_t*>(record.data()));
      if (record != wanted.records[static_cast<size_t>(r)]) {
        return "the engine reads record " + std::to_string(r) + " of " + wanted.name +
               " otherwise than the file holds it";
      }
    }
  }
  return "";
}

// What the next process finds: empty when the library opens, holds one of `states` and still
// holds it after that process has opened, saved and closed it; the fault otherwise.
std::string CheckLibrary(const std::vector<LibraryImage>& states) {
  LibraryImage found;
  std::string why;
  if (!ReadImage(LibraryHostPath(), &found, &why)) return "the file is " + why;
  if (std::find(states.begin(), states.end(), found) == states.end()) {
    return "the file holds none of the states it may hold: " + Difference(found, states.back()) +
           " / " + Difference(found, states.front());
  }
  CDBWexbridge next;
  if (!next.Open(kLibraryPath)) return "the library does not open";
  // What the engine reads (from the derived cache and its journal when it takes them) is the
  // file's contents.
  const std::string seen = EngineView(next, found);
  if (!seen.empty()) return seen;
  if (!next.Write(nullptr) || !next.Close(nullptr)) return "the library cannot be saved again";
  LibraryImage saved;
  if (!ReadImage(LibraryHostPath(), &saved, &why)) return "after saving again the file is " + why;
  if (saved != found) return "saving again changed it: " + Difference(saved, found);
  return "";
}

// The sessions the loops replay: one that saves and rewrites, one that only commits in place.
struct Session {
  const char* name;
  std::vector<Change> (*changes)();
  bool rewrites;
};

class SessionTest : public testing::TestWithParam<Session> {};

TEST_P(SessionTest, EveryCrashPointLeavesTheLastSavedLibraryOrTheNewOne) {
  ScratchDrive drive;
  const std::vector<Change> session = GetParam().changes();
  SessionRecord record;
  std::string why;
  ASSERT_TRUE(RecordSession(session, &record, &why)) << why;
  const int64_t steps = record.stepsAfter.back();

  int tried = 0;
  int lost = 0;
  int withLeftover = 0;
  for (int64_t k = 1; k <= steps; k++) {
    RestoreSavedLibrary();
    const platform::ChildOutcome outcome = EndAt(session, k, platform::FaultAction::kCrash);
    ASSERT_TRUE(outcome.started);
    ASSERT_TRUE(outcome.exited && outcome.exitCode == kCrashExit)
        << "step " << k << ": the child ended with " << outcome.exitCode << " / signal "
        << outcome.signal;
    tried++;
    // Changes that had ended before step k are in `done`; the one running may have ended too.
    size_t done = 0;
    while (done < record.stepsAfter.size() && record.stepsAfter[done] < k) done++;
    if (std::filesystem::exists(LibraryFolderHostPath() / "new.wdb")) withLeftover++;
    const LibraryImage& before = record.states[done];
    const LibraryImage& after = record.states[done + 1];
    const std::string fault = CheckLibrary({before, after, WithAdditions(before, after)});
    if (fault.empty()) continue;
    lost++;
    if (lost <= kMaxReports) {
      ADD_FAILURE() << "crash at step " << k << " during \"" << session[done].what
                    << "\": " << fault;
    }
  }
  // The step after the last one is never reached: the loop tried every step there is.
  RestoreSavedLibrary();
  const platform::ChildOutcome beyond = EndAt(session, steps + 1, platform::FaultAction::kCrash);
  EXPECT_TRUE(beyond.exited && beyond.exitCode == kUnreachedExit);

  std::printf("Crash points tried: %d, libraries lost: %d (%d with \"new.wdb\" left behind)\n",
              tried, lost, withLeftover);
  RecordProperty("crash_points", tried);
  RecordProperty("libraries_lost", lost);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(withLeftover > 0, GetParam().rewrites);
}

// The states a power cut at `step` may leave: every change that had ended is durable (a rewrite
// or a commit in place, synced before it returned), so the one after the last ended change or
// the one after the change running at that step. `step` beyond the session: its last state.
std::vector<LibraryImage> StatesAfterPowerCut(const SessionRecord& record, int64_t step) {
  size_t done = 0;
  while (done < record.stepsAfter.size() && record.stepsAfter[done] < step) done++;
  const size_t last = std::min(done + 1, record.states.size() - 1);
  std::vector<LibraryImage> states(record.states.begin() + static_cast<long>(done),
                                   record.states.begin() + static_cast<long>(last) + 1);
  if (done + 1 < record.states.size()) {
    states.push_back(WithAdditions(record.states[done], record.states[done + 1]));
  }
  return states;
}

// As above, at a power cut: the file then holds a whole state, never older than the last change
// that had ended, and after the session (every change done, the power gone) exactly the last
// one. A rewrite that renamed its file in place before syncing it, or without syncing its
// folder after the rename, fails here, and so does a commit in place that returned unsynced, or
// a count written in place before the records it counts were durable.
TEST_P(SessionTest, EveryPowerCutLeavesAWholeLibraryNoOlderThanTheLastChange) {
  ScratchDrive drive;
  const std::vector<Change> session = GetParam().changes();
  SessionRecord record;
  std::string why;
  ASSERT_TRUE(RecordSession(session, &record, &why)) << why;
  const int64_t steps = record.stepsAfter.back();

  int lost = 0;
  for (int64_t k = 1; k <= steps + 1; k++) {
    RestoreSavedLibrary();
    const platform::ChildOutcome outcome = EndAt(session, k, platform::FaultAction::kPowerCut);
    ASSERT_TRUE(outcome.started);
    const int wanted = k <= steps ? kCrashExit : kUnreachedExit;
    ASSERT_TRUE(outcome.exited && outcome.exitCode == wanted)
        << "step " << k << ": the child ended with " << outcome.exitCode << " / signal "
        << outcome.signal;
    size_t done = 0;
    while (done < record.stepsAfter.size() && record.stepsAfter[done] < k) done++;
    const std::string fault = CheckLibrary(StatesAfterPowerCut(record, k));
    if (fault.empty()) continue;
    lost++;
    if (lost <= kMaxReports) {
      ADD_FAILURE() << "power cut at step " << k << " during \""
                    << (done < session.size() ? session[done].what : "the end") << "\": " << fault;
    }
  }
  std::printf("Power cuts tried: %lld, libraries lost or older than saved: %d\n",
              static_cast<long long>(steps + 1), lost);
  RecordProperty("power_cuts", static_cast<int>(steps + 1));
  EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionTest,
                         testing::Values(Session{"Saving", SavingSession, true},
                                         Session{"InPlace", InPlaceSession, false}),
                         [](const testing::TestParamInfo<Session>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mervale_test
