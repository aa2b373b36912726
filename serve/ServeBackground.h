// The web server's background runs: an import of music folders or an update of the library, one
// at a time, on a thread of its own that runs the program's import or update over the engine,
// and the run's progress as numbered snapshots a page or a command can follow, with the lines and
// the report the command prints alone. Thread-safe: any request thread may start a run, read its
// progress, wait for a change or ask a run to stop; the owner stops it when the server stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "app/ImportRun.h"
#include "app/Reply.h"
#include "app/UpdateRun.h"

// What the command-line program prints for a run that has ended, and its exit code.
struct RunReport {
  int code = 0;
  std::vector<Reply::Piece> pieces;  // for the standard output and error, in order
};

// What the last run has done so far; `sequence` grows with every change.
struct RunSnapshot {
  enum class Kind { kNone, kImport, kUpdate };
  uint64_t sequence = 0;  // 0: no run started yet
  uint64_t run = 0;       // which run: 1 for the first the server started, 0 for none
  Kind kind = Kind::kNone;
  bool running = false;
  ImportProgress progress;  // of the import, or of an update's import of new files
  UpdateProgress check;     // an update's check of its songs
  ImportSummary summary;    // the import's outcome (an update's import), once no longer running
  UpdateSummary update;     // an update's outcome, once no longer running
  bool pruned = false;      // an update that removes the songs whose files are gone
  RunReport report;         // once no longer running
};

class BackgroundRun {
 public:
  // Runs over `engine`, the library in `libraryFolder` (named in the reports' failures).
  BackgroundRun(MVRENG_CMervale& engine, std::string libraryFolder)
      : engine_(engine), libraryFolder_(std::move(libraryFolder)) {}
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  // Stops a run still going (as Stop).
  ~BackgroundRun();

  // Start `request` in the background (its live line off; its `verbose` shapes the report, its
  // `count` asks for ImportProgress::total). With `keepLines`, the run keeps the plain line of
  // each folder done for Lines. False, nothing started, when a run (of either kind) is going
  // already or the server is stopping.
  bool StartImport(ImportRequest request, bool keepLines = false);
  bool StartUpdate(UpdateRequest request, bool keepLines = false);
  RunSnapshot Current();
  // Waits up to `milliseconds` for a snapshot newer than `sequence`, or (with `wakeAtStop`) for
  // Stop; answers the snapshot then.
  RunSnapshot WaitNewer(uint64_t sequence, int milliseconds, bool wakeAtStop = true);
  // The folder lines kept by run `run` from the `from`th on (none when it is not the last run).
  std::vector<std::string> Lines(uint64_t run, size_t from);
  // Asks run `run` to stop as at Ctrl-C, without waiting; what it stored stays stored. False
  // when it is not the one running.
  bool Cancel(uint64_t run);
  // True once Stop was called.
  bool stopping();
  // Asks a running import (also an update's) to stop (the engine's KillImport), waits for its
  // thread, and refuses further runs. What the run stored stays stored.
  void Stop();

 private:
  // Begins a run of `kind` that `run` does on the run's thread; false, nothing begun, when a run
  // is going or the server is stopping.
  bool Launch(RunSnapshot::Kind kind, bool pruned, bool keepLines, std::function<void()> run);
  // Publishes the run's progress, or (with `report`) its end.
  void Publish(const ImportProgress* progress, const ImportSummary* summary,
               const RunReport* report);
  void PublishUpdate(const UpdateProgress* progress, const UpdateSummary* summary,
                     const RunReport* report);
  void KeepLine(const std::string& line);

  MVRENG_CMervale& engine_;
  const std::string libraryFolder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  RunSnapshot snapshot_;
  bool stopping_ = false;
  bool keepLines_ = false;
  std::vector<std::string> lines_;   // of the last run, when it keeps them
  std::atomic<bool> cancel_{false};  // the running run is asked to stop
  std::thread thread_;
};
