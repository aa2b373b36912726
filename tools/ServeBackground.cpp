// The web server's background import or update and its progress snapshots.

#include "tools/ServeBackground.h"

#include <chrono>
#include <utility>

// Runs one import or update at a time on its own thread and keeps its state in a snapshot guarded
// by mutex_. Progress and the final summary are published into it; each change raises the sequence
// number and wakes those waiting on changed_. Stop bars new runs, ends the current one and joins
// its thread, and the destructor calls it because the run uses this object through its captured
// pointer.
BackgroundRun::~BackgroundRun() { Stop(); }

bool BackgroundRun::Launch(RunSnapshot::Kind kind, bool pruned, std::function<void()> run) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_ || snapshot_.running) return false;
  if (thread_.joinable()) thread_.join();  // the last run has ended: its thread is done
  // A fresh snapshot drops the last run's progress and summary but carries the sequence on: after
  // 7 comes 8, so a client waiting with 7 wakes.
  RunSnapshot begun;
  begun.sequence = snapshot_.sequence + 1;
  begun.kind = kind;
  begun.running = true;
  begun.pruned = pruned;
  snapshot_ = std::move(begun);
  changed_.notify_all();
  thread_ = std::thread(std::move(run));
  return true;
}

bool BackgroundRun::StartImport(ImportRequest request) {
  request.progress = false;
  request.observe = [this](const ImportProgress& progress) { Publish(&progress, nullptr); };
  return Launch(RunSnapshot::Kind::kImport, false, [this, request = std::move(request)] {
    // The run itself holds no lock, so snapshots can be read while it works.
    const ImportSummary summary = RunImport(engine_, request);
    Publish(nullptr, &summary);
  });
}

bool BackgroundRun::StartUpdate(UpdateRequest request) {
  request.progress = false;
  request.verbose = false;
  request.observe = [this](const UpdateProgress& progress) { PublishUpdate(&progress, nullptr); };
  // Copied out first because request is moved into the lambda within the same call.
  const bool pruned = request.prune;
  return Launch(RunSnapshot::Kind::kUpdate, pruned, [this, request = std::move(request)] {
    const UpdateSummary summary = RunUpdate(engine_, request);
    PublishUpdate(nullptr, &summary);
  });
}

void BackgroundRun::Publish(const ImportProgress* progress, const ImportSummary* summary) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress != nullptr) snapshot_.progress = *progress;
  if (summary != nullptr) {
    snapshot_.summary = *summary;
    // Cleared under the same lock that stores the summary, so a reader who sees the run ended also
    // sees its result.
    snapshot_.running = false;
  }
  snapshot_.sequence++;
  changed_.notify_all();
}

void BackgroundRun::PublishUpdate(const UpdateProgress* progress, const UpdateSummary* summary) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress != nullptr) {
    snapshot_.check = *progress;
    // The import part is copied to the shared field too, so progress is found there for both kinds
    // of run.
    snapshot_.progress = progress->import;
  }
  if (summary != nullptr) {
    snapshot_.update = *summary;
    snapshot_.summary = summary->import;
    snapshot_.running = false;
  }
  snapshot_.sequence++;
  changed_.notify_all();
}

RunSnapshot BackgroundRun::Current() {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshot_;
}

RunSnapshot BackgroundRun::WaitNewer(uint64_t sequence, int milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Returns at once if the snapshot is already newer; on a timeout the caller gets the unchanged
  // one and can tell by its sequence.
  changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                    [&] { return stopping_ || snapshot_.sequence > sequence; });
  return snapshot_;
}

bool BackgroundRun::stopping() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stopping_;
}

void BackgroundRun::Stop() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Set before the wait, so Launch refuses from here on and no new run can follow the one being
  // ended.
  stopping_ = true;
  changed_.notify_all();
  // A stop asked before the engine's import has begun, between two folders of a run or while an
  // update checks its songs, would be lost: ask again until the run has ended.
  while (snapshot_.running) {
    engine_.KillImport();
    // Waiting releases the mutex, which the run needs to publish its summary and clear running.
    changed_.wait_for(hold, std::chrono::milliseconds(100));
  }
  // Taken out under the lock, so a second Stop finds no thread to join.
  std::thread ended = std::move(thread_);
  hold.unlock();
  if (ended.joinable()) ended.join();
}
