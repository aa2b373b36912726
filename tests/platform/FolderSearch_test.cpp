// Tests of the folder listing: wildcard patterns matched without regard to case, name order,
// files told from folders, names that cannot be library names, and searches that find nothing.

#include "platform/FolderSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Log.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

// Returns the matched names in the order the search yields them. A search that cannot start gives
// an empty list, so an expected {} in the tests below means that FindFirstFileA returned
// INVALID_HANDLE_VALUE.
std::vector<std::string> Find(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  // FindFirstFileA has already filled data with the first match, so the name is stored before the
  // search advances; testing first would lose it.
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(search, &data));
  // A finished search must keep answering false when asked again, and its handle must still close.
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  return names;
}

class FolderSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    const fs::path music = DriveFolder('C') / "Music";
    fs::create_directories(music / "Sub");
    // Each file holds its own name as content, so its size is the length of its name. These 12
    // files and the folder Sub make the 13 entries counted below. x.wav and X.wav stay two files
    // only where the file system tells case apart.
    for (const char* name : {"SONG.MP3", "b.mp3", "a.Mp3", "notes.txt", ".hidden.mp3", "x.wav",
                             "X.wav", "abcabc", "abc", "ab", "a.b.c", "a*b"}) {
      std::ofstream(music / name) << name;
    }
  }
};

TEST_F(FolderSearchTest, MatchesPatternsWithoutRegardToCaseInNameOrder) {
  using Names = std::vector<std::string>;
  const struct {
    const char* pattern;
    Names names;
  } cases[] = {
      {"C:\\Music\\*.mp3", {".hidden.mp3", "a.Mp3", "b.mp3", "SONG.MP3"}},
      {"c:\\music\\*.MP3", {".hidden.mp3", "a.Mp3", "b.mp3", "SONG.MP3"}},
      {"C:\\Music\\*.wav", {"X.wav", "x.wav"}},  // same name but for case: byte order
      {"C:\\Music\\?.mp3", {"a.Mp3", "b.mp3"}},
      {"C:\\Music\\*abc", {"abc", "abcabc"}},
      {"C:\\Music\\a*c", {"a.b.c", "abc", "abcabc"}},
      {"C:\\Music\\???", {"a*b", "abc", "Sub"}},
      {"C:\\Music\\*b", {"a*b", "ab", "Sub"}},
      {"C:\\Music\\s*3", {"SONG.MP3"}},
      {"C:\\Music\\Sub", {"Sub"}},
      {"C:\\Music\\*.wma", {}},
      {"C:\\Music\\", {}},  // no name pattern
      {"C:\\Missing\\*", {}},
      {"Q:\\Music\\*", {}},
      {"..\\c\\Music\\*.txt", {"notes.txt"}},  // relative to the current folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.pattern), c.names) << c.pattern;
  }
  EXPECT_EQ(Find("C:\\Music\\*").size(), 13u);  // every entry but "." and ".."
}

TEST_F(FolderSearchTest, TellsFoldersFromFilesAndGivesSizeAndTime) {
  // from_sys converts Unix seconds to the file clock, whose epoch may differ; modifiedTime must
  // come back as the same Unix seconds.
  fs::last_write_time(DriveFolder('C') / "Music" / "b.mp3",
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds(std::chrono::seconds(1015491900))));
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("C:\\Music\\Sub", &data);
  // A failed search ends the test here, before data is read unfilled.
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  search = FindFirstFileA("C:\\Music\\B.MP3", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // The five bytes are the text "b.mp3" that SetUp wrote.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.modifiedTime, 1015491900);
  // The pattern was B.MP3, but the result carries the name as stored on disk.
  EXPECT_STREQ(data.cFileName, "b.mp3");
  FindClose(search);
}

// A name holding a backslash cannot be part of a library path: it is listed, marked so, for the
// caller to pass over and tell.
TEST_F(FolderSearchTest, MarksNamesHoldingABackslash) {
  // On a POSIX file system a backslash is an ordinary character, so this makes one file in Music,
  // not a folder named bad.
  std::ofstream(DriveFolder('C') / "Music" / "bad\\name.mp3") << "x";
  EXPECT_EQ(Find("C:\\Music\\*.mp3"), (std::vector<std::string>{".hidden.mp3", "a.Mp3", "b.mp3",
                                                                "bad\\name.mp3", "SONG.MP3"}));
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("C:\\Music\\bad*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_UNSTORABLE);
  FindClose(search);
  // The same data is filled again, so a mark left over from the previous result would show here.
  search = FindFirstFileA("C:\\Music\\b.mp3", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(search);
}

TEST_F(FolderSearchTest, RefusesBadInput) {
  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA("C:\\Music\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileA(nullptr, &data));
  EXPECT_FALSE(FindClose(nullptr));
}

}  // namespace
