// The shared log over POSIX. One mutex serialises the lines of all threads; a line is copied
// whole into a fixed block, and the block goes to the file with one write(2) on a descriptor
// opened for appending (so blocks of several processes never mix). A flusher thread, started at
// the first buffered line, writes a block about 100 ms after its oldest line; a full block, a
// line larger than a block, LogFlush, exit and LogFlushFromSignal write it at once. The file is
// opened at the first line and again after a failed open.
//
// What the signal path relies on:
// 1. The block's bytes up to `used` are whole lines: a line is copied first, then counted.
// 2. `owner` names the thread inside Log while it holds the lock, so a handler on that thread
//    knows the lock will not be released and writes the counted lines itself.
// 3. Signals are blocked while a block is written and the file rotated, and always on the
//    flusher, so no handler runs in the middle of a write and writes the same lines again.
// 4. The handler keeps the lock it took until the process ends: the other threads run on until
//    the signal's action ends them, and a line they logged meanwhile would never be written,
//    though the work it tells of was done. Their next Log call waits instead.
// fork(): the parent writes its block before the fork, so its lines precede the child's and are
// written once; the child writes each line at once and starts no thread.

#include "platform/Log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockBytes = 64 * 1024;
constexpr int kSignalWaitMilliseconds = 1000;

struct LogState {
  std::mutex mutex;
  std::condition_variable wake;               // the flusher waits for a line or its deadline
  std::atomic<pthread_t> owner{pthread_t()};  // the thread in Log holding `mutex`, or none
  std::atomic<int> fd{-1};
  std::string chosenFile;  // set by LogUseFile; empty: the environment decides
  std::string openFile;    // the path `fd` was opened with
  bool capturing = false;
  std::vector<std::string> captured;
  LogListener listener = nullptr;
  void* listenerContext = nullptr;
  char block[kBlockBytes];
  std::atomic<size_t> used{0};  // bytes of whole lines in `block`
  Clock::time_point oldest;     // when the oldest line in `block` was logged
  Clock::duration delay = std::chrono::milliseconds(100);
  bool flusherStarted = false;
  bool direct = false;  // each line written at once: once exit has begun, or in a forked child
};

std::atomic<LogState*> signalState{nullptr};

void OnExit();
void BeforeFork();
void AfterForkInParent();
void AfterForkInChild();

LogState& State() {
  static LogState* state = [] {
    auto* made = new LogState;  // never destroyed: threads may log during exit
    signalState.store(made);
    std::atexit(OnExit);
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return made;
  }();
  return *state;
}

// The handlers are in place before the process can fork or exit.
[[maybe_unused]] const bool stateMade = (State(), true);

// The lock of the log, with the holder noted for a signal handler on the same thread.
class Held {
 public:
  explicit Held(LogState& state) : state_(state) {
    state_.mutex.lock();
    state_.owner.store(pthread_self(), std::memory_order_relaxed);
  }
  ~Held() {
    state_.owner.store(pthread_t(), std::memory_order_relaxed);
    state_.mutex.unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  LogState& state_;
};

// Blocks every signal that can be blocked for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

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

// Opens `file` for appending without ever waiting (a FIFO without reader fails at once); -1
// when it cannot be opened.
int OpenForAppending(const std::string& file) {
  return open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
              0644);
}

// Opens the log file when it is not open; false when it cannot be.
bool EnsureOpen(LogState& state) {
  if (state.fd.load(std::memory_order_relaxed) >= 0) {
    return true;
  }
  const std::string file = state.chosenFile.empty() ? DefaultLogFile() : state.chosenFile;
  if (file.empty()) {
    return false;
  }
  CreateParentFolders(file);
  state.openFile = file;
  state.fd.store(OpenForAppending(file), std::memory_order_relaxed);
  return state.fd.load(std::memory_order_relaxed) >= 0;
}

void CloseLogFile(LogState& state) {
  const int fd = state.fd.exchange(-1, std::memory_order_relaxed);
  if (fd >= 0) {
    close(fd);
  }
}

// Moves a file grown past kLogRotateBytes to "<name>.1" and opens a new one. When another
// process has moved it already, only the new file is opened.
void RotateIfFull(LogState& state) {
  struct stat opened {};
  if (fstat(state.fd.load(std::memory_order_relaxed), &opened) != 0 ||
      opened.st_size <= kLogRotateBytes) {
    return;
  }
  struct stat named {};
  if (stat(state.openFile.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    (void)rename(state.openFile.c_str(), (state.openFile + ".1").c_str());
  }
  CloseLogFile(state);
  state.fd.store(OpenForAppending(state.openFile), std::memory_order_relaxed);
}

// Writes all of `parts`, going on after short writes; gives up on any error. Async-signal-safe.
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

// Writes `parts` to the log file, moving a full file aside first. Called with the lock held.
void WriteToFile(LogState& state, iovec* parts, int count) {
  SignalsBlocked blocked;
  RotateIfFull(state);
  const int fd = state.fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    WriteAll(fd, parts, count);
  }
}

// Writes the block and empties it. Called with the lock held.
void WriteBlock(LogState& state) {
  const size_t used = state.used.load(std::memory_order_relaxed);
  if (used == 0) {
    return;
  }
  iovec part = {state.block, used};
  WriteToFile(state, &part, 1);
  state.used.store(0, std::memory_order_release);
}

void* FlushLoop(void*) {
  LogState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&] { return state.used.load(std::memory_order_relaxed) > 0; });
    while (state.used.load(std::memory_order_relaxed) > 0 &&
           Clock::now() < state.oldest + state.delay) {
      state.wake.wait_until(lock, state.oldest + state.delay);
    }
    WriteBlock(state);
  }
  return nullptr;
}

// Starts the flusher with every signal blocked; without it, each line is written at once.
void StartFlusher(LogState& state) {
  state.flusherStarted = true;
  SignalsBlocked blocked;  // the thread inherits the mask
  pthread_attr_t attributes;
  pthread_t thread;
  const bool started = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &attributes, FlushLoop, nullptr) == 0;
  (void)pthread_attr_destroy(&attributes);
  if (!started) {
    state.direct = true;
  }
}

// Adds one line to the block, or writes it at once when it cannot wait. Called with the lock held.
void Append(LogState& state, const char* text, size_t length, bool endsLine) {
  if (!state.flusherStarted) {
    StartFlusher(state);
  }
  const size_t bytes = length + (endsLine ? 0 : 1);
  size_t used = state.used.load(std::memory_order_relaxed);
  if (!state.direct && used + bytes > kBlockBytes) {
    WriteBlock(state);
    used = 0;
  }
  if (state.direct || bytes > kBlockBytes) {
    char newline[] = "\n";
    iovec parts[2] = {{const_cast<char*>(text), length}, {newline, 1}};
    WriteToFile(state, parts, endsLine ? 1 : 2);
    return;
  }
  std::memcpy(state.block + used, text, length);
  if (!endsLine) {
    state.block[used + length] = '\n';
  }
  state.used.store(used + bytes, std::memory_order_release);
  if (used == 0) {
    state.oldest = Clock::now();
    state.wake.notify_one();
  }
}

// From now on lines are written at once: later destructors may still log.
void OnExit() {
  LogState& state = State();
  Held held(state);
  WriteBlock(state);
  state.direct = true;
}

void BeforeFork() {
  LogState& state = State();
  state.mutex.lock();
  WriteBlock(state);
}

void AfterForkInParent() { State().mutex.unlock(); }

// The child has no flusher; its condition may still count the parent's flusher as a waiter.
void AfterForkInChild() {
  LogState& state = State();
  state.direct = true;
  state.flusherStarted = true;
  state.owner.store(pthread_t(), std::memory_order_relaxed);
  new (&state.wake) std::condition_variable;
  state.mutex.unlock();
}

// Writes the counted lines of the block and empties it, without the lock. Async-signal-safe.
void WriteCountedLines(LogState& state) {
  const size_t used = state.used.load(std::memory_order_acquire);
  const int fd = state.fd.load(std::memory_order_relaxed);
  if (used > 0 && fd >= 0) {
    iovec part = {state.block, used};
    WriteAll(fd, &part, 1);
  }
  state.used.store(0, std::memory_order_relaxed);
}

}  // namespace

void Log(const char* text) {
  if (text == nullptr) {
    return;
  }
  const size_t length = std::strlen(text);
  const bool endsLine = length > 0 && text[length - 1] == '\n';
  const int savedErrno = errno;  // callers may log between a failure and its errno check
  LogState& state = State();
  {
    Held held(state);
    if (state.capturing) {
      state.captured.emplace_back(text, length);
    }
    if (state.listener != nullptr) {
      state.listener(text, state.listenerContext);
    }
    if (EnsureOpen(state)) {
      Append(state, text, length, endsLine);
    }
  }
  errno = savedErrno;
}

void LogFlush() {
  const int savedErrno = errno;
  LogState& state = State();
  {
    Held held(state);
    WriteBlock(state);
  }
  errno = savedErrno;
}

void LogFlushFromSignal() {
  LogState* state = signalState.load();
  if (state == nullptr) {
    return;
  }
  const int savedErrno = errno;
  if (pthread_equal(state->owner.load(std::memory_order_relaxed), pthread_self())) {
    WriteCountedLines(*state);  // this thread was inside Log: the lock stays taken
  } else {
    const timespec pause = {0, 1000 * 1000};
    for (int waited = 0; waited < kSignalWaitMilliseconds; waited++) {
      if (state->mutex.try_lock()) {
        WriteCountedLines(*state);  // the lock stays taken: see LogFlushFromSignal's contract
        break;
      }
      nanosleep(&pause, nullptr);
    }
  }
  errno = savedErrno;
}

void LogCaptureStart() {
  LogState& state = State();
  Held held(state);
  state.capturing = true;
  state.captured.clear();
}

std::vector<std::string> LogCaptured() {
  LogState& state = State();
  Held held(state);
  return state.captured;
}

void LogCaptureStop() {
  LogState& state = State();
  Held held(state);
  state.capturing = false;
  state.captured.clear();
}

void LogUseFile(const char* hostPath) {
  LogState& state = State();
  Held held(state);
  WriteBlock(state);
  CloseLogFile(state);
  state.chosenFile = hostPath == nullptr ? std::string() : std::string(hostPath);
}

void LogSetFlushDelay(int milliseconds) {
  LogState& state = State();
  Held held(state);
  state.delay = std::chrono::milliseconds(milliseconds);
  state.wake.notify_one();
}

void SetLogListener(LogListener listener, void* context) {
  LogState& state = State();
  Held held(state);
  state.listener = listener;
  state.listenerContext = context;
}
