// The web server's background import or update, its progress snapshots, lines and report.

#include "serve/ServeBackground.h"

#include <chrono>
#include <utility>

#include "app/ImportReport.h"
#include "app/Reply.h"

namespace {

// The report of a run as the program prints it, from what `fill` puts into a reply.
template <class Fill>
RunReport ReportOf(Fill fill) {
  Reply reply;
  RunReport report;
  report.code = fill(reply);
  // When the printed pieces cannot be captured, the run counts as failed: code 1 and one fixed
  // line replace whatever `fill` returned.
  if (!reply.Capture(&report.pieces)) {
    report.code = 1;
    report.pieces = {{true, "mervale: the server could not keep the report of the run\n"}};
  }
  return report;
}

}  // namespace

// The run's thread uses this object's members, so it has to be joined before they are destroyed.
BackgroundRun::~BackgroundRun() { Stop(); }

// Starts `run` on thread_ unless a stop was asked or another run is going; false then, with
// nothing changed. The closure must end by publishing a report, as only that clears `running` and
// lets the next run start.
bool BackgroundRun::Launch(RunSnapshot::Kind kind, bool pruned, bool keepLines,
                           std::function<void()> run) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_ || snapshot_.running) return false;
  // Joining with the mutex held cannot deadlock: `running` was cleared by the old thread's last
  // publish, after which it does not take the mutex again.
  if (thread_.joinable()) thread_.join();  // the last run has ended: its thread is done
  RunSnapshot begun;
  // The sequence goes on across runs instead of starting at zero, so a reader waiting on the last
  // run's number wakes for this one: after sequence 41 of run 2 comes 42 of run 3. The other
  // fields start fresh.
  begun.sequence = snapshot_.sequence + 1;
  begun.run = snapshot_.run + 1;
  begun.kind = kind;
  begun.running = true;
  begun.pruned = pruned;
  snapshot_ = std::move(begun);
  keepLines_ = keepLines;
  lines_.clear();
  cancel_ = false;
  changed_.notify_all();
  // The mutex is still held, so the new thread's first publish waits until thread_ is assigned.
  thread_ = std::thread(std::move(run));
  return true;
}

bool BackgroundRun::StartImport(ImportRequest request, bool keepLines) {
  request.progress = false;
  // The callbacks and the stop flag point into this object, which therefore has to outlive the
  // run.
  request.observe = [this](const ImportProgress& progress) {
    Publish(&progress, nullptr, nullptr);
  };
  request.folderLine = [this](const std::string& line) { KeepLine(line); };
  request.stop = &cancel_;
  return Launch(RunSnapshot::Kind::kImport, false, keepLines, [this, request = std::move(request)] {
    const ImportSummary summary = RunImport(engine_, request);
    const RunReport report = ReportOf([&](Reply& reply) {
      return ReportImport(summary, request.verbose, libraryFolder_, reply);
    });
    // Summary and report are published in one step, so no reader sees a finished run without its
    // report.
    Publish(nullptr, &summary, &report);
  });
}

bool BackgroundRun::StartUpdate(UpdateRequest request, bool keepLines) {
  request.progress = false;
  request.observe = [this](const UpdateProgress& progress) {
    PublishUpdate(&progress, nullptr, nullptr);
  };
  request.folderLine = [this](const std::string& line) { KeepLine(line); };
  request.stop = &cancel_;
  // Read before `request` is moved into the closure.
  const bool pruned = request.prune;
  return Launch(
      RunSnapshot::Kind::kUpdate, pruned, keepLines, [this, request = std::move(request)] {
        const UpdateSummary summary = RunUpdate(engine_, request);
        const RunReport report = ReportOf(
            [&](Reply& reply) { return ReportUpdate(summary, request, libraryFolder_, reply); });
        PublishUpdate(nullptr, &summary, &report);
      });
}

void BackgroundRun::Publish(const ImportProgress* progress, const ImportSummary* summary,
                            const RunReport* report) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress != nullptr) snapshot_.progress = *progress;
  if (summary != nullptr) snapshot_.summary = *summary;
  // The report is what marks the end of a run; progress alone leaves `running` set.
  if (report != nullptr) {
    snapshot_.report = *report;
    snapshot_.running = false;
  }
  snapshot_.sequence++;
  changed_.notify_all();
}

void BackgroundRun::PublishUpdate(const UpdateProgress* progress, const UpdateSummary* summary,
                                  const RunReport* report) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress != nullptr) {
    snapshot_.check = *progress;
    // The import part is copied to the fields an import fills, so a reader can follow either kind
    // of run through them.
    snapshot_.progress = progress->import;
  }
  if (summary != nullptr) {
    snapshot_.update = *summary;
    snapshot_.summary = summary->import;
  }
  if (report != nullptr) {
    snapshot_.report = *report;
    snapshot_.running = false;
  }
  snapshot_.sequence++;
  changed_.notify_all();
}

void BackgroundRun::KeepLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!keepLines_) return;
  lines_.push_back(line);
  // A new line counts as a change, so a reader in WaitNewer wakes and can fetch it with Lines.
  snapshot_.sequence++;
  changed_.notify_all();
}

RunSnapshot BackgroundRun::Current() {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshot_;
}

// Returns at once when something newer is there, and also after the timeout, so the caller must
// compare sequences to tell. Steps published in between are merged into the latest snapshot.
// Without `wakeAtStop` a stop alone does not end the wait, which lets a caller go on to the run's
// final report.
RunSnapshot BackgroundRun::WaitNewer(uint64_t sequence, int milliseconds, bool wakeAtStop) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                    [&] { return (wakeAtStop && stopping_) || snapshot_.sequence > sequence; });
  return snapshot_;
}

std::vector<std::string> BackgroundRun::Lines(uint64_t run, size_t from) {
  std::lock_guard<std::mutex> hold(mutex_);
  // With five lines kept, `from` 3 gives the last two and `from` 5 gives none. Another run's
  // number gives none, because Launch clears the lines.
  if (run != snapshot_.run || from >= lines_.size()) return {};
  return std::vector<std::string>(lines_.begin() + static_cast<long>(from), lines_.end());
}

// Only raises the flag; `running` stays true until the run publishes its report. The run number
// keeps a late request from cancelling a newer run.
bool BackgroundRun::Cancel(uint64_t run) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!snapshot_.running || snapshot_.run != run) return false;
  cancel_ = true;
  return true;
}

bool BackgroundRun::stopping() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stopping_;
}

void BackgroundRun::Stop() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Set under the mutex before waiting, so Launch can start no further run.
  stopping_ = true;
  cancel_ = true;
  changed_.notify_all();
  // A stop asked before the engine's import has begun or between two folders of a run would be
  // lost: ask again until the run has ended.
  while (snapshot_.running) {
    // Called with the mutex held, so it must not wait for a callback that publishes here. The wait
    // below releases the mutex, which lets the run publish its end.
    engine_.KillImport();
    changed_.wait_for(hold, std::chrono::milliseconds(100));
  }
  // Taking the thread out under the mutex leaves thread_ empty, so a later Stop, such as the
  // destructor's, finds nothing to join.
  std::thread ended = std::move(thread_);
  hold.unlock();
  if (ended.joinable()) ended.join();
}
