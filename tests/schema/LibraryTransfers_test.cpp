// Tests of the transfer operations between the library tables and the application's records:
// every song field in both directions, the trimming of artist and album only, the identifier
// never taken from the caller, the burn and failure fields, and the playlist without its name.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

// A new library database at C:\Xfer\Wexbridge.wdb, open.
class TransfersTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    std::filesystem::create_directories(DriveFolder('C') / "Xfer");
    ASSERT_TRUE(database.Create("C:\\Xfer\\Wexbridge.wdb"));
    ASSERT_TRUE(database.Open("C:\\Xfer\\Wexbridge.wdb"));
  }
  void TearDown() override { EXPECT_TRUE(database.Close(nullptr)); }

  template <class T>
  T* Table(const char* name) {
    T* table = dynamic_cast<T*>(database.FindTable(name));
    EXPECT_NE(table, nullptr);
    return table;
  }

  CDBWexbridge database;
};

// A song whose every number member holds its own value.
TMVR_Song NumberedSong() {
  TMVR_Song song;
  song.SongID = 77;
  song.Genre = -2;
  song.Year = 1999;
  song.BPM = 120;
  song.Length = 215000;
  song.Format = 4;
  song.SourceID = 5;
  song.Plays = 6;
  song.BurnID = 7;
  song.TrackNum = 8;
  song.TrackCount = 9;
  song.FileSize = 10000;
  song.FileDate = 11;
  song.ImportDate = 12;
  song.Flags = 0x80000013u;
  song.BitRate = 14;
  song.SampleRate = -15;
  song.Channels = 2;
  song.StartMil = 16;
  song.EndMil = 17;
  song.AutoStartMil = 18;
  song.AutoEndMil = 19;
  song.MaxAmp = 0x0123456789abcdefull;
  song.Tag = 20;
  song.PlayDate = 21;
  song.ArtistID = 22;
  song.AlbumID = 23;
  song.GenreID = 24;
  std::strcpy(song.Title, "  Title\t");
  std::strcpy(song.TrackName, "Track");
  std::strcpy(song.Artist, "  \t\nThe Band ");
  std::strcpy(song.Album, "\n Album\r");
  std::strcpy(song.MCDI, "mcdi");
  std::strcpy(song.Comment, " comment");
  std::strcpy(song.FilePath, "C:\\Music\\a.mp3");
  return song;
}

TEST_F(TransfersTest, SongsTravelWholeWithTheTableIdentifierAndTrimmedArtistAndAlbum) {
  CTSongs* songs = Table<CTSongs>("Songs");
  ASSERT_NE(songs, nullptr);
  TMVR_Song stored = NumberedSong();
  ASSERT_TRUE(songs->AddNew());
  songs->XferFromSong(stored);
  ASSERT_TRUE(songs->Update());
  ASSERT_TRUE(songs->MoveFirst(nullptr, false));

  TMVR_Song read;
  std::memset(static_cast<void*>(&read), 0x5a, sizeof(read));
  songs->XferToSong(read);
  TMVR_Song expected = NumberedSong();
  expected.SongID = 0;  // the table's identifier, not the caller's 77
  std::memset(expected.Artist, 0, sizeof(expected.Artist));
  std::strcpy(expected.Artist, "The Band ");
  std::memset(expected.Album, 0, sizeof(expected.Album));
  std::strcpy(expected.Album, "Album\r");
  // Members compared one by one: the record has padding bytes that carry no value.
  EXPECT_EQ(read.SongID, expected.SongID);
  EXPECT_EQ(read.Genre, expected.Genre);
  EXPECT_EQ(read.Year, expected.Year);
  EXPECT_EQ(read.BPM, expected.BPM);
  EXPECT_EQ(read.Length, expected.Length);
  EXPECT_EQ(read.Format, expected.Format);
  EXPECT_EQ(read.SourceID, expected.SourceID);
  EXPECT_EQ(read.Plays, expected.Plays);
  EXPECT_EQ(read.BurnID, expected.BurnID);
  EXPECT_EQ(read.TrackNum, expected.TrackNum);
  EXPECT_EQ(read.TrackCount, expected.TrackCount);
  EXPECT_EQ(read.FileSize, expected.FileSize);
  EXPECT_EQ(read.FileDate, expected.FileDate);
  EXPECT_EQ(read.ImportDate, expected.ImportDate);
  EXPECT_EQ(read.Flags, expected.Flags);
  EXPECT_EQ(read.BitRate, expected.BitRate);
  EXPECT_EQ(read.SampleRate, expected.SampleRate);
  EXPECT_EQ(read.Channels, expected.Channels);
  EXPECT_EQ(read.StartMil, expected.StartMil);
  EXPECT_EQ(read.EndMil, expected.EndMil);
  EXPECT_EQ(read.AutoStartMil, expected.AutoStartMil);
  EXPECT_EQ(read.AutoEndMil, expected.AutoEndMil);
  EXPECT_EQ(read.MaxAmp, expected.MaxAmp);
  EXPECT_EQ(read.Tag, expected.Tag);
  EXPECT_EQ(read.PlayDate, expected.PlayDate);
  EXPECT_EQ(read.ArtistID, expected.ArtistID);
  EXPECT_EQ(read.AlbumID, expected.AlbumID);
  EXPECT_EQ(read.GenreID, expected.GenreID);
  // Texts compared over their whole arrays: zero-filled after the text.
  auto whole = [](const char* text, size_t size) { return std::string(text, size); };
  EXPECT_EQ(whole(read.Title, 256), whole(expected.Title, 256));  // untrimmed
  EXPECT_EQ(whole(read.TrackName, 512), whole(expected.TrackName, 512));
  EXPECT_EQ(whole(read.Artist, 256), whole(expected.Artist, 256));
  EXPECT_EQ(whole(read.Album, 256), whole(expected.Album, 256));
  EXPECT_EQ(whole(read.MCDI, 804), whole(expected.MCDI, 804));
  EXPECT_EQ(whole(read.Comment, 2048), whole(expected.Comment, 2048));
  EXPECT_EQ(whole(read.FilePath, 260), whole(expected.FilePath, 260));

  // An edit keeps the stored identifier as well.
  ASSERT_TRUE(songs->Edit());
  stored.SongID = 500;
  stored.Plays = 60;
  songs->XferFromSong(stored);
  ASSERT_TRUE(songs->Update());
  ASSERT_TRUE(songs->MoveFirst(nullptr, false));
  songs->XferToSong(read);
  EXPECT_EQ(read.SongID, 0);
  EXPECT_EQ(read.Plays, 60);
}

TEST_F(TransfersTest, TextsFillingTheirArraysKeepATerminatingNul) {
  CTSongs* songs = Table<CTSongs>("Songs");
  ASSERT_NE(songs, nullptr);
  TMVR_Song full;
  std::memset(full.Artist, ' ', sizeof(full.Artist));  // blanks only: trimmed to nothing
  std::memset(full.Album, 'b', sizeof(full.Album));    // no NUL anywhere
  std::memset(full.Comment, 'c', sizeof(full.Comment));
  ASSERT_TRUE(songs->AddNew());
  songs->XferFromSong(full);
  ASSERT_TRUE(songs->Update());
  ASSERT_TRUE(songs->MoveFirst(nullptr, false));
  TMVR_Song read;
  songs->XferToSong(read);
  EXPECT_EQ(std::string(read.Artist), "");
  EXPECT_EQ(std::string(read.Album), std::string(255, 'b'));
  EXPECT_EQ(std::string(read.Comment), std::string(2047, 'c'));
}

TEST_F(TransfersTest, BurnsAndFailuresMoveTheirOwnFields) {
  CTBurns* burns = Table<CTBurns>("Burns");
  CTBurnFails* fails = Table<CTBurnFails>("BurnFails");
  ASSERT_NE(burns, nullptr);
  ASSERT_NE(fails, nullptr);
  TMVR_Burn burn{};
  burn.BurnID = 41;
  burn.Date = 20240101;
  burn.Time = 1230;
  burn.MediaSize = 74;
  burn.Mode = -1;
  burn.Flags = 0xf0000001u;
  burn.FailCode = 3;
  burn.Track = 7;
  for (WDB_CTable* table : {static_cast<WDB_CTable*>(burns), static_cast<WDB_CTable*>(fails)}) {
    ASSERT_TRUE(table->AddNew());
  }
  burns->XferFromBurn(burn);
  ASSERT_TRUE(burns->Update());
  fails->XferFromBurnFail(burn);
  ASSERT_TRUE(fails->Update());

  TMVR_Burn read{};
  read.FailCode = 9;
  read.Track = 9;
  read.Spare1 = 9;
  read.Numbers.Add(5);
  ASSERT_TRUE(burns->MoveFirst(nullptr, false));
  burns->XferToBurn(read);
  EXPECT_EQ(read.BurnID, 0);
  EXPECT_EQ(read.Date, 20240101);
  EXPECT_EQ(read.Time, 1230);
  EXPECT_EQ(read.MediaSize, 74);
  EXPECT_EQ(read.Mode, -1);
  EXPECT_EQ(read.Flags, 0xf0000001u);
  EXPECT_EQ(read.FailCode, 0);
  EXPECT_EQ(read.Track, 0);
  EXPECT_EQ(read.Spare1, 0);
  EXPECT_EQ(read.Numbers.count, 0);

  ASSERT_TRUE(fails->MoveFirst(nullptr, false));
  fails->XferToBurnFail(read);
  EXPECT_EQ(read.BurnID, 0);
  EXPECT_EQ(read.Flags, 0xf0000001u);
  EXPECT_EQ(read.FailCode, 3);
  EXPECT_EQ(read.Track, 7);
}

TEST_F(TransfersTest, PlaylistsMoveOnlyTheirCategory) {
  CTPlaylists* playlists = Table<CTPlaylists>("Playlists");
  ASSERT_NE(playlists, nullptr);
  TMVR_Playlist list;
  list.ListID = 12;
  list.CatID = 3;
  std::strcpy(list.Name, "Mine");
  ASSERT_TRUE(playlists->AddNew());
  playlists->XferFromPlaylist(list);
  ASSERT_TRUE(playlists->Update());
  ASSERT_TRUE(playlists->MoveFirst(nullptr, false));
  EXPECT_STREQ(playlists->Name, "");

  TMVR_Playlist read;
  std::strcpy(read.Name, "stale");
  read.Numbers.Add(1);
  playlists->XferToPlaylist(read);
  EXPECT_EQ(read.ListID, 0);
  EXPECT_EQ(read.CatID, 3);
  EXPECT_EQ(read.Numbers.count, 0);
  EXPECT_EQ(std::string(read.Name, sizeof(read.Name)), std::string(sizeof(read.Name), '\0'));
}

}  // namespace
}  // namespace mervale_test
