// The shared log over POSIX: one mutex serialises the lines of all threads; each line reaches
// the file with one write(2) on a descriptor opened for appending, so it is flushed when Log
// returns. The file is opened at the first line and again after a failed open.

#include "platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct LogState {
  std::mutex mutex;
  int fd = -1;
  std::string chosenFile;  // set by LogUseFile; empty: the environment decides
  bool capturing = false;
  std::vector<std::string> captured;
  LogListener listener = nullptr;
  void* listenerContext = nullptr;
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: threads may log during exit
  return *state;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// WEXBRIDGE_LOG, else $XDG_STATE_HOME/mervale/mervale.log with ~/.local/state as the default
// state folder. Empty when no home is known.
std::string DefaultLogFile() {
  std::string file = EnvironmentValue("WEXBRIDGE_LOG");
  if (!file.empty()) {
    return file;
  }
  std::string state = EnvironmentValue("XDG_STATE_HOME");
  if (state.empty() || state[0] != '/') {
    const std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
      return std::string();
    }
    state = home + "/.local/state";
  }
  return state + "/mervale/mervale.log";
}

void CreateParentFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    (void)mkdir(file.substr(0, slash).c_str(), 0777);
  }
}

// Opens the log file for appending without ever waiting (a FIFO without reader fails at once);
// -1 when it cannot be opened.
int OpenLogFile(const std::string& chosenFile) {
  const std::string file = chosenFile.empty() ? DefaultLogFile() : chosenFile;
  if (file.empty()) {
    return -1;
  }
  CreateParentFolders(file);
  return open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
              0644);
}

// Writes all of `parts`, going on after short writes; gives up on any error.
void WriteAll(int fd, iovec* parts, int count) {
  while (count > 0) {
    ssize_t written = writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    while (count > 0 && static_cast<size_t>(written) >= parts->iov_len) {
      written -= static_cast<ssize_t>(parts->iov_len);
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + written;
      parts->iov_len -= static_cast<size_t>(written);
    }
  }
}

}  // namespace

void Log(const char* text) {
  if (text == nullptr) {
    return;
  }
  const size_t length = std::strlen(text);
  const bool endsLine = length > 0 && text[length - 1] == '\n';
  char newline[] = "\n";
  iovec parts[2] = {{const_cast<char*>(text), length}, {newline, endsLine ? 0u : 1u}};
  const int savedErrno = errno;  // callers may log between a failure and its errno check
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.capturing) {
    state.captured.emplace_back(text, length);
  }
  if (state.listener != nullptr) {
    state.listener(text, state.listenerContext);
  }
  if (state.fd < 0) {
    state.fd = OpenLogFile(state.chosenFile);
  }
  if (state.fd >= 0) {
    WriteAll(state.fd, parts, endsLine ? 1 : 2);
  }
  errno = savedErrno;
}

void LogCaptureStart() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.capturing = true;
  state.captured.clear();
}

std::vector<std::string> LogCaptured() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.captured;
}

void LogCaptureStop() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.capturing = false;
  state.captured.clear();
}

void LogUseFile(const char* hostPath) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.fd >= 0) {
    close(state.fd);
    state.fd = -1;
  }
  state.chosenFile = hostPath == nullptr ? std::string() : std::string(hostPath);
}

void SetLogListener(LogListener listener, void* context) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.listener = listener;
  state.listenerContext = context;
}
