// POSIX implementation of the process-level services: flock(2) locks, chdir, isatty, ioctl,
// and signal handlers that write the log before the signal's own action ends the process.

#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Log.h"
#include "platform/WriteFailure.h"

namespace {

// Writes the log, then lets the signal do what it would have done: it is delivered again, with
// its default action, when the handler returns.
extern "C" void FlushLogAndDie(int signalNumber) {
  LogFlushFromSignal();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

namespace platform {

ProcessLock::~ProcessLock() { Release(); }

bool ProcessLock::Acquire(const std::string& lockPath, long* holder, std::string* holderLines) {
  Release();
  // Never through a link: a symbolic link at the name fails with ELOOP.
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    // A folder or lock file this process may not write: an existing lock file still locks
    // (flock needs no write access); the holder's id is then not recorded.
    const int error = errno;
    fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) errno = error;
  }
  if (fd < 0) {
    NoteWriteFailure(lockPath, errno);
    *holder = -1;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char text[512] = {};
    ssize_t got = pread(fd, text, sizeof(text) - 1, 0);
    *holder = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (holderLines != nullptr) {
      const char* end = got > 0 ? std::strchr(text, '\n') : nullptr;
      *holderLines = end != nullptr ? std::string(end + 1) : std::string();
    }
    close(fd);
    return false;
  }
  descriptor_ = fd;
  // The lock is held even when the holder's id cannot be recorded.
  static_cast<void>(RecordLines(""));
  return true;
}

bool ProcessLock::RecordLines(const std::string& lines) {
  if (descriptor_ < 0) return false;
  const std::string text = std::to_string(getpid()) + "\n" + lines;
  // Written over the id, then cut to its length: a reader meanwhile sees the id first either way.
  return pwrite(descriptor_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ftruncate(descriptor_, static_cast<off_t>(text.size())) == 0;
}

void ProcessLock::Release() {
  if (descriptor_ < 0) return;
  close(descriptor_);  // closing the descriptor releases the flock
  descriptor_ = -1;
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

bool ProcessExists(long id) {
  return id > 0 && (kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

bool SetWorkingFolder(const std::string& hostFolder) { return chdir(hostFolder.c_str()) == 0; }

std::string AbsoluteHostPath(const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  if (error) return hostPath;
  return absolute.lexically_normal().string();
}

bool SetEnvironment(const char* name, const std::string& value) {
  return setenv(name, value.c_str(), 1) == 0;
}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ColourWanted(FILE* stream) {
  const char* noColour = std::getenv("NO_COLOR");
  return IsTerminal(stream) && (noColour == nullptr || noColour[0] == '\0');
}

void FlushLogOnFatalSignals() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction flushing {};
    flushing.sa_handler = FlushLogAndDie;
    sigemptyset(&flushing.sa_mask);
    flushing.sa_flags = SA_RESTART;
    (void)sigaction(signalNumber, &flushing, nullptr);
  }
}

}  // namespace platform
