// Tests of the shared log: exact texts with one newline each, where the file goes by default,
// a file that cannot be opened, many threads at once, the capture seam, the blocks in which
// lines are written (full blocks, flushes, the delay, a signal handler's flush), rotation, and
// forked children beside logging threads. Lines wait for an explicit flush unless a test sets
// the real delay.

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ForkRun.h"
#include "platform/Process.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::Root;

using mervale_test::ReadAll;

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = Root() / "logtest";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    LogSetFlushDelay(kHour);
  }
  void TearDown() override {
    LogUseFile(nullptr);
    LogSetFlushDelay(100);
  }

  static constexpr int kHour = 3600 * 1000;

  fs::path folder_;
};

TEST_F(LogTest, WritesEachTextAsItIsWithOneNewline) {
  const fs::path file = folder_ / "a.log";
  LogUseFile(file.c_str());
  Log("first");
  Log("second\n");
  Log("");
  Log("\r\n\r\nMervale::ImportSong - x");
  Log(nullptr);
  LogFlush();
  EXPECT_EQ(ReadAll(file), "first\nsecond\n\n\r\n\r\nMervale::ImportSong - x\n");
}

// Where the lines go when no test chose a file: WEXBRIDGE_LOG, else the state folder.
TEST_F(LogTest, FindsItsFileThroughTheEnvironment) {
  const std::string savedLog = std::getenv("WEXBRIDGE_LOG");
  const std::string savedState = std::getenv("XDG_STATE_HOME");
  const std::string savedHome = std::getenv("HOME");
  const struct {
    const char* log;
    const char* state;
    fs::path expected;
  } cases[] = {
      {"set", "", folder_ / "named.log"},
      {nullptr, "state", folder_ / "state/mervale/mervale.log"},
      {nullptr, nullptr, folder_ / "home/.local/state/mervale/mervale.log"},
      {"", "relative", folder_ / "home/.local/state/mervale/mervale.log"},
  };
  setenv("HOME", (folder_ / "home").c_str(), 1);
  int line = 0;
  for (const auto& c : cases) {
    c.log == nullptr
        ? unsetenv("WEXBRIDGE_LOG")
        : setenv("WEXBRIDGE_LOG", *c.log == '\0' ? "" : (folder_ / "named.log").c_str(), 1);
    c.state == nullptr
        ? unsetenv("XDG_STATE_HOME")
        : setenv("XDG_STATE_HOME", *c.state == 'r' ? "relative" : (folder_ / c.state).c_str(), 1);
    LogUseFile(nullptr);
    const std::string text = "line " + std::to_string(++line);
    Log(text.c_str());
    LogFlush();
    const std::string content = ReadAll(c.expected);
    EXPECT_NE(content.find(text + "\n"), std::string::npos) << c.expected;
  }
  setenv("WEXBRIDGE_LOG", savedLog.c_str(), 1);
  setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(LogTest, DropsLinesWhenTheFileCannotBeOpened) {
  std::ofstream(folder_ / "plain") << "x";
  LogUseFile((folder_ / "plain" / "sub" / "a.log").c_str());  // a folder under a file
  LogCaptureStart();
  Log("dropped");
  EXPECT_EQ(LogCaptured(), std::vector<std::string>{"dropped"});
  LogCaptureStop();
  const fs::path file = folder_ / "later.log";
  LogUseFile(file.c_str());
  Log("kept");
  LogFlush();
  EXPECT_EQ(ReadAll(file), "kept\n");
}

TEST_F(LogTest, LinesOfManyThreadsStayWholeAndInOrder) {
  const fs::path file = folder_ / "threads.log";
  LogUseFile(file.c_str());
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  const std::string padding(300, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) {
        std::string text = std::to_string(t) + " " + std::to_string(i) + " " + padding;
        Log(text.c_str());
        text.assign(text.size(), '#');  // the caller reuses its buffer at once
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  LogFlush();
  std::istringstream lines(ReadAll(file));
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1;
    int i = -1;
    char rest[400] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %399s", &t, &i, rest), 3) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << line;
    EXPECT_EQ(std::string(rest), padding);
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, CaptureKeepsTheLinesSinceItsStart) {
  LogUseFile((folder_ / "capture.log").c_str());
  Log("before");
  LogCaptureStart();
  Log("one");
  Log("two\n");
  EXPECT_EQ(LogCaptured(), (std::vector<std::string>{"one", "two\n"}));
  Log("three");
  EXPECT_EQ(LogCaptured().size(), 3u);
  LogCaptureStop();
  Log("after");
  LogCaptureStart();
  EXPECT_TRUE(LogCaptured().empty());
  LogCaptureStop();
}

void CollectLine(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

TEST_F(LogTest, ListenerSeesEveryLineUntilItIsRemoved) {
  LogUseFile((folder_ / "listener.log").c_str());
  std::vector<std::string> seen;
  SetLogListener(CollectLine, &seen);
  Log("one");
  Log("two\n");
  SetLogListener(nullptr, nullptr);
  Log("after");
  LogFlush();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two\n"}));
  EXPECT_EQ(ReadAll(folder_ / "listener.log"), "one\ntwo\nafter\n");
}

// Every line, large or small, arrives whole and in order; a line waits in memory until its
// block is full or flushed, and a line larger than a block goes out at once.
TEST_F(LogTest, WritesWholeLinesInOrderInBlocks) {
  const fs::path file = folder_ / "blocks.log";
  LogUseFile(file.c_str());
  Log("first");
  EXPECT_EQ(ReadAll(file), "");
  std::string expected = "first\n";
  for (int i = 0; ReadAll(file).empty(); i++) {
    ASSERT_LT(i, 100000) << "a full block was never written";
    const std::string text = "line " + std::to_string(i);
    Log(text.c_str());
    expected += text + "\n";
  }
  const std::string written = ReadAll(file);
  EXPECT_EQ(written, expected.substr(0, written.size()));  // whole lines, the newest waits
  EXPECT_NE(written.size(), expected.size());
  const std::string large(200 * 1024, 'x');
  Log(large.c_str());
  expected += large + "\n";
  EXPECT_EQ(ReadAll(file), expected);
  Log("last\n");
  LogFlush();
  EXPECT_EQ(ReadAll(file), expected + "last\n");
}

TEST_F(LogTest, ALineReachesTheFileSoonWithoutAFlush) {
  const fs::path file = folder_ / "soon.log";
  LogUseFile(file.c_str());
  LogSetFlushDelay(100);
  Log("soon");
  // Written some 100 ms later; the deadline only bounds a broken flusher.
  for (int i = 0; i < 1000 && ReadAll(file).empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadAll(file), "soon\n");
}

TEST_F(LogTest, AFileGrownPastTheLimitMovesToOneOlderGeneration) {
  const fs::path file = folder_ / "big.log";
  const fs::path older = folder_ / "big.log.1";
  std::ofstream(older) << "oldest";
  { std::ofstream grown(file); }
  fs::resize_file(file, kLogRotateBytes);
  LogUseFile(file.c_str());
  Log("at the limit");
  LogFlush();
  EXPECT_EQ(fs::file_size(file), kLogRotateBytes + 13);  // kept and appended to
  EXPECT_EQ(ReadAll(older), "oldest");
  Log("past it");
  LogFlush();
  EXPECT_EQ(fs::file_size(older), kLogRotateBytes + 13);
  EXPECT_EQ(ReadAll(file), "past it\n");
}

// A signal handler's flush on the thread it interrupted inside Log (here: in the listener),
// where the line being logged is not yet counted. (From a thread outside Log the flush keeps
// the log held: LogSignalDeathTest and LogFlushedDeathTest below.)
std::atomic<bool> raiseInListener{false};

extern "C" void FlushFromHandler(int) { LogFlushFromSignal(); }

void RaiseOnce(const char*, void*) {
  if (raiseInListener.exchange(false)) std::raise(SIGUSR1);
}

TEST_F(LogTest, ASignalHandlerInsideLogWritesTheCountedLines) {
  const fs::path file = folder_ / "signal.log";
  LogUseFile(file.c_str());
  auto previous = std::signal(SIGUSR1, FlushFromHandler);
  Log("one");
  Log("two");
  SetLogListener(RaiseOnce, nullptr);
  raiseInListener = true;
  Log("three");
  EXPECT_EQ(ReadAll(file), "one\ntwo\n");
  SetLogListener(nullptr, nullptr);
  std::signal(SIGUSR1, previous);
  LogFlush();
  EXPECT_EQ(ReadAll(file), "one\ntwo\nthree\n");
}

// Children forked while threads log: the parent's lines before a fork precede the child's, and
// no line is lost or written twice; a lock held at the fork would hang the child.
TEST_F(LogTest, ForkedChildrenBesideLoggingThreadsLoseAndRepeatNoLine) {
  const fs::path file = folder_ / "fork.log";
  LogUseFile(file.c_str());
  LogSetFlushDelay(100);
  constexpr int kThreads = 2;
  constexpr int kChildren = 20;
  constexpr int kLines = 50;
  std::atomic<bool> stop{false};
  std::vector<int> threadLines(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &stop, &threadLines] {
      // Paced and capped, so that the log stays far below its rotation size however slow the
      // forks are on a loaded machine (a rotated log would hide lines from the check).
      constexpr int kMostLines = 200000;
      for (int i = 0; !stop && i < kMostLines; i++) {
        Log(("thread " + std::to_string(t) + " " + std::to_string(i)).c_str());
        threadLines[t] = i + 1;
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  for (int c = 0; c < kChildren; c++) {
    Log(("parent " + std::to_string(c)).c_str());
    const platform::ChildOutcome outcome = platform::RunInChild([c] {
      for (int i = 0; i < kLines; i++) {
        Log(("child " + std::to_string(c) + " " + std::to_string(i)).c_str());
      }
      return 0;
    });
    ASSERT_TRUE(outcome.exited && outcome.exitCode == 0) << c;
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  LogFlush();

  std::map<std::string, int> next;  // "thread t", "child c", "parent": the next number expected
  std::istringstream lines(ReadAll(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    int number = -1;
    int index = -1;
    words >> kind >> number;
    if (kind == "parent") {
      EXPECT_EQ(number, next["parent"]++) << line;
      EXPECT_EQ(next["child " + std::to_string(number)], 0) << "child before its fork: " << line;
      continue;
    }
    words >> index;
    ASSERT_TRUE(kind == "thread" || kind == "child") << line;
    const std::string source = kind + " " + std::to_string(number);
    EXPECT_EQ(index, next[source]++) << line;
    if (kind == "child") {
      EXPECT_GT(next["parent"], number) << "child after its fork: " << line;
    }
  }
  EXPECT_EQ(next["parent"], kChildren);
  for (int c = 0; c < kChildren; c++) EXPECT_EQ(next["child " + std::to_string(c)], kLines) << c;
  for (int t = 0; t < kThreads; t++) {
    EXPECT_EQ(next["thread " + std::to_string(t)], threadLines[t]) << t;
  }
}

// A program that logs and then ends, run as a fresh process (the test binary started again for
// one test): every line is in the file after a normal exit and after a signal that the
// handlers of FlushLogOnFatalSignals catch, and the program dies of that signal. Lines would
// otherwise wait an hour. The file is named by the parent, through the environment.
class LogExitDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // The parent's file; a child started again finds the parent's name already set.
  static std::string SharedFile(const char* name) {
    setenv("MERVALE_TEST_EXIT_LOG", (Root() / name).c_str(), 0);
    return std::getenv("MERVALE_TEST_EXIT_LOG");
  }

  // In the child: its own temporary folder goes, then the lines wait in memory.
  static void LogLines(const std::string& file) {
    std::filesystem::remove_all(Root());
    LogUseFile(file.c_str());
    LogSetFlushDelay(3600 * 1000);
    for (int i = 0; i < 1000; i++) Log(("line " + std::to_string(i)).c_str());
  }

  static std::string Expected() {
    std::string expected;
    for (int i = 0; i < 1000; i++) expected += "line " + std::to_string(i) + "\n";
    return expected;
  }
};

TEST_F(LogExitDeathTest, EveryLineIsWrittenAtANormalExit) {
  const std::string file = SharedFile("exit.log");
  EXPECT_EXIT(
      {
        LogLines(file);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("MERVALE_TEST_EXIT_LOG");
  EXPECT_TRUE(ReadAll(file) == Expected()) << ReadAll(file).size() << " bytes";
}

class LogSignalDeathTest : public LogExitDeathTest, public testing::WithParamInterface<int> {};

TEST_P(LogSignalDeathTest, EveryLineIsWrittenBeforeTheSignalEndsTheProgram) {
  const std::string file = SharedFile(("signal" + std::to_string(GetParam()) + ".log").c_str());
  EXPECT_EXIT(
      {
        // A signal the test runner inherited as ignored (SIGHUP under nohup) keeps no handler.
        std::signal(GetParam(), SIG_DFL);
        platform::FlushLogOnFatalSignals();
        LogLines(file);
        std::raise(GetParam());
        std::exit(0);
      },
      testing::KilledBySignal(GetParam()), "");
  unsetenv("MERVALE_TEST_EXIT_LOG");
  EXPECT_TRUE(ReadAll(file) == Expected()) << ReadAll(file).size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(LogOnSignals, LogSignalDeathTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE));

// Between a signal handler's flush and the end of the process the other threads run on. A line
// one of them logs then would be lost, though the work it tells of was done: its Log call waits
// instead. In the child a thread logs without pause and counts the lines it has logged; the
// flush comes from a handler on the main thread, which then gives the thread time and writes
// its count beside the log.
using LogFlushedDeathTest = LogExitDeathTest;

TEST_F(LogFlushedDeathTest, ALineLoggedAfterASignalsFlushWaitsForTheEnd) {
  const std::string file = SharedFile("flushed.log");
  const std::string countFile = file + ".count";
  EXPECT_EXIT(
      {
        fs::remove_all(Root());
        LogUseFile(file.c_str());
        LogSetFlushDelay(3600 * 1000);
        std::atomic<int> logged{0};
        std::thread logging([&logged] {
          for (int i = 0;; i++) {
            Log(("line " + std::to_string(i)).c_str());
            logged = i + 1;
          }
        });
        while (logged < 1000) std::this_thread::yield();
        std::signal(SIGUSR1, FlushFromHandler);
        std::raise(SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(countFile) << logged.load();
        std::_Exit(0);  // the log stays held: exit would wait for it
      },
      testing::ExitedWithCode(0), "");
  unsetenv("MERVALE_TEST_EXIT_LOG");
  std::istringstream lines(ReadAll(file));
  int written = 0;
  for (std::string line; std::getline(lines, line); written++) {
    ASSERT_EQ(line, "line " + std::to_string(written));
  }
  const int logged = std::atoi(ReadAll(countFile).c_str());
  EXPECT_GE(written, 1000);
  EXPECT_LE(logged, written) << "lines logged after the flush were never written";
}

}  // namespace
