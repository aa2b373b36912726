// Forked children over POSIX: fork, _exit with the work's answer, waitpid in the parent.

#include "platform/ForkRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

ChildOutcome RunInChild(const std::function<int()>& work) {
  ChildOutcome outcome;
  // Output the parent has buffered is written once, here, not again by the child.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) _exit(work());
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) return outcome;
  outcome.started = true;
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace platform
