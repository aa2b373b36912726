// Tests of the shared log: exact texts with one newline each, where the file goes by default,
// a file that cannot be opened, many threads at once, and the capture seam.

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  }
  void TearDown() override { LogUseFile(nullptr); }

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
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two\n"}));
  EXPECT_EQ(ReadAll(folder_ / "listener.log"), "one\ntwo\nafter\n");
}

}  // namespace
