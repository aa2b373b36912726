// Tests of the playlists kept by the program: made, filled, saved and opened again (a song moved
// on disk is followed through the update: tests/tools/Cli_test.cpp); a file of another player
// imported with its paths found or reported, Latin-1 paths of an .m3u among them;
// a damaged file kept aside; names checked; saved searches current when opened.

#include "app/Playlists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

namespace fs = std::filesystem;

class PlaylistsTest : public LibraryTest {
 protected:
  std::string LibraryFolder() const { return (DriveFolder('C') / "Lib").string(); }

  // Makes the playlist `name` and answers it opened.
  Playlist Made(PlaylistStore& store, const std::string& name) {
    int32_t id = -1;
    std::string error;
    EXPECT_TRUE(store.Create(name, nullptr, &id, &error)) << error;
    Playlist playlist;
    EXPECT_TRUE(store.Open(name, &playlist, &error)) << error;
    return playlist;
  }

  std::vector<int32_t> Ids(const Playlist& playlist) {
    std::vector<int32_t> ids;
    for (const PlaylistItem& item : playlist.items) ids.push_back(item.songId);
    return ids;
  }

  void AddSongs(Playlist& playlist, const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
      TMVR_Song song;
      ASSERT_TRUE(engine.GetSong(id, song, false));
      playlist.items.push_back(PlaylistStore::ItemOf(song));
    }
  }
};

TEST_F(PlaylistsTest, AFilledPlaylistIsReadBackInItsOrder) {
  const int32_t a = Add("C:\\M\\A\\one.mp3", "One", "Ada");
  const int32_t b = Add("C:\\M\\B\\two.mp3", "Two", "Bo");
  PlaylistStore store(engine, LibraryFolder());
  Playlist playlist = Made(store, "Road trip");
  AddSongs(playlist, {b, a, b});
  std::string error;
  ASSERT_TRUE(store.Save(playlist, &error)) << error;

  Playlist read;
  ASSERT_TRUE(store.Open("ROAD TRIP", &read, &error)) << error;
  EXPECT_EQ(read.name, "Road trip");
  EXPECT_EQ(Ids(read), (std::vector<int32_t>{b, a, b}));
  // The file another player opens: paths relative to it, #EXTINF, the identifiers in comments.
  const std::string text = ReadAll(store.FilePath(read.id));
  EXPECT_NE(text.find("#PLAYLIST:Road trip\n"), std::string::npos);
  EXPECT_NE(text.find("#MERVALE-SONG:" + std::to_string(a) +
                      "\n#EXTINF:0,Ada - One\n"
                      "../../M/A/one.mp3\n"),
            std::string::npos);

  std::vector<PlaylistSummary> lists;
  ASSERT_TRUE(store.List(&lists, &error));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].name, "Road trip");
  EXPECT_EQ(lists[0].songs, 3);
}

TEST_F(PlaylistsTest, AnotherPlayersFileIsFoundByPathOrReported) {
  const int32_t a = Add("C:\\M\\A\\One.mp3", "One");
  const int32_t b = Add("C:\\M\\B\\two.mp3", "Two");
  const int32_t c = Add("C:\\M\\B\\three.mp3", "Three");
  const fs::path folder = DriveFolder('C') / "M" / "lists";
  const std::string text = "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,x\r\n../a/one.MP3\r\n" +
                           (DriveFolder('C') / "M" / "B" / "two.mp3").string() +
                           "\r\n..\\B\\three.mp3\r\n#EXTINF:9,Gone\r\n../gone.mp3\r\n";
  PlaylistDocument document;
  ASSERT_TRUE(ParsePlaylist(text, &document));
  PlaylistStore store(engine, LibraryFolder());
  Playlist imported = Made(store, "Imported");
  imported.items = store.Resolve(document, folder.string(), LineText::kUtf8);
  EXPECT_EQ(Ids(imported), (std::vector<int32_t>{a, b, c, -1}));
  EXPECT_EQ(imported.items[3].hostPath, (DriveFolder('C') / "M" / "gone.mp3").string());

  // Saved into the library's folder, the entry not found still names the same file.
  std::string error;
  ASSERT_TRUE(store.Save(imported, &error)) << error;
  Playlist read;
  ASSERT_TRUE(store.Open("Imported", &read, &error)) << error;
  EXPECT_EQ(Ids(read), (std::vector<int32_t>{a, b, c, -1}));
  EXPECT_EQ(read.items[3].hostPath, imported.items[3].hostPath);
  EXPECT_EQ(read.items[3].entry.title, "Gone");
  EXPECT_EQ(read.items[3].entry.seconds, 9);

  // Exported beside the music with absolute or relative paths.
  const PlaylistDocument plain = PlaylistText(read, folder.string(), false, false);
  EXPECT_EQ(plain.entries[0].location, "../A/One.mp3");
  EXPECT_EQ(plain.entries[0].songId, -1);
  EXPECT_EQ(PlaylistText(read, folder.string(), true, false).entries[1].location,
            (DriveFolder('C') / "M" / "B" / "two.mp3").string());
}

// An .m3u of another player may hold Latin-1 paths: a line that is not UTF-8 and finds no song
// as it is is read again from Latin-1, unless its bytes name a song or a file as they are; an
// .m3u8 is UTF-8 and read only as it is.
TEST_F(PlaylistsTest, LatinOnePathsOfAnM3uFindTheSongsOfTheirCharacters) {
  const int32_t cafe = Add("C:\\M\\Caf\xC3\xA9.mp3", "Cafe");
  const int32_t dont = Add("C:\\M\\Don\xE2\x80\x99t.mp3", "Don't");
  const int32_t naiveBytes = Add("C:\\M\\Na\xEFve.mp3", "Naive in Latin-1 bytes");
  (void)Add("C:\\M\\Na\xC3\xAFve.mp3", "Naive in UTF-8");
  (void)Add("C:\\M\\R\xC3\xA9sum\xC3\xA9.mp3", "Resume in UTF-8");
  const fs::path folder = DriveFolder('C') / "M";
  fs::create_directories(folder);
  std::ofstream(folder / "R\xE9sum\xE9.mp3") << "a file, no song";
  struct Case {
    const char* what;
    const char* location;
    LineText text;
    int32_t song;
    fs::path file;      // of an entry with no song: the file it names
    const char* title;  // of an entry with no song
  };
  const Case cases[] = {
      {"Latin-1 in an .m3u", "Caf\xE9.mp3", LineText::kUtf8OrLatin1, cafe, "", ""},
      {"Latin-1 in a Windows path, letters A to Z in any case", "..\\m\\CAF\xE9.MP3",
       LineText::kUtf8OrLatin1, cafe, "", ""},
      {"an apostrophe as a Windows player writes it", "Don\x92t.mp3", LineText::kUtf8OrLatin1, dont,
       "", ""},
      {"UTF-8 in an .m3u", "Caf\xC3\xA9.mp3", LineText::kUtf8OrLatin1, cafe, "", ""},
      {"bytes that name a song as they are", "Na\xEFve.mp3", LineText::kUtf8OrLatin1, naiveBytes,
       "", ""},
      {"bytes that name a file as they are", "R\xE9sum\xE9.mp3", LineText::kUtf8OrLatin1, -1,
       folder / "R\xE9sum\xE9.mp3", "\xC0 la carte"},
      {"found in neither reading", "Gar\xE7on.mp3", LineText::kUtf8OrLatin1, -1,
       folder / "Gar\xC3\xA7on.mp3", "\xC0 la carte"},
      {"an .m3u8 is UTF-8", "Caf\xE9.mp3", LineText::kUtf8, -1, folder / "Caf\xE9.mp3",
       "\xC0 la carte"},
  };
  PlaylistStore store(engine, LibraryFolder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaylistDocument document;
    document.entries = {{c.location, -1, 1, "\xC0 la carte"}};
    const std::vector<PlaylistItem> items = store.Resolve(document, folder.string(), c.text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].songId, c.song);
    if (c.song >= 0) continue;
    EXPECT_EQ(items[0].hostPath, c.file.string());
    // Latin-1 in an .m3u, the UTF-8 of it elsewhere: a title that is not UTF-8 is Latin-1 there.
    EXPECT_EQ(items[0].entry.title,
              c.text == LineText::kUtf8 ? "\xC0 la carte" : "\xC3\x80 la carte");
  }
}

TEST_F(PlaylistsTest, ADamagedFileIsReadAsFarAsItGoesAndKeptAside) {
  const int32_t a = Add("C:\\M\\one.mp3", "One");
  PlaylistStore store(engine, LibraryFolder());
  Playlist playlist = Made(store, "Hurt");
  const std::string damaged = std::string("#EXTM3U\n../../M/one.mp3\nbroken\0rest.mp3\n", 40);
  std::ofstream(store.FilePath(playlist.id), std::ios::binary) << damaged;
  std::string error;
  Playlist read;
  ASSERT_TRUE(store.Open("Hurt", &read, &error)) << error;
  EXPECT_TRUE(read.damaged);
  EXPECT_EQ(Ids(read), (std::vector<int32_t>{a}));
  ASSERT_TRUE(store.Save(read, &error)) << error;
  EXPECT_EQ(ReadAll(store.FilePath(read.id) + ".damaged"), damaged);
  ASSERT_TRUE(store.Open("Hurt", &read, &error)) << error;
  EXPECT_FALSE(read.damaged);
}

TEST_F(PlaylistsTest, NamesAreCheckedAndKeptApart) {
  PlaylistStore store(engine, LibraryFolder());
  int32_t id = -1;
  std::string error;
  for (const std::string& refused :
       {std::string(""), std::string("  "), std::string(32, 'n'), std::string("a\nb")}) {
    EXPECT_FALSE(store.Create(refused, nullptr, &id, &error)) << refused;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_TRUE(store.Create(std::string(31, 'n'), nullptr, &id, &error)) << error;
  ASSERT_TRUE(store.Create("One", nullptr, &id, &error)) << error;
  ASSERT_TRUE(store.Create("Two", nullptr, &id, &error)) << error;
  EXPECT_FALSE(store.Create("one", nullptr, &id, &error));
  EXPECT_FALSE(store.Rename("Two", "ONE", &error));
  ASSERT_TRUE(store.Rename("Two", "TWO", &error)) << error;
  ASSERT_TRUE(store.Rename("one", "Three", &error)) << error;
  Playlist read;
  EXPECT_FALSE(store.Open("One", &read, &error));
  ASSERT_TRUE(store.Open("three", &read, &error)) << error;
  EXPECT_EQ(read.name, "Three");
  std::string name;
  ASSERT_TRUE(store.NameOf(read.id, &name, &error)) << error;
  EXPECT_EQ(name, "Three");
  EXPECT_FALSE(store.NameOf(99, &name, &error));
  EXPECT_NE(ReadAll(store.FilePath(read.id)).find("#PLAYLIST:Three\n"), std::string::npos);
  ASSERT_TRUE(store.Delete("Three", &error)) << error;
  EXPECT_FALSE(fs::exists(store.FilePath(read.id)));
  EXPECT_FALSE(store.Delete("Three", &error));
  std::vector<PlaylistSummary> lists;
  ASSERT_TRUE(store.List(&lists, &error));
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].name, "TWO");
}

TEST_F(PlaylistsTest, ASavedSearchFindsTheSongsOfNow) {
  Add("C:\\M\\a.mp3", "Beta", "Ada");
  Add("C:\\M\\b.mp3", "Alpha", "Ada");
  Add("C:\\M\\c.mp3", "Other", "Bo");
  PlaylistStore store(engine, LibraryFolder());
  const SavedSearch search{"artist:ada", "title", 2};
  int32_t id = -1;
  std::string error;
  ASSERT_TRUE(store.Create("Ada", &search, &id, &error)) << error;
  Playlist read;
  ASSERT_TRUE(store.Open("Ada", &read, &error)) << error;
  EXPECT_TRUE(read.isSearch);
  EXPECT_EQ(Ids(read), (std::vector<int32_t>{1, 0}));
  const int32_t later = Add("C:\\M\\d.mp3", "Aardvark", "Ada");
  ASSERT_TRUE(store.Open("Ada", &read, &error)) << error;
  EXPECT_EQ(Ids(read), (std::vector<int32_t>{later, 1}));
  // Its file keeps the query, not the songs.
  const std::string text = ReadAll(store.FilePath(id));
  EXPECT_NE(text.find("#MERVALE-QUERY:artist:ada\n#MERVALE-SORT:title\n#MERVALE-LIMIT:2\n"),
            std::string::npos);
  EXPECT_EQ(text.find(".mp3"), std::string::npos);

  const SavedSearch wrong{"nofield:x", "", 0};
  EXPECT_FALSE(store.Create("Wrong", &wrong, &id, &error));
  EXPECT_NE(error.find("nofield"), std::string::npos);
  EXPECT_FALSE(store.Open("Wrong", &read, &error));
  // A query longer than its file's line could hold is refused, not kept as a damaged file.
  const SavedSearch huge{"artist:ada " + std::string(kSavedSearchLimit, 'x'), "", 0};
  EXPECT_FALSE(store.Create("Huge", &huge, &id, &error));
  EXPECT_NE(error.find("at most"), std::string::npos) << error;
  EXPECT_FALSE(store.Open("Huge", &read, &error));
}

// Whatever was read, the file written of it is read whole again: a location that escaping would
// take past the reader's line limit stays as it was read.
TEST(PlaylistTextTest, WhatIsWrittenIsReadWhole) {
  Playlist playlist;
  PlaylistItem item;
  item.hostPath = "/m/" + std::string(kPlaylistLineLimit - 8, 'x') + "  ";
  item.entry.location = "far.mp3";
  playlist.items = {item};
  PlaylistDocument read;
  ASSERT_TRUE(ParsePlaylist(FormatPlaylist(PlaylistText(playlist, "/m", true, false)), &read));
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].location, "far.mp3");
}

TEST(PlaylistPlacesTest, MovedAndRemoved) {
  const auto playlistOf = [](std::vector<int32_t> ids) {
    Playlist playlist;
    for (int32_t id : ids) playlist.items.push_back(PlaylistItem{id, "", {}});
    return playlist;
  };
  const auto idsOf = [](const Playlist& playlist) {
    std::vector<int32_t> ids;
    for (const PlaylistItem& item : playlist.items) ids.push_back(item.songId);
    return ids;
  };
  struct Move {
    int64_t from, to;
    std::vector<int32_t> after;  // empty: refused
  };
  for (const Move& m : std::vector<Move>{{1, 3, {1, 2, 0, 3}},
                                         {4, 2, {0, 3, 1, 2}},
                                         {2, 2, {0, 1, 2, 3}},
                                         {1, 4, {1, 2, 3, 0}},
                                         {0, 1, {}},
                                         {1, 5, {}}}) {
    SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
    Playlist playlist = playlistOf({0, 1, 2, 3});
    std::string error;
    EXPECT_EQ(MovePlace(&playlist, m.from, m.to, &error), !m.after.empty());
    const std::vector<int32_t> unchanged = {0, 1, 2, 3};
    EXPECT_EQ(idsOf(playlist), m.after.empty() ? unchanged : m.after);
  }
  Playlist playlist = playlistOf({0, 1, 2, 3});
  std::string error;
  ASSERT_TRUE(RemovePlaces(&playlist, {3, 1, 3}, &error));
  EXPECT_EQ(idsOf(playlist), (std::vector<int32_t>{1, 3}));
  EXPECT_FALSE(RemovePlaces(&playlist, {1, 3}, &error));
  EXPECT_EQ(error, "no place 3 in the playlist (it has 2)");
  EXPECT_EQ(idsOf(playlist), (std::vector<int32_t>{1, 3}));
}

}  // namespace
}  // namespace mervale_test
