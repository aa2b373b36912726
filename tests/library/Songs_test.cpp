// Tests of the facade's song operations: the branches of AddSong and their results, the states
// of a song through mark, removal (with its file sent to the trash or left) and undelete, paths
// found without regard to case and under a changed path, the margin-filling addition, and the
// log lines, long ones included.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Trash.h"

#include "tests/library/LibraryFixture.h"
#include "tests/schema/SongMembers.h"

namespace mervale_test {
namespace {

using SongsTest = LibraryTest;

TEST_F(SongsTest, AddSongBranchesAndTheirResults) {
  // The first song of a new table receives identifier 0.
  TMVR_Song first = MakeSong("C:\\Music\\one.mp3", "One");
  ASSERT_EQ(engine.AddSong(first, false), 0);
  EXPECT_EQ(first.SongID, 0);

  TMVR_Song second = MakeSong("C:\\Music\\two.mp3", "Two");
  ASSERT_EQ(engine.AddSong(second, false), 1);
  EXPECT_EQ(second.SongID, 1);
  // Now positive: an edit of the same record, nothing added.
  std::strcpy(second.Title, "Two again");
  EXPECT_EQ(engine.AddSong(second, false), 1);
  EXPECT_EQ(engine.GetSongCount(), 2);

  // Identifier 0 again: the path check. Refused, then a replacement keeping identifier 0.
  std::strcpy(first.Title, "One replaced");
  size_t mark = Mark();
  EXPECT_EQ(engine.AddSong(first, false), -1);
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{
                "CMervale::AddSong - Adding , , One replaced",
                "CMervale::AddSong - Add is actually add but existing filePath was found",
                "CMervale::AddSong - Found filePath for songID = 0 but told not to replace"}));
  TMVR_Song other = MakeSong("c:\\MUSIC\\ONE.mp3", "Other case");
  other.SongID = -7;
  EXPECT_EQ(engine.AddSong(other, true), 0);
  EXPECT_EQ(other.SongID, 0);

  TMVR_Song stray = MakeSong("C:\\Music\\new.mp3");
  stray.SongID = 40;
  mark = Mark();
  EXPECT_EQ(engine.AddSong(stray, true), -2);
  EXPECT_TRUE(LoggedSince(mark, "CMervale::AddSong - Song has ID but not in DB, id = 40"));
  EXPECT_EQ(engine.GetSongCount(), 2);

  TMVR_Song read;
  ASSERT_TRUE(engine.GetSong(0, read, false));
  EXPECT_STREQ(read.Title, "Other case");
  EXPECT_STREQ(read.FilePath, "c:\\MUSIC\\ONE.mp3");
  ASSERT_TRUE(engine.GetSong(1, read, false));
  EXPECT_STREQ(read.Title, "Two again");
}

TEST_F(SongsTest, ANewSongIsAddedWithEveryStepLogged) {
  TMVR_Song song = MakeSong("C:\\Music\\a.mp3", "Title", "Artist", "Album");
  size_t mark = Mark();
  ASSERT_EQ(engine.AddSong(song, false), 0);
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::AddSong - Adding Artist, Album, Title",
                                      "CMervale::AddSong - Adding song record - add",
                                      "CMervale::AddSong - Adding song record - xfer from song",
                                      "CMervale::AddSong - Adding song record - commit",
                                      "CMervale::AddSong - Adding song record - refresh",
                                      "CMervale::AddSong - Ended after add with song ID = 0"}));
  TMVR_Song read;
  mark = Mark();
  ASSERT_TRUE(engine.FindSongByPath(read, "C:\\Music\\A.MP3", 12345));
  EXPECT_EQ(Since(mark), (std::vector<std::string>{
                             "CMervale::FindSongByPath - Searching for C:\\Music\\A.MP3",
                             "CMervale::FindSongByPath - Song found, transfering from record.",
                             "CMervale::FindSongByPath - Song transfered, exiting."}));
  EXPECT_STREQ(read.Artist, "Artist");
  read.Year = -4;
  read.Genre = 300;
  read.Flags = kDeletedMark | 3;
  ASSERT_TRUE(engine.UpdateSong(read));
  mark = Mark();
  ASSERT_TRUE(engine.GetSong(0, read, false));
  EXPECT_EQ(Since(mark), (std::vector<std::string>{
                             "CMervale::GetSong - Parameters: id = 0",
                             "CMervale::GetSong - Found id = 0, artist = Artist, album = Album, "
                             "title = Title, path = C:\\Music\\a.mp3, year = -4, genre = 300, "
                             "flags = -2147483645"}));
  mark = Mark();
  EXPECT_FALSE(engine.FindSongByPath(read, "C:\\Music\\b.mp3", 0));
  EXPECT_FALSE(engine.GetSong(3, read, false));
  TMVR_Song missing;
  missing.SongID = 3;
  EXPECT_FALSE(engine.UpdateSong(missing));
  EXPECT_EQ(Since(mark), (std::vector<std::string>{
                             "CMervale::FindSongByPath - Searching for C:\\Music\\b.mp3",
                             "CMervale::FindSongByPath - Song not found, path = C:\\Music\\b.mp3",
                             "CMervale::GetSong - Parameters: id = 3",
                             "CMervale::GetSong - Song not found, id = 3",
                             "CMervale::UpdateSong - Song not found, id = 3"}));
}

// The song's texts may fill their arrays without a terminating NUL; lines that would not fit
// their buffers are shortened.
TEST_F(SongsTest, FullTextsAreStoredWithinTheirFieldsAndLongLinesShortened) {
  TMVR_Song song;
  std::memset(song.Title, 't', sizeof(song.Title));
  std::memset(song.Artist, 'a', sizeof(song.Artist));
  std::memset(song.Album, 'b', sizeof(song.Album));
  std::memset(song.Comment, 'c', sizeof(song.Comment));
  std::memset(song.FilePath, 'p', sizeof(song.FilePath));
  size_t mark = Mark();
  ASSERT_EQ(engine.AddSong(song, false), 0);
  // The caller's texts are logged up to their arrays' ends; the stored ones keep 255 bytes.
  EXPECT_EQ(Since(mark)[0], "CMervale::AddSong - Adding " + std::string(256, 'a') + ", " +
                                std::string(256, 'b') + ", " + std::string(256, 't'));
  TMVR_Song read;
  mark = Mark();
  ASSERT_TRUE(engine.GetSong(0, read, false));
  EXPECT_EQ(std::string(read.Title), std::string(255, 't'));
  EXPECT_EQ(std::string(read.Comment), std::string(2047, 'c'));
  EXPECT_EQ(std::string(read.FilePath), std::string(259, 'p'));
  std::vector<std::string> lines = Since(mark);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].size(), 1023u);  // the found line is longer than its 1024-byte buffer
  EXPECT_EQ(lines[1].rfind("CMervale::GetSong - Found id = 0, artist = aaa", 0), 0u);

  std::string longPath(3000, 'q');
  mark = Mark();
  EXPECT_FALSE(engine.FindSongByPath(read, longPath.c_str(), 0));
  for (const std::string& line : Since(mark)) EXPECT_LE(line.size(), 1023u);
}

TEST_F(SongsTest, AChangedPathIsFoundAtOnce) {
  ASSERT_EQ(Add("C:\\Music\\old.mp3"), 0);
  ASSERT_EQ(Add("C:\\Music\\keep.mp3"), 1);
  TMVR_Song song;
  ASSERT_TRUE(engine.GetSong(0, song, false));
  std::strcpy(song.FilePath, "C:\\Music\\new.mp3");
  ASSERT_TRUE(engine.UpdateSong(song));
  TMVR_Song read;
  ASSERT_TRUE(engine.FindSongByPath(read, "C:\\Music\\new.mp3", 0));
  EXPECT_EQ(read.SongID, 0);
  EXPECT_FALSE(engine.FindSongByPath(read, "C:\\Music\\old.mp3", 0));
  // An edit through AddSong (a positive identifier) as well; its old path is free again.
  ASSERT_TRUE(engine.GetSong(1, song, false));
  std::strcpy(song.FilePath, "C:\\Music\\newer.mp3");
  ASSERT_EQ(engine.AddSong(song, false), 1);
  ASSERT_TRUE(engine.FindSongByPath(read, "C:\\Music\\newer.mp3", 0));
  EXPECT_EQ(read.SongID, 1);
  EXPECT_EQ(Add("C:\\Music\\keep.mp3"), 2);
  EXPECT_EQ(Add("C:\\Music\\old.mp3"), 3);
  EXPECT_EQ(Add("C:\\Music\\new.mp3"), -1);
}

// A lookup by path or identifier gives the song, and leaves the table's members and buffer, as
// the table's own seek and transfer do, for texts of every length their arrays hold, non-ASCII
// texts, leading blanks and marked songs.
TEST_F(SongsTest, LookupsGiveTheSongTheTableTransfers) {
  struct Texts {
    size_t length;  // of title, artist, album and comment, at most their arrays less one
    char fill;
  };
  const Texts cases[] = {{0, 'a'}, {1, 'b'}, {17, '\xC3'}, {254, ' '}, {255, 'e'}};
  std::vector<TMVR_Song> stored;
  for (size_t i = 0; i < std::size(cases); i++) {
    TMVR_Song song = MakeSong("C:\\Music\\" + std::to_string(i) + "\xC3\xA9.mp3");
    std::memset(song.Title, cases[i].fill, cases[i].length);
    std::memset(song.Artist, cases[i].fill, cases[i].length);
    std::memset(song.Album, cases[i].fill, cases[i].length);
    std::memset(song.Comment, cases[i].fill, cases[i].length * 8);
    song.Year = static_cast<int16_t>(1990 + i);
    song.MaxAmp = 0x0102030405060708ull * (i + 1);
    song.Flags = i % 2 == 1 ? kDeletedMark | static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
    song.SongID = -1;
    ASSERT_EQ(engine.AddSong(song, false), static_cast<int32_t>(i));
    stored.push_back(song);
  }
  CTSongs* table = dynamic_cast<CTSongs*>(database.FindTable("Songs"));
  ASSERT_NE(table, nullptr);
  // Songs filled from one pattern, so that every byte compares, padding included.
  auto pattern = std::make_unique<TMVR_Song>();
  std::memset(static_cast<void*>(pattern.get()), 0x5a, sizeof(TMVR_Song));
  for (size_t i = 0; i < stored.size(); i++) {
    SCOPED_TRACE(i);
    std::string upper = stored[i].FilePath;
    for (char& c : upper) c = platform::AsciiUpper(c);
    auto byPath = std::make_unique<TMVR_Song>(*pattern);
    ASSERT_TRUE(engine.FindSongByPath(*byPath, upper.c_str(), 0));
    const std::vector<uint8_t> buffer(table->recordBuffer, table->recordBuffer + table->recordSize);
    ExpectMembersHold(*table, buffer.data());  // each at its field
    auto byID = std::make_unique<TMVR_Song>(*pattern);
    ASSERT_TRUE(engine.GetSong(static_cast<int32_t>(i), *byID, false));
    // The table's way: seek, then the transfer that binds the members again.
    ASSERT_TRUE(table->SeekString("FilePath", upper.c_str()));
    EXPECT_EQ(std::vector<uint8_t>(table->recordBuffer, table->recordBuffer + table->recordSize),
              buffer);
    auto transferred = std::make_unique<TMVR_Song>(*pattern);
    table->XferToSong(*transferred);
    EXPECT_EQ(std::memcmp(byPath.get(), transferred.get(), sizeof(TMVR_Song)), 0);
    EXPECT_EQ(std::memcmp(byID.get(), transferred.get(), sizeof(TMVR_Song)), 0);
    EXPECT_EQ(byPath->Flags, stored[i].Flags);
  }
}

// The 100th addition fills the margin and rewrites the file; its identifier is still the one
// read back from the new record, and every song stays where it belongs.
TEST_F(SongsTest, AdditionsAcrossTheMarginRewriteKeepTheirIdentifiers) {
  for (int32_t i = 0; i < 205; i++) {
    ASSERT_EQ(Add("C:\\Music\\" + std::to_string(i) + ".mp3", "t" + std::to_string(i)), i);
  }
  for (int32_t i : {0, 98, 99, 100, 199, 204}) {
    TMVR_Song read;
    ASSERT_TRUE(engine.GetSong(i, read, false));
    EXPECT_EQ(std::string(read.Title), "t" + std::to_string(i));
  }
  EXPECT_EQ(engine.GetSongCount(), 205);
}

class SongStatesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directories(DriveFolder('C') / "Music");
    std::ofstream(DriveFolder('C') / "Music" / "song.mp3") << "music";
    ASSERT_EQ(Add("C:\\Music\\song.mp3"), 0);
  }
  void TearDown() override {
    platform::SetTrashRefusing(false);
    LibraryTest::TearDown();
  }
  uint32_t StoredFlags() {
    TMVR_Song song;
    EXPECT_TRUE(engine.GetSong(0, song, false));
    return song.Flags;
  }
  bool FileInPlace() { return std::filesystem::exists(DriveFolder('C') / "Music" / "song.mp3"); }
  std::filesystem::path Trash() {
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  }
};

// Who set the mark: an update that found the file gone (kGoneMark beside it) or the user. A
// user's mark is never taken for an update's; a mark stays as it was when an update finds it.
TEST_F(SongStatesTest, AnUpdatesGoneMarkAndTheUsersMarkStayApart) {
  struct Case {
    const char* what;
    uint32_t before;
    std::function<bool(MVRENG_CMervale&)> act;
    uint32_t after;
  };
  const Case cases[] = {
      {"gone", 0x10, [](MVRENG_CMervale& e) { return e.MarkSongGone(0); },
       0x10 | kDeletedMark | kGoneMark},
      {"gone, marked by the user before", kDeletedMark,
       [](MVRENG_CMervale& e) { return e.MarkSongGone(0); }, kDeletedMark},
      {"gone twice", kDeletedMark | kGoneMark, [](MVRENG_CMervale& e) { return e.MarkSongGone(0); },
       kDeletedMark | kGoneMark},
      {"the user marks", kGoneMark, [](MVRENG_CMervale& e) { return e.DeleteSong(0, false); },
       kDeletedMark},
      {"restored", kDeletedMark | kGoneMark | 0x10,
       [](MVRENG_CMervale& e) { return e.UndeleteSong(0); }, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(0, song, false));
    song.Flags = c.before;
    ASSERT_TRUE(engine.UpdateSong(song));
    EXPECT_TRUE(c.act(engine));
    EXPECT_EQ(StoredFlags(), c.after);
  }
  EXPECT_FALSE(engine.MarkSongGone(99));
}

TEST_F(SongStatesTest, MarkUndeleteAndRemovalWithoutTheFile) {
  ASSERT_TRUE(engine.DeleteSong(0, true));  // first delete only marks, whatever deleteFile says
  EXPECT_EQ(StoredFlags(), kDeletedMark);
  EXPECT_TRUE(FileInPlace());
  TMVR_Song read;
  EXPECT_TRUE(engine.FindSongByPath(read, "C:\\Music\\song.mp3", 0));  // marked: still found
  ASSERT_TRUE(engine.UndeleteSong(0));
  EXPECT_EQ(StoredFlags(), 0u);
  ASSERT_TRUE(engine.UndeleteSong(0));
  EXPECT_EQ(StoredFlags(), 0u);

  // A marked path refuses an addition and stays marked; a replacement takes the new flags.
  ASSERT_TRUE(engine.DeleteSong(0, false));
  TMVR_Song again = MakeSong("C:\\Music\\song.mp3");
  EXPECT_EQ(engine.AddSong(again, false), -1);
  EXPECT_EQ(StoredFlags(), kDeletedMark);
  EXPECT_EQ(engine.AddSong(again, true), 0);
  EXPECT_EQ(StoredFlags(), 0u);
  read.SongID = 0;
  ASSERT_TRUE(engine.GetSong(0, read, false));
  read.Flags = kDeletedMark | 0x10;
  ASSERT_TRUE(engine.UpdateSong(read));  // UpdateSong marks as well
  EXPECT_EQ(StoredFlags(), kDeletedMark | 0x10);

  ASSERT_TRUE(engine.DeleteSong(0, false));  // marked: removed, the file left
  EXPECT_TRUE(FileInPlace());
  size_t mark = Mark();
  EXPECT_FALSE(engine.GetSong(0, read, false));
  EXPECT_FALSE(engine.UpdateSong(read));
  EXPECT_FALSE(engine.DeleteSong(0, true));
  EXPECT_FALSE(engine.UndeleteSong(0));
  EXPECT_FALSE(engine.FindSongByPath(read, "C:\\Music\\song.mp3", 0));
  EXPECT_EQ(
      Since(mark),
      (std::vector<std::string>{
          "CMervale::GetSong - Parameters: id = 0", "CMervale::GetSong - Song not found, id = 0",
          "CMervale::UpdateSong - Song not found, id = 0",
          "CMervale::DeleteSong - Song not found, id = 0",
          "CMervale::UndeleteSong - Song not found, id = 0",
          "CMervale::FindSongByPath - Searching for C:\\Music\\song.mp3",
          "CMervale::FindSongByPath - Song not found, path = C:\\Music\\song.mp3"}));
  EXPECT_EQ(engine.GetSongCount(), 1);  // counted until the file is rewritten
}

TEST_F(SongStatesTest, RemovalWithTheFileSendsItToTheTrash) {
  ASSERT_TRUE(engine.DeleteSong(0, true));
  ASSERT_TRUE(engine.DeleteSong(0, true));
  EXPECT_FALSE(FileInPlace());
  EXPECT_TRUE(std::filesystem::exists(Trash() / "files" / "song.mp3"));
  EXPECT_TRUE(std::filesystem::exists(Trash() / "info" / "song.mp3.trashinfo"));
  TMVR_Song read;
  EXPECT_FALSE(engine.GetSong(0, read, false));
}

TEST_F(SongStatesTest, ATrashThatRefusesLeavesTheFileAndStillRemovesTheSong) {
  platform::SetTrashRefusing(true);
  ASSERT_TRUE(engine.DeleteSong(0, false));
  size_t mark = Mark();
  ASSERT_TRUE(engine.DeleteSong(0, true));
  EXPECT_TRUE(FileInPlace());
  EXPECT_EQ(Since(mark), (std::vector<std::string>{
                             "CMervale::DeleteSong - Could not move the file to the trash, path = "
                             "C:\\Music\\song.mp3"}));
  TMVR_Song read;
  EXPECT_FALSE(engine.GetSong(0, read, false));
}

}  // namespace
}  // namespace mervale_test
