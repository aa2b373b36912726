// The web server's background import and its progress snapshots.

#include "tools/ServeImport.h"

#include <chrono>
#include <utility>

ServeImport::~ServeImport() { Stop(); }

bool ServeImport::Start(ImportRequest request) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_ || snapshot_.running) return false;
  if (thread_.joinable()) thread_.join();  // the last run has ended: its thread is done
  snapshot_.running = true;
  snapshot_.progress = ImportProgress{};
  snapshot_.summary = ImportSummary{};
  snapshot_.sequence++;
  changed_.notify_all();
  request.progress = false;
  request.observe = [this](const ImportProgress& progress) { Publish(&progress, nullptr); };
  thread_ = std::thread([this, request = std::move(request)] {
    const ImportSummary summary = RunImport(engine_, request);
    Publish(nullptr, &summary);
  });
  return true;
}

void ServeImport::Publish(const ImportProgress* progress, const ImportSummary* summary) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress != nullptr) snapshot_.progress = *progress;
  if (summary != nullptr) {
    snapshot_.summary = *summary;
    snapshot_.running = false;
  }
  snapshot_.sequence++;
  changed_.notify_all();
}

ImportSnapshot ServeImport::Current() {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshot_;
}

ImportSnapshot ServeImport::WaitNewer(uint64_t sequence, int milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                    [&] { return stopping_ || snapshot_.sequence > sequence; });
  return snapshot_;
}

bool ServeImport::stopping() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stopping_;
}

void ServeImport::Stop() {
  std::unique_lock<std::mutex> hold(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // A stop asked before the engine's run has begun, or between two folders of a run, would be
  // lost: ask again until the run has ended.
  while (snapshot_.running) {
    engine_.KillImport();
    changed_.wait_for(hold, std::chrono::milliseconds(100));
  }
  std::thread ended = std::move(thread_);
  hold.unlock();
  if (ended.joinable()) ended.join();
}
