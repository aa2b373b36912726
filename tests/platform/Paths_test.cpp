// Tests of the drive mapping, the look-up of names without regard to case, and the way back
// from host paths to library paths.

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Log.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

using mervale_test::ReadAll;

class PathsTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    platform::ResetDrives();
    c_ = DriveFolder('C').string();
    Touch(DriveFolder('C') / "Music" / "Song.MP3");
    Touch(DriveFolder('C') / "Lib" / "Wexbridge.wdb");
  }
  void TearDown() override { platform::ResetDrives(); }

  std::string c_;
};

TEST_F(PathsTest, MapsLibraryPathsToHostPaths) {
  struct Case {
    const char* library;
    std::string host;
  } cases[] = {
      {"C:\\Music\\Song.MP3", c_ + "/Music/Song.MP3"},
      {"c:\\music\\song.mp3", c_ + "/Music/Song.MP3"},     // names looked up without regard to case
      {"C:\\MUSIC\\New\\x.mp3", c_ + "/Music/New/x.mp3"},  // missing names stay as given
      {"C:/Music//Song.mp3", c_ + "/Music/Song.MP3"},
      {"C:\\Music\\..\\lib\\.\\WEXBRIDGE.WDB", c_ + "/Lib/Wexbridge.wdb"},
      {"C:\\..\\..\\etc", c_ + "/etc"},  // ".." never leaves the drive's folder
      {"C:", c_},
      {"C:\\", c_},
      {"Z:\\tmp", "/tmp"},
      {"\\tmp\\x", "/tmp/x"},
      {"wdb.log", "wdb.log"},
      {"sub\\x.wdb", "sub/x.wdb"},
      {"..\\x", "../x"},
      {"", "."},
      {"Q:\\x", ""},  // not mapped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::HostPath(c.library), c.host) << c.library;
  }
  EXPECT_EQ(platform::HostPath(nullptr), "");
}

TEST_F(PathsTest, PrefersTheExactNameAndElseTheLeastMatch) {
  Touch(DriveFolder('C') / "Dup" / "song");
  Touch(DriveFolder('C') / "Dup" / "SONG");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\song"), c_ + "/Dup/song");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\SONG"), c_ + "/Dup/SONG");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\Song"), c_ + "/Dup/SONG");
}

TEST_F(PathsTest, WritingUnderAnotherCaseReusesTheExistingFile) {
  FILE* file = platform::OpenFile("C:\\LIB\\wexbridge.wdb", "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteBytes(file, "new", 3));
  ASSERT_TRUE(platform::CloseFile(file));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "Lib" / "Wexbridge.wdb"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C')), {}), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C') / "Lib"), {}), 1);
}

TEST_F(PathsTest, ReadsDriveMappingsFromTheEnvironment) {
  const std::string saved = std::getenv("WEXBRIDGE_DRIVES");
  setenv("WEXBRIDGE_DRIVES", "C=/srv/music;d=/media/usb/;;X=relative;Q;Z=/srv", 1);
  LogCaptureStart();
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("C:\\a"), "/srv/music/a");
  EXPECT_EQ(platform::HostPath("D:\\a"), "/media/usb/a");
  EXPECT_EQ(platform::HostPath("Z:\\a"), "/srv/a");
  EXPECT_EQ(platform::HostPath("X:\\a"), "");
  EXPECT_EQ(platform::HostPath("Q:\\a"), "");
  EXPECT_EQ(LogCaptured().size(), 2u);  // the two entries that were refused
  LogCaptureStop();

  setenv("WEXBRIDGE_DRIVES", "Z=", 1);
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("Z:\\a"), "");
  setenv("WEXBRIDGE_DRIVES", saved.c_str(), 1);
}

TEST_F(PathsTest, MapDriveIsForgottenByResetDrives) {
  platform::MapDrive('e', c_ + "/Music/");
  EXPECT_EQ(platform::HostPath("E:\\song.mp3"), c_ + "/Music/Song.MP3");
  platform::MapDrive('E', "");
  EXPECT_EQ(platform::HostPath("E:\\song.mp3"), "");
  platform::MapDrive('E', c_);
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("E:\\a"), "");
  EXPECT_EQ(platform::HostPath("C:\\Music"), c_ + "/Music");
}

TEST_F(PathsTest, TurnsHostPathsIntoLibraryPaths) {
  platform::MapDrive('E', c_ + "/Music");
  const std::string root = mervale_test::Root().string();
  struct Case {
    std::string host;
    std::string library;
  } cases[] = {
      {c_ + "/Lib/Wexbridge.wdb", "C:\\Lib\\Wexbridge.wdb"},
      {c_ + "/Music/Song.MP3", "E:\\Song.MP3"},  // the longest drive folder wins
      {c_ + "//Lib/./x/../y/", "C:\\Lib\\y"},
      {c_, "C:\\"},
      {c_ + "c/x", "Z:" + (c_ + "c/x")},  // a drive folder matches whole names only
      {"/etc/passwd", "Z:\\etc\\passwd"},
      {"/", "Z:\\"},
      {"name", "Z:" + root + "/work/name"},  // relative to the current folder
  };
  for (Case& c : cases) {
    for (char& ch : c.library) {
      ch = ch == '/' ? '\\' : ch;
    }
    char out[4096];
    EXPECT_TRUE(platform::LibraryPath(c.host, out, sizeof out)) << c.host;
    EXPECT_EQ(std::string(out), c.library) << c.host;
  }
}

TEST_F(PathsTest, LibraryPathRefusesWhatItCannotWrite) {
  char out[64] = "old";
  EXPECT_FALSE(platform::LibraryPath(c_ + "/a\\b", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(platform::LibraryPath("", out, sizeof out));

  const std::string host = c_ + "/abc";  // "C:\abc": 6 characters and a NUL
  char exact[7];
  EXPECT_TRUE(platform::LibraryPath(host, exact, sizeof exact));
  EXPECT_STREQ(exact, "C:\\abc");
  char small[6] = "old";
  EXPECT_FALSE(platform::LibraryPath(host, small, sizeof small));
  EXPECT_STREQ(small, "");

  platform::MapDrive('Z', "");  // with no drive for "/", nothing outside C: and D: has a name
  EXPECT_FALSE(platform::LibraryPath("/etc", out, sizeof out));
}

}  // namespace
