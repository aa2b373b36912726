// Tests of the library lock: what a process refused the lock reads from the lock file, the
// holder's id first as a reader of the id alone takes it, and the lines the holder records.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

TEST(ProcessLockTest, ARefusedLockReadsTheHoldersIdAndTheLinesItRecorded) {
  const fs::path folder = mervale_test::Root() / "lock";
  fs::create_directories(folder);
  const std::string path = (folder / "library.lock").string();
  platform::ProcessLock held, refused;
  long holder = 0;
  ASSERT_TRUE(held.Acquire(path, &holder));
  const std::string id = std::to_string(platform::CurrentProcessId());
  struct Case {
    std::string lines;
    std::string file;
  };
  const Case cases[] = {{"", id + "\n"},
                        {"port 8642\n", id + "\nport 8642\n"},
                        {"port 1\n", id + "\nport 1\n"},  // shorter than what it replaces
                        {"", id + "\n"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(held.RecordLines(c.lines));
    EXPECT_EQ(mervale_test::ReadAll(path), c.file);
    std::string lines = "left";
    holder = 0;
    EXPECT_FALSE(refused.Acquire(path, &holder, &lines));
    EXPECT_EQ(holder, platform::CurrentProcessId());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(std::strtol(mervale_test::ReadAll(path).c_str(), nullptr, 10), holder);
  }
  held.Release();
  EXPECT_FALSE(held.RecordLines("port 1\n"));
  ASSERT_TRUE(refused.Acquire(path, &holder));
  EXPECT_EQ(mervale_test::ReadAll(path), id + "\n");
}

}  // namespace
