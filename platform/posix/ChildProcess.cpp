// POSIX implementation of child processes: fork, exec, kill and waitpid.

#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace platform {

// Runs one child at a time, with its output sent to two files, and turns its end into a single
// exit code. Start stores the process id, Signal uses it and Wait reaps the child and clears it.
// Destruction blocks until a child still running has ended.
ChildProcess::~ChildProcess() { Wait(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outPath,
                         const std::string& errPath) {
  // The pointers borrow the strings of `argv`. execv needs the closing null, and takes args[0] as
  // a path without searching PATH.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and stream buffers copied from the parent. The parent sees
      // 127 from Wait, as Start has already answered true.
      _exit(127);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

void ChildProcess::Interrupt() { Signal(SIGINT); }

void ChildProcess::Signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t ended = waitpid(pid_, &status, 0);
  // Cleared so that a later Signal cannot reach a process that reuses the id.
  pid_ = -1;
  if (ended < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // An end by SIGINT (2) gives 130.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  char pattern[] = "/tmp/mervale-run-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) return -1;
  close(fd);
  std::string outPath = pattern, errPath = outPath + ".err";
  ChildProcess child;
  // Files take output of any length, so waiting before reading cannot stall on a full pipe.
  int code = child.Start(argv, outPath, errPath) ? child.Wait() : -1;
  *out = ReadWhole(outPath);
  *err = ReadWhole(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return code;
}

}  // namespace platform
