// POSIX implementation of the stop signals: a handler (sigaction with SA_RESTART) that notes
// each signal in the StopSignals that takes it, lock-free atomics the owner reads, and a wait in
// short sleeps.

#include "platform/StopSignals.h"

#include <signal.h>

#include <cstring>
#include <ctime>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kBits[] = {platform::StopSignals::kInterrupt, platform::StopSignals::kTerminate,
                         platform::StopSignals::kHangUp};
constexpr int kWaitSliceMs = 10;

// The StopSignals that takes each signal now (null: none), read by the handler.
std::atomic<platform::StopSignals*> takers[3];

static_assert(std::atomic<platform::StopSignals*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the handler only touches lock-free atomics");

int Slot(int signal) {
  for (int i = 0; i < 3; i++) {
    if (kSignals[i] == signal) return i;
  }
  return -1;
}

extern "C" void OnStopSignal(int signal) {
  const int slot = Slot(signal);
  platform::StopSignals* taker = slot >= 0 ? takers[slot].load() : nullptr;
  if (taker != nullptr) taker->Note(signal);
}

}  // namespace

namespace platform {

static_assert(sizeof(struct sigaction) <= 256, "StopSignals keeps a handling in 256 bytes");

StopSignals::StopSignals(int signals, Second second) : signals_(signals), second_(second) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; i++) {
    if ((signals_ & kBits[i]) == 0) continue;
    outer_[i] = takers[i].exchange(this);
    struct sigaction previous;
    sigaction(kSignals[i], &action, &previous);
    std::memcpy(previous_[i], &previous, sizeof(previous));
  }
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; i++) {
    if ((signals_ & kBits[i]) == 0) continue;
    struct sigaction previous;
    std::memcpy(&previous, previous_[i], sizeof(previous));
    sigaction(kSignals[i], &previous, nullptr);
    takers[i].store(outer_[i]);
  }
  if (second_ == Second::kTaken && unwaited_.load() > 0) raise(last_.load());
}

void StopSignals::Note(int signal) {
  int none = 0;
  first_.compare_exchange_strong(none, signal);
  last_.store(signal);
  unwaited_.fetch_add(1);
  asked_.store(true);
  // From now on this signal acts as it would alone: a second one ends the program.
  if (second_ == Second::kEndsProgram) ::signal(signal, SIG_DFL);
}

bool StopSignals::Wait(int milliseconds) {
  for (int waited = 0;; waited += kWaitSliceMs) {
    for (int unwaited = unwaited_.load(); unwaited > 0;) {
      if (unwaited_.compare_exchange_weak(unwaited, unwaited - 1)) return true;
    }
    if (waited >= milliseconds) return false;
    const timespec slice{0, kWaitSliceMs * 1000000L};
    nanosleep(&slice, nullptr);
  }
}

}  // namespace platform
