// The web server's background runs: an import of music folders or an update of the library, one
// at a time, on a thread of its own that runs the program's import or update over the engine,
// and the run's progress as numbered snapshots a page can follow. Thread-safe: any request thread
// may start a run, read its progress or wait for a change; the owner stops it when the server
// stops.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "library/MVRENG_CMervale.h"

#include "tools/ImportRun.h"
#include "tools/UpdateRun.h"

// What the last run has done so far; `sequence` grows with every change.
struct RunSnapshot {
  enum class Kind { kNone, kImport, kUpdate };
  uint64_t sequence = 0;  // 0: no run started yet
  Kind kind = Kind::kNone;
  bool running = false;
  ImportProgress progress;  // of the import, or of an update's import of new files
  UpdateProgress check;     // an update's check of its songs
  ImportSummary summary;    // the import's outcome (an update's import), once no longer running
  UpdateSummary update;     // an update's outcome, once no longer running
  bool pruned = false;      // an update that removes the songs whose files are gone
};

class BackgroundRun {
 public:
  explicit BackgroundRun(MVRENG_CMervale& engine) : engine_(engine) {}
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  // Stops a run still going (as Stop).
  ~BackgroundRun();

  // Start `request` in the background. False, nothing started, when a run (of either kind) is
  // going already or the server is stopping.
  bool StartImport(ImportRequest request);
  bool StartUpdate(UpdateRequest request);
  RunSnapshot Current();
  // Waits up to `milliseconds` for a snapshot newer than `sequence`, or for Stop; answers the
  // snapshot then.
  RunSnapshot WaitNewer(uint64_t sequence, int milliseconds);
  // True once Stop was called.
  bool stopping();
  // Asks a running import (also an update's) to stop (the engine's KillImport), waits for its
  // thread, and refuses further runs. What the run stored stays stored.
  void Stop();

 private:
  // Begins a run of `kind` that `run` does on the run's thread; false, nothing begun, when a run
  // is going or the server is stopping.
  bool Launch(RunSnapshot::Kind kind, bool pruned, std::function<void()> run);
  void Publish(const ImportProgress* progress, const ImportSummary* summary);
  void PublishUpdate(const UpdateProgress* progress, const UpdateSummary* summary);

  MVRENG_CMervale& engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  RunSnapshot snapshot_;
  bool stopping_ = false;
  std::thread thread_;
};
