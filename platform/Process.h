// Process-level services for the command-line application: an exclusive lock on a library
// folder held for the life of the process, the working folder, the terminal, and the log's last
// lines when a signal ends the process.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// An advisory exclusive lock on a lock file, held until Release or destruction (and released by
// the kernel when the process ends, however it ends). The file records the holder's process id on
// its first line, which is all an older reader takes; the holder may add lines after it.
class ProcessLock {
 public:
  ProcessLock() = default;
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
  ~ProcessLock();

  // Takes the lock on the host file `lockPath` without waiting. False when another process
  // holds it (*holder is its process id, 0 when unknown) or the file cannot be made (*holder -1;
  // also when a symbolic link is at the name: it is never followed).
  // An existing lock file that this process may not write still locks (its id is not recorded).
  // When refused and `holderLines` is given, it receives what the holder wrote after its id.
  bool Acquire(const std::string& lockPath, long* holder, std::string* holderLines = nullptr);
  // Records the holder's id followed by `lines` ("key value\n" lines; empty: the id alone). False
  // when the lock is not held or the file cannot be written; the lock is held either way.
  bool RecordLines(const std::string& lines);
  void Release();

 private:
  int descriptor_ = -1;
};

// This process's id.
long CurrentProcessId();
// Whether a process with the id `id` exists (of any user).
bool ProcessExists(long id);
// Makes `hostFolder` the process's working folder; false when it cannot.
bool SetWorkingFolder(const std::string& hostFolder);
// The absolute, normalised form of a host path given relative to the working folder.
std::string AbsoluteHostPath(const std::string& hostPath);
// Sets the environment variable `name` for this process (and what it starts).
bool SetEnvironment(const char* name, const std::string& value);
// True when `stream` is a terminal.
bool IsTerminal(FILE* stream);
// Columns of the terminal on standard output, 80 when unknown.
int TerminalColumns();
// True when text for `stream` may carry colour: it is a terminal and NO_COLOR is not set to a
// non-empty value.
bool ColourWanted(FILE* stream);
// Makes the interrupt, termination, hang-up, quit and broken-pipe signals write the log's
// waiting lines before they end the process, which still dies of that signal. A signal the
// process was started ignoring (as under nohup) stays ignored. For the application's main
// program only: the library never sets handlers in the program that embeds it. A handler set
// later for one of these signals replaces this one until it is put back.
void FlushLogOnFatalSignals();

}  // namespace platform
