// Fault injection for the file-system steps of the platform layer. Every step that changes a
// file or makes it durable is counted process-wide; a test can make one chosen step fail or end
// the process on the spot, or make the disk full from a chosen step on. Thread-safe (atomics).
#pragma once

#include <cstdint>

namespace platform {

// The kinds of step that are counted. Reads, seeks and status queries are not counted.
enum class FileStep {
  kOpen,
  kWrite,
  kFlush,
  kSync,
  kRename,
  kRemove,
  kClose,
  kCopy,
  kFolderSync,
  kCreateFolder,
};

// What an armed fault does when its step comes.
enum class FaultAction {
  kFail,   // the step fails with the chosen errno; a write or copy writes half its bytes first
  kCrash,  // the process ends at once with _exit(86), as when it is killed
  // As kCrash after the disk lost what was not yet durable, as at a power cut: the contents of
  // every file written since its last sync revert to what was synced, and the creations,
  // renames and removals in a folder since its last sync are undone. Arming it starts keeping
  // track of what is not durable (until ClearFaults).
  kPowerCut,
};

// Test seam: the `step`-th counted step (1-based, counted since the start of the process or the
// last ClearFaults) does `action`; `error` is the errno it fails with (0: EIO). One fault is
// armed at a time; a new call replaces it. A fault fires once.
void SetFaultAt(int64_t step, FaultAction action, int error);
// Test seam: from the `step`-th counted step on, every step that would put data on the disk
// (a write or copy, and a flush, sync or close while the stream holds unwritten data) fails
// with ENOSPC and loses that data. 0 or less ends the disk-full mode.
void SetDiskFullFrom(int64_t step);
// The number of steps counted since the start of the process or the last ClearFaults.
int64_t FaultStepsTaken();
// True once the armed fault has fired (until ClearFaults). A fault loop stops at the first
// run in which it stays false.
bool FaultFired();
// Test seam: the power cut of kPowerCut now, without ending the process (a power-cut fault must
// be armed, so that what is not durable is known). Nothing is dropped otherwise.
void PowerCutNow();
// Disarms the fault and the disk-full mode and starts counting from 0 again.
void ClearFaults();

// How the platform layer's own file code goes on after counting a step.
enum class StepResult {
  kGo,             // do the step
  kFail,           // fail without doing anything; errno is set
  kFailAfterHalf,  // write half of the bytes, then fail; errno is set after the half write
};

// For platform code only: counts one step of `kind` and answers how to go on. `writesData`
// says that the step would put data on the disk (always so for writes and copies). Does not
// return when a crash fault fires.
[[nodiscard]] StepResult TakeFileStep(FileStep kind, bool writesData);
// The errno of the fault that TakeFileStep just answered, for restoring it after a half write.
int InjectedError();

}  // namespace platform
