// Tests of the transfer operations between the library tables and the application's records:
// every song field in both directions, the trimming of artist and album only, the identifier
// never taken from the caller, the burn and failure fields, and the playlist with its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

#include "tests/schema/SongMembers.h"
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

TEST_F(TransfersTest, PlaylistsKeepTheirNameAndCategory) {
  CTPlaylists* playlists = Table<CTPlaylists>("Playlists");
  ASSERT_NE(playlists, nullptr);
  TMVR_Playlist list;
  list.ListID = 12;
  list.CatID = 3;
  std::memset(list.Name, 'n', sizeof(list.Name));  // no NUL: at most 31 bytes are taken
  ASSERT_TRUE(playlists->AddNew());
  playlists->XferFromPlaylist(list);
  ASSERT_TRUE(playlists->Update());
  ASSERT_TRUE(playlists->MoveFirst(nullptr, false));
  EXPECT_EQ(playlists->ListID, 0);
  EXPECT_EQ(std::string(playlists->Name, sizeof(playlists->Name)),
            std::string(31, 'n') + std::string(1, '\0'));

  std::strcpy(list.Name, "Mine");
  ASSERT_TRUE(playlists->Edit());
  playlists->XferFromPlaylist(list);
  ASSERT_TRUE(playlists->Update());
  TMVR_Playlist read;
  std::memset(read.Name, 'x', sizeof(read.Name));
  read.Numbers.Add(1);
  ASSERT_TRUE(playlists->MoveFirst(nullptr, false));
  playlists->XferToPlaylist(read);
  EXPECT_EQ(read.ListID, 0);
  EXPECT_EQ(read.CatID, 3);
  EXPECT_EQ(read.Numbers.count, 0);
  EXPECT_EQ(std::string(read.Name, sizeof(read.Name)),
            std::string("Mine") + std::string(sizeof(read.Name) - 4, '\0'));
}

// How every text field of a test record is filled, by the field's width `n`.
struct TextCase {
  const char* what;
  std::string (*text)(size_t n);  // the field's bytes; the rest of the field stays zero
};

// The record bytes of "Songs" for one case: every text field as the case says, every number
// field a pattern of its own, Flags with the deleted mark when `marked`.
std::vector<uint8_t> SongRecord(CTSongs& table, const TextCase& texts, bool marked) {
  std::vector<uint8_t> bytes(static_cast<size_t>(table.recordSize), 0);
  for (int32_t i = 0; i < table.fields.count; i++) {
    const WDB_Field& field = *table.fields.items[i];
    uint8_t* at = bytes.data() + field.offset;
    if (field.type == WDB_TYPE_STRING) {
      const std::string text = texts.text(static_cast<size_t>(field.width));
      std::memcpy(at, text.data(), std::min(text.size(), static_cast<size_t>(field.width)));
    } else {
      for (int32_t b = 0; b < field.width; b++) at[b] = static_cast<uint8_t>(field.offset * 7 + b);
    }
  }
  if (marked) {
    const WDB_Field& flags = *table.fields.items[table.FindField("Flags")];
    bytes[static_cast<size_t>(flags.offset) + 3] |= 0x80;
  }
  return bytes;
}

// The song the record `bytes` gives, read by field name: numbers as stored, texts up to their
// first NUL and at most one byte short of their arrays, zeros after them, artist and album
// without leading blanks; the other bytes of `song` (padding) stay as they were.
void ExpectedSong(CTSongs& table, const std::vector<uint8_t>& bytes, TMVR_Song& song) {
  auto at = [&](const char* name) {
    return bytes.data() + table.fields.items[table.FindField(name)]->offset;
  };
  auto text = [&](char* to, size_t n, const char* name, bool trimmed) {
    const char* from = reinterpret_cast<const char*>(at(name));
    size_t start = 0;
    while (trimmed && start < n &&
           (from[start] == ' ' || from[start] == '\t' || from[start] == '\n')) {
      start++;
    }
    const size_t limit = std::min(n - start, n - 1);
    const void* nul = std::memchr(from + start, 0, limit);
    const size_t length = nul == nullptr ? limit : static_cast<const char*>(nul) - (from + start);
    std::memset(to, 0, n);
    std::memcpy(to, from + start, length);
  };
#define EXPECT_NUMBER(member, ...) std::memcpy(&song.member, at(#member), sizeof(song.member));
#define EXPECT_TEXT(member, size)  \
  text(song.member, size, #member, \
       std::string_view(#member) == "Artist" || std::string_view(#member) == "Album");
  MERVALE_SONG_FIELDS(EXPECT_NUMBER, EXPECT_TEXT)
#undef EXPECT_NUMBER
#undef EXPECT_TEXT
}

TEST_F(TransfersTest, ASongReadFromAnyStoredRecordIsThatRecord) {
  CTSongs* songs = Table<CTSongs>("Songs");
  ASSERT_NE(songs, nullptr);
  ASSERT_TRUE(songs->AddNew());
  ASSERT_TRUE(songs->Update());
  const TextCase cases[] = {
      {"empty", [](size_t) { return std::string(); }},
      {"one byte", [](size_t) { return std::string("a"); }},
      {"two short of the width", [](size_t n) { return std::string(n - 2, 'x'); }},
      {"one short of the width", [](size_t n) { return std::string(n - 1, 'y'); }},
      {"the whole width, no NUL", [](size_t n) { return std::string(n, 'z'); }},
      {"non-ASCII", [](size_t n) { return std::string(n / 2, '\xC3') + "\xA9\xFF"; }},
      {"bytes after the NUL",
       [](size_t n) { return "ab" + std::string(1, '\0') + std::string(n - 3, 'j'); }},
      {"leading blanks", [](size_t n) { return " \t\n" + std::string(n - 4, 'w'); }},
      {"blanks only", [](size_t n) { return std::string(n, ' '); }},
  };
  for (const TextCase& texts : cases) {
    for (bool marked : {false, true}) {
      SCOPED_TRACE(std::string(texts.what) + (marked ? ", marked" : ""));
      const std::vector<uint8_t> bytes = SongRecord(*songs, texts, marked);
      ASSERT_TRUE(songs->WriteRecord(0, bytes.data()));
      ASSERT_TRUE(songs->MoveTo(0));
      // The members hold the record's bytes, as binding by name puts them there.
      ExpectMembersHold(*songs, bytes.data());
      // Every byte of the song, padding included, whichever way it is filled.
      auto song = std::make_unique<TMVR_Song>();
      std::memset(static_cast<void*>(song.get()), 0x5a, sizeof(TMVR_Song));
      auto expected = std::make_unique<TMVR_Song>(*song);
      ExpectedSong(*songs, bytes, *expected);
      auto read = std::make_unique<TMVR_Song>(*song);
      songs->XferReadToSong(*read);
      EXPECT_EQ(std::memcmp(read.get(), expected.get(), sizeof(TMVR_Song)), 0);
      auto bound = std::make_unique<TMVR_Song>(*song);
      songs->XferToSong(*bound);
      EXPECT_EQ(std::memcmp(bound.get(), expected.get(), sizeof(TMVR_Song)), 0);
    }
  }
}

TEST(SongBinding, ADefinitionReadInPlaceOfTheDeclaredOneIsBoundByName) {
  CTSongs declared;
  ASSERT_TRUE(declared.Create());
  // A file holding the definition of "Songs" with a wider "Title" and no records.
  CTSongs wider;
  ASSERT_TRUE(wider.DefineTable("Songs", 0));
  for (int32_t i = 0; i < declared.fields.count; i++) {
    const WDB_Field& field = *declared.fields.items[i];
    const bool title = std::strcmp(field.name, "Title") == 0;
    ASSERT_TRUE(wider.AddField(field.name, field.type,
                               field.type == WDB_TYPE_STRING ? (title ? 300 : field.width) : 0));
  }
  wider.dataOffset = 8192;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(wider.WriteDefinition(file));
  ASSERT_EQ(std::fseek(file, 8191, SEEK_SET), 0);
  ASSERT_EQ(std::fputc(0, file), 0);
  ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);

  // Bound once under the declared definition, then read with the other one.
  ASSERT_TRUE(declared.AllocateRecordBuffer());
  declared.ExchangeFields(false);
  ASSERT_TRUE(declared.ReadDefinition(file));
  std::fclose(file);
  ASSERT_EQ(declared.recordSize, 4488 + 44);
  for (int32_t i = 0; i < declared.recordSize; i++) {
    declared.recordBuffer[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  std::strcpy(declared.Title, "kept");
  declared.ExchangeFields(false);
  EXPECT_STREQ(declared.Title, "kept");  // its width differs: not bound
  const int32_t trackName = declared.fields.items[declared.FindField("TrackName")]->offset;
  ASSERT_EQ(trackName, 304);
  EXPECT_EQ(std::memcmp(declared.TrackName, declared.recordBuffer + trackName, 512), 0);
  const int32_t genreID = declared.fields.items[declared.FindField("GenreID")]->offset;
  EXPECT_EQ(std::memcmp(&declared.GenreID, declared.recordBuffer + genreID, 4), 0);
}

}  // namespace
}  // namespace mervale_test
