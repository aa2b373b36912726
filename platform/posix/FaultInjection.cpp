// Fault injection over POSIX: one process-wide step counter, one armed fault and a disk-full
// threshold, all atomics so any thread may take steps while a test arms faults.

#include "platform/FaultInjection.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/PowerCut.h"

namespace platform {
namespace {

// TakeFileStep gives each file operation a number, counted since the last ClearFaults, and
// compares it with the armed fault and the disk-full threshold. Its answer sends the caller on or
// makes it fail; a crash or power cut ends the process inside the call. SetFaultAt does not
// restart the count.
std::atomic<int64_t> stepsTaken{0};
std::atomic<int64_t> faultStep{0};  // 0: no fault armed
std::atomic<FaultAction> faultAction{FaultAction::kFail};
std::atomic<int> faultError{EIO};
std::atomic<bool> faultFired{false};
std::atomic<int64_t> diskFullFrom{0};  // 0: the disk is not full
thread_local int lastInjectedError = 0;

constexpr int kCrashExitCode = 86;

bool AlwaysWritesData(FileStep kind) { return kind == FileStep::kWrite || kind == FileStep::kCopy; }

StepResult Fail(int error, bool half) {
  lastInjectedError = error;
  errno = error;
  return half ? StepResult::kFailAfterHalf : StepResult::kFail;
}

}  // namespace

void SetFaultAt(int64_t step, FaultAction action, int error) {
  faultAction = action;
  faultError = error == 0 ? EIO : error;
  faultFired = false;
  // Stored after the action, error and flag, since a non-zero step is what arms the fault.
  faultStep = step;
  ResetPowerCutModel(action == FaultAction::kPowerCut);
}

void PowerCutNow() {
  if (PowerCutTracking()) DropUnsynced();
}

void SetDiskFullFrom(int64_t step) { diskFullFrom = step > 0 ? step : 0; }

int64_t FaultStepsTaken() { return stepsTaken.load(); }

bool FaultFired() { return faultFired.load(); }

void ClearFaults() {
  faultStep = 0;
  diskFullFrom = 0;
  faultFired = false;
  stepsTaken = 0;
  ResetPowerCutModel(false);
}

StepResult TakeFileStep(FileStep kind, bool writesData) {
  const int64_t step = ++stepsTaken;
  writesData = writesData || AlwaysWritesData(kind);
  int64_t armed = step;
  // Succeeds only when this step's number equals faultStep, and disarms it in the same move, so a
  // fault fires once: armed at 3, steps 1 and 2 pass it by and the third fires.
  if (faultStep.compare_exchange_strong(armed, 0)) {
    faultFired = true;
    const FaultAction action = faultAction.load();
    if (action == FaultAction::kPowerCut) DropUnsynced();
    if (action != FaultAction::kFail) _exit(kCrashExitCode);
    return Fail(faultError.load(), AlwaysWritesData(kind));
  }
  const int64_t full = diskFullFrom.load();
  // Unlike an armed fault this stays in force, but steps that write no data still pass.
  if (full > 0 && step >= full && writesData) {
    return Fail(ENOSPC, false);
  }
  return StepResult::kGo;
}

int InjectedError() { return lastInjectedError; }

}  // namespace platform
