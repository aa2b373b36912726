// Tests of the owner-only files and the user's run-time folder: what is read back and what is
// refused, and which settings of XDG_RUNTIME_DIR give a folder.

#include "platform/PrivateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Checks which files platform::ReadPrivateFile gives back and which XDG_RUNTIME_DIR settings
// platform::UserRuntimeFolder accepts. Each test builds real files and folders under a base folder
// of its own, gets one accepted case first, then runs a table of refused ones. The environment
// variable belongs to the whole process, so the fixture saves it before a test and puts it back
// afterwards; it must be set beforehand, since a std::string cannot be made from a null pointer.
class PrivateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = mervale_test::Root() / "private" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
    runtime_ = std::getenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override { setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1); }

  fs::path base_;
  std::string runtime_;
};

TEST_F(PrivateFileTest, OnlyAFileOfTheUserAloneIsReadBack) {
  const fs::path secret = base_ / "secret";
  ASSERT_TRUE(platform::WritePrivateFile(secret.string(), "token"));
  // The mask drops the set-id and sticky bits, so exactly 0600 is expected.
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::string text;
  EXPECT_TRUE(platform::ReadPrivateFile(secret.string(), 64, &text));
  EXPECT_EQ(text, "token");

  const fs::path shared = base_ / "shared", link = base_ / "link", fifo = base_ / "fifo",
                 folder = base_ / "folder";
  ASSERT_TRUE(platform::WritePrivateFile(shared.string(), "token"));
  // Goes from 0600 to 0640: one extra read bit is enough for a refusal.
  fs::permissions(shared, fs::perms::group_read, fs::perm_options::add);
  // The target was read successfully above, so only the link itself can be the reason for the
  // refusal.
  fs::create_symlink(secret, link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  // With mode 0700 the folder is closed to others, which leaves its type as the reason to refuse
  // it.
  fs::permissions(folder, fs::perms::owner_all);
  struct Case {
    const char* name;
    fs::path path;
    size_t limit;
  };
  // The last row reuses the good file: "token" has 5 bytes, one more than the limit of 4.
  const Case refused[] = {{"readable by the group", shared, 64},
                          {"a link to a private file", link, 64},
                          {"a FIFO", fifo, 64},
                          {"a folder", folder, 64},
                          {"missing", base_ / "missing", 64},
                          {"larger than the limit", secret, 4}};
  for (const Case& c : refused) {
    // Filled before each call, so that the empty text below proves a refusal clears the output.
    text = "left";
    EXPECT_FALSE(platform::ReadPrivateFile(c.path.string(), c.limit, &text)) << c.name;
    EXPECT_EQ(text, "") << c.name;
  }
}

TEST_F(PrivateFileTest, TheRunTimeFolderIsOnlyAFolderOfTheUserAlone) {
  const fs::path good = base_ / "good", open = base_ / "open", file = base_ / "file";
  fs::create_directories(good);
  fs::permissions(good, fs::perms::owner_all);
  fs::create_directories(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ofstream(file) << "x";
  std::string why;
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", good.c_str(), 1), 0);
  EXPECT_EQ(platform::UserRuntimeFolder("mervale", &why), (good / "mervale").string()) << why;
  EXPECT_EQ(fs::status(good / "mervale").permissions() & fs::perms::all, fs::perms::owner_all);
  // Made once, taken again; one that others may enter is not taken.
  EXPECT_EQ(platform::UserRuntimeFolder("mervale", &why), (good / "mervale").string()) << why;
  // The mode becomes 0701; even search permission alone for others rules the folder out.
  fs::permissions(good / "mervale", fs::perms::others_exec, fs::perm_options::add);
  why.clear();
  EXPECT_EQ(platform::UserRuntimeFolder("mervale", &why), "");
  EXPECT_NE(why.find("not the user's alone"), std::string::npos) << why;

  struct Case {
    const char* value;  // nullptr: unset
    const char* why;
  };
  // These strings must outlive the table, which keeps only their c_str() pointers.
  const std::string openText = open.string(), fileText = file.string();
  const Case refused[] = {{nullptr, "not set"},
                          {"", "not set"},
                          {"run/user", "no absolute path"},
                          {fileText.c_str(), "is no folder"},
                          {openText.c_str(), "not the user's alone"},
                          {"/nonexistent/run", "No such file"}};
  for (const Case& c : refused) {
    if (c.value == nullptr) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", c.value, 1);
    }
    why.clear();
    EXPECT_EQ(platform::UserRuntimeFolder("mervale", &why), "") << (c.value ? c.value : "unset");
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // A refused parent must be left untouched, with no subfolder made in it before the check.
  EXPECT_FALSE(fs::exists(open / "mervale"));
}

}  // namespace
