// Running another program and waiting for it, for the application's end-to-end tests: its
// output goes to files, it can be interrupted (Ctrl-C) and its exit status read.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One started program. Not copyable; waits for the program when destroyed.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `argv` (argv[0] is the program's path) with its standard output and error written
  // to the host files `outPath` and `errPath`. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& outPath,
             const std::string& errPath);
  // Sends the interrupt signal (as Ctrl-C does).
  void Interrupt();
  // Sends the signal `signalNumber` (SIGTERM, SIGHUP, ...).
  void Signal(int signalNumber);
  // Waits for the program to end: its exit code, 128 + the signal that ended it, or -1.
  int Wait();

 private:
  int pid_ = -1;
};

// Runs `argv` to its end; answers its exit code and fills `out` and `err` with its output.
int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace platform
