// Tests of moving files to the trash: where the file and its trash information go, and the
// cases in which the file stays where it is.

#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

using mervale_test::ReadAll;

// Each test starts with no trash folder and one song on drive C, moves it by its drive-letter
// path, and then checks both ends on disk: the music folder, and the files and info folders of the
// trash. Refusing is a switch that outlives a test, so the teardown turns it off even when a check
// has failed.
class TrashTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    trash_ = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    fs::remove_all(trash_);
    fs::create_directories(DriveFolder('C') / "Music");
    std::ofstream(DriveFolder('C') / "Music" / "Song.mp3") << "music";
  }
  void TearDown() override { platform::SetTrashRefusing(false); }

  fs::path trash_;
};

TEST_F(TrashTest, MovesTheFileWithItsTrashInformation) {
  // The path differs in case from the file on disk; the trashed file and its information carry the
  // name from the disk.
  ASSERT_TRUE(platform::MoveToTrash("C:\\music\\SONG.MP3"));
  EXPECT_FALSE(fs::exists(DriveFolder('C') / "Music" / "Song.mp3"));
  EXPECT_EQ(ReadAll(trash_ / "files" / "Song.mp3"), "music");
  const std::string info = ReadAll(trash_ / "info" / "Song.mp3.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Song.mp3"), std::string::npos);
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
}

TEST_F(TrashTest, LeavesEverythingInPlaceWhenItCannotMove) {
  EXPECT_FALSE(platform::MoveToTrash("C:\\Music\\Missing.mp3"));
  EXPECT_FALSE(platform::MoveToTrash("Q:\\Music\\Song.mp3"));
  EXPECT_FALSE(platform::MoveToTrash(nullptr));
  EXPECT_FALSE(platform::MoveToTrash("C:\\Music"));  // folders are never trashed
  platform::SetTrashRefusing(true);
  EXPECT_FALSE(platform::MoveToTrash("C:\\Music\\Song.mp3"));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "Music" / "Song.mp3"), "music");
  // None of the refused moves may even create the folder.
  EXPECT_FALSE(fs::exists(trash_ / "files"));
  platform::SetTrashRefusing(false);
  // The same call now succeeds, so the refusal above came from the switch and not from the path.
  EXPECT_TRUE(platform::MoveToTrash("C:\\Music\\Song.mp3"));
}

}  // namespace
