// Running a piece of work in a forked child process and reporting how the child ended: the
// seam that lets a test let a process die at a chosen step and then look at what it left on
// disk, as the next process would. Call from a single-threaded process (fork copies one thread).
#pragma once

#include <functional>

namespace platform {

// How a child process ended.
struct ChildOutcome {
  bool started = false;  // the fork succeeded and the child was waited for
  bool exited = false;   // it ended through exit or _exit (not killed by a signal)
  int exitCode = -1;     // its exit status when `exited`
  int signal = 0;        // the signal that ended it otherwise
};

// Forks; the child runs `work` and ends with _exit(the answer of `work`), so no destructor,
// atexit handler or buffered output of the parent runs twice in it. The parent waits for the
// child and answers how it ended; `started` false (nothing ran) when the fork failed.
ChildOutcome RunInChild(const std::function<int()>& work);

}  // namespace platform
