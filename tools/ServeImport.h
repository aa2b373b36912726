// The web server's music import: one run at a time in the background, on a thread of its own
// that runs the program's import (its worker thread and message pump) over the engine, and the
// run's progress as numbered snapshots a page can follow. Thread-safe: any request thread may
// start a run, read its progress or wait for a change; the owner stops it when the server stops.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "library/MVRENG_CMervale.h"

#include "tools/ImportRun.h"

// What an import run has done so far; `sequence` grows with every change.
struct ImportSnapshot {
  uint64_t sequence = 0;  // 0: no run started yet
  bool running = false;
  ImportProgress progress;
  ImportSummary summary;  // the run's outcome, once it is no longer running
};

class ServeImport {
 public:
  explicit ServeImport(MVRENG_CMervale& engine) : engine_(engine) {}
  ServeImport(const ServeImport&) = delete;
  ServeImport& operator=(const ServeImport&) = delete;
  // Stops a run still going (as Stop).
  ~ServeImport();

  // Starts `request` in the background. False, nothing started, when a run is going already or
  // the server is stopping.
  bool Start(ImportRequest request);
  ImportSnapshot Current();
  // Waits up to `milliseconds` for a snapshot newer than `sequence`, or for Stop; answers the
  // snapshot then.
  ImportSnapshot WaitNewer(uint64_t sequence, int milliseconds);
  // True once Stop was called.
  bool stopping();
  // Asks a running import to stop (the engine's KillImport), waits for its thread, and refuses
  // further runs. What the run stored stays stored.
  void Stop();

 private:
  void Publish(const ImportProgress* progress, const ImportSummary* summary);

  MVRENG_CMervale& engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  ImportSnapshot snapshot_;
  bool stopping_ = false;
  std::thread thread_;
};
