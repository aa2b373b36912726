// Tests of the running program's folder as a library path.

#include "platform/ExeDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

// Compares GetExeDirectory with the folder that /proc/self/exe leads to, then maps drive E onto
// that folder and its parent to see the path change.
TEST(ExeDirectoryTest, GivesTheProgramsFolderEndingInABackslash) {
  char buffer[260] = {};
  const int length = GetExeDirectory(buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
  EXPECT_EQ(buffer[length - 1], '\\');
  EXPECT_EQ(fs::path(platform::HostPath(buffer)), fs::read_symlink("/proc/self/exe").parent_path());

  std::string exact(length + 1, 'x');  // the text and its NUL fit exactly
  EXPECT_EQ(GetExeDirectory(exact.data(), length + 1), length);
  EXPECT_STREQ(exact.c_str(), buffer);
  char small[260];
  std::memset(small, 'x', sizeof small);
  // One byte short, with no room for the NUL: the result is 0 and an empty text, not a cut path.
  EXPECT_EQ(GetExeDirectory(small, length), 0);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(GetExeDirectory(nullptr, 260), 0);
}

TEST(ExeDirectoryTest, UsesTheDriveWhoseFolderHoldsTheProgram) {
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  platform::MapDrive('E', folder.string());
  char buffer[260] = {};
  // The drive's root is the program's folder itself, so only "E:\" is left.
  EXPECT_EQ(GetExeDirectory(buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "E:\\");
  platform::MapDrive('E', folder.parent_path().string());
  // Four counts "E:\" and the closing backslash; a folder named "bin" gives "E:\bin\", 7
  // characters.
  EXPECT_EQ(GetExeDirectory(buffer, sizeof buffer),
            static_cast<int>(4 + folder.filename().string().size()));
  EXPECT_EQ(std::string(buffer), "E:\\" + folder.filename().string() + "\\");
  // There is no fixture here, so the mapping is undone by hand for later tests.
  platform::ResetDrives();
}

}  // namespace
