// Tests of the facade's song searches: queries of terms and the free-text marker, counting,
// free text over the song's fields (words, letter case, genre names), the most-played songs in
// the exact order of the exchange sort, checked against the full sort on random tables, and the
// streaming visits beside the listing searches (same songs, stopping, logging, the lock).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

class SearchesTest : public LibraryTest {
 protected:
  // Four songs: 0 and 1 by "The Beatles", 1 marked deleted, 2 with "Blues" only as its genre
  // name, 3 with the number 1999 in its title.
  void AddFour() {
    TMVR_Song songs[4] = {
        MakeSong("C:\\M\\help.mp3", "Help", "The Beatles", "Help!"),
        MakeSong("C:\\M\\yesterday.mp3", "Yesterday", "The Beatles", "Help!"),
        MakeSong("C:\\M\\track.mp3", "Track", "Someone", "Nothing"),
        MakeSong("C:\\M\\party.mp3", "Party like 1999", "Prince", "1999"),
    };
    songs[2].Genre = 0;  // "Blues"
    songs[0].Genre = songs[1].Genre = songs[3].Genre = 13;
    songs[1].Flags = kDeletedMark;
    for (TMVR_Song& song : songs) ASSERT_GE(engine.AddSong(song, false), 0);
  }

  std::vector<int32_t> BySQL(VXList<WDB_Query*>& query) {
    return TakeSongIDs(engine, engine.FindSongsBySQL(query));
  }
  std::vector<int32_t> ByText(const char* text) {
    return TakeSongIDs(engine, engine.FindSongsByText(text));
  }
  std::vector<int32_t> Faves(int limit) {
    return TakeSongIDs(engine, engine.FindSongsByFaves(limit));
  }
};

// A query holding only a free-text marker, owning its term.
struct Marker {
  explicit Marker(const char* text) : term(WDB_Query::Text("", opContains, text)) {
    query.Add(term.get());
  }
  explicit Marker(int32_t number) : term(WDB_Query::Number("", opContains, number)) {
    query.Add(term.get());
  }
  std::unique_ptr<WDB_Query> term;
  VXList<WDB_Query*> query;
};

// A song visitor that records what it is handed: identifiers, titles and paths, in order. It
// stops after `limit` songs (never when negative) and runs `during` on each song first.
class Recorder : public MVRENG_CMervale::SongVisitor {
 public:
  explicit Recorder(int limit = -1) : limit_(limit) {}
  bool Visit(const TMVR_Song& song) override {
    if (during) during(song);
    ids.push_back(song.SongID);
    texts.push_back(std::string(song.Title) + "|" + song.FilePath);
    return limit_ < 0 || static_cast<int>(ids.size()) < limit_;
  }

  std::function<void(const TMVR_Song&)> during;
  std::vector<int32_t> ids;
  std::vector<std::string> texts;

 private:
  int limit_;
};

// The titles and paths of a listed search, in order; deallocates the list through `engine`.
std::vector<std::string> TakeTexts(MVRENG_CMervale& engine, VXList<TMVR_Song>* list) {
  std::vector<std::string> texts;
  if (list == nullptr) return texts;
  for (int32_t i = 0; i < list->count; i++) {
    texts.push_back(std::string(list->items[i].Title) + "|" + list->items[i].FilePath);
  }
  engine.DeallocSongList(list, true);
  return texts;
}

TEST_F(SearchesTest, TermsAndTheFreeTextMarker) {
  AddFour();
  VXList<WDB_Query*> empty;
  EXPECT_EQ(BySQL(empty), (std::vector<int32_t>{0, 1, 2, 3}));  // marked songs included
  EXPECT_EQ(engine.GetSongCount(empty), 4);

  std::unique_ptr<WDB_Query> beatles(WDB_Query::Text("Artist", opIs, "the beatles"));
  std::unique_ptr<WDB_Query> yes(WDB_Query::Text("Title", opContains, "yes"));
  VXList<WDB_Query*> both;
  both.Add(beatles.get());
  both.Add(yes.get());
  EXPECT_EQ(BySQL(both), (std::vector<int32_t>{1}));
  EXPECT_EQ(engine.GetSongCount(both), 1);

  Marker marker("HELP");
  EXPECT_EQ(BySQL(marker.query), ByText("help"));
  EXPECT_EQ(ByText("HeLp"), (std::vector<int32_t>{0, 1}));
  // A second term beside the marker makes it an ordinary query of terms.
  marker.query.Add(yes.get());
  EXPECT_NE(BySQL(marker.query), ByText("help"));

  Marker number(1999);  // a number marker searches for its decimal text
  EXPECT_EQ(BySQL(number.query), (std::vector<int32_t>{3}));
  EXPECT_EQ(engine.GetSongCount(number.query), 1);
}

TEST_F(SearchesTest, FreeTextWordsMustMeetInOneField) {
  AddFour();
  EXPECT_EQ(ByText(""), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ByText(" \t "), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ByText("beatles the"), (std::vector<int32_t>{0, 1}));    // both words in "Artist"
  EXPECT_EQ(ByText("yesterday beatles"), (std::vector<int32_t>{}));  // title and artist
  EXPECT_EQ(ByText("m\\party"), (std::vector<int32_t>{3}));          // the file path
}

TEST_F(SearchesTest, TheCountLeavesOutTheGenreName) {
  AddFour();
  Marker blues("blues");
  EXPECT_EQ(BySQL(blues.query), (std::vector<int32_t>{2}));
  EXPECT_EQ(engine.GetSongCount(blues.query), 0);
  Marker beatles("BEATLES");
  EXPECT_EQ(engine.GetSongCount(beatles.query), 2);
}

TEST_F(SearchesTest, FavouritesFollowTheExchangeOrder) {
  size_t mark = Mark();
  EXPECT_EQ(engine.FindSongsByFaves(3), nullptr);
  EXPECT_EQ(Since(mark), (std::vector<std::string>{"CMervale::FindSongsByFaves - Song not found"}));
  for (int32_t plays : {5, 9, 1, 9}) {
    TMVR_Song song = MakeSong("C:\\M\\" + std::to_string(engine.GetSongCount()) + ".mp3");
    song.Plays = plays;
    ASSERT_GE(engine.AddSong(song, false), 0);
  }
  EXPECT_EQ(Faves(3), (std::vector<int32_t>{1, 3, 0}));
  EXPECT_EQ(Faves(10), (std::vector<int32_t>{1, 3, 0, 2}));
  VXList<TMVR_Song>* none = engine.FindSongsByFaves(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  engine.DeallocSongList(none, true);
  EXPECT_EQ(Faves(-1), (std::vector<int32_t>{}));
}

TEST_F(SearchesTest, EqualPlayCountsDoNotKeepTableOrder) {
  for (int32_t plays : {5, 5, 7}) {
    TMVR_Song song = MakeSong("C:\\M\\" + std::to_string(engine.GetSongCount()) + ".mp3");
    song.Plays = plays;
    ASSERT_GE(engine.AddSong(song, false), 0);
  }
  EXPECT_EQ(Faves(3), (std::vector<int32_t>{2, 1, 0}));
}

// The full exchange sort, which the favourites must reproduce for any limit.
std::vector<int32_t> FullExchangeOrder(std::vector<std::pair<int32_t, int32_t>> entries) {
  for (size_t i = 0; i + 1 < entries.size(); i++) {
    for (size_t j = i + 1; j < entries.size(); j++) {
      if (entries[j].second > entries[i].second) std::swap(entries[i], entries[j]);
    }
  }
  std::vector<int32_t> ids;
  for (const auto& entry : entries) ids.push_back(entry.first);
  return ids;
}

TEST_F(SearchesTest, FavouritesEqualTheFullExchangeSortOnRandomTables) {
  std::mt19937 random(20240611);
  std::vector<std::pair<int32_t, int32_t>> entries;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 9; i++) {
      TMVR_Song song = MakeSong("C:\\M\\" + std::to_string(round) + "-" + std::to_string(i));
      song.Plays = static_cast<int32_t>(random() % 4) - 1;  // few values: many ties
      int32_t id = engine.AddSong(song, false);
      ASSERT_GE(id, 0);
      entries.push_back({id, song.Plays});
    }
    if (round == 2) {  // a removed song takes no part
      ASSERT_TRUE(engine.DeleteSong(entries[4].first, false));
      ASSERT_TRUE(engine.DeleteSong(entries[4].first, false));
      entries.erase(entries.begin() + 4);
    }
    std::vector<int32_t> full = FullExchangeOrder(entries);
    for (size_t limit = 0; limit <= entries.size() + 1; limit++) {
      std::vector<int32_t> expected(
          full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(limit, full.size())));
      EXPECT_EQ(Faves(static_cast<int>(limit)), expected) << "limit " << limit;
    }
  }
}

// What a walk over the songs leaves behind: cursor, pending change, record buffer, some members.
struct TableState {
  int32_t current, editMode, songID, plays;
  std::string title, buffer;
  bool operator==(const TableState&) const = default;
};

TableState StateOf(const CTSongs& table) {
  return {table.current,
          table.editMode,
          table.SongID,
          table.Plays,
          table.Title,
          std::string(reinterpret_cast<const char*>(table.recordBuffer),
                      static_cast<size_t>(table.recordSize))};
}

TEST_F(SearchesTest, FavouritesLeaveTheTableAsTheWalkOverItDoes) {
  std::mt19937 random(20240917);
  std::vector<int32_t> ids;
  for (int i = 0; i < 12; i++) {
    TMVR_Song song = MakeSong("C:\\M\\s" + std::to_string(i), "Title " + std::to_string(i));
    song.Plays = static_cast<int32_t>(random() % 50);
    ids.push_back(engine.AddSong(song, false));
    ASSERT_GE(ids.back(), 0);
  }
  for (int32_t removed : {ids[3], ids[11]}) {  // the last record is not the last live one
    ASSERT_TRUE(engine.DeleteSong(removed, false));
    ASSERT_TRUE(engine.DeleteSong(removed, false));
  }
  CTSongs* table = dynamic_cast<CTSongs*>(database.FindTable("Songs"));
  ASSERT_NE(table, nullptr);
  auto start = [&] {
    ASSERT_TRUE(table->MoveTo(0));
    table->editMode = WDB_EDIT_EDIT;
  };
  start();
  VXList<TMVR_Song>* none = engine.FindSongsByFaves(0);  // no seeks after the walk
  ASSERT_NE(none, nullptr);
  engine.DeallocSongList(none, true);
  TableState afterFaves = StateOf(*table);
  start();
  for (bool on = table->MoveFirst(nullptr, false); on; on = table->MoveNext(nullptr, false)) {
  }
  EXPECT_EQ(afterFaves, StateOf(*table));
  EXPECT_EQ(afterFaves.songID, ids[10]);
  EXPECT_EQ(afterFaves.current, table->recordCount);
}

TEST_F(SearchesTest, VisitsHandOutTheSongsOfTheListsInTheirOrder) {
  AddFour();
  for (int32_t removed : {Add("C:\\M\\gone.mp3", "Gone"), Add("C:\\M\\x.mp3", "X")}) {
    ASSERT_TRUE(engine.DeleteSong(removed, false));  // marked: still found
  }
  ASSERT_TRUE(engine.DeleteSong(4, false));  // removed: a hole in the record numbers
  std::unique_ptr<WDB_Query> beatles(WDB_Query::Text("Artist", opContains, "beatles"));
  std::unique_ptr<WDB_Query> yes(WDB_Query::Text("Title", opContains, "yes"));
  std::unique_ptr<WDB_Query> none(WDB_Query::Number("Year", opGT, 3000));
  Marker marker("help");
  Marker number(1999);
  VXList<WDB_Query*> empty, artist, both, nothing;
  artist.Add(beatles.get());
  both.Add(beatles.get());
  both.Add(yes.get());
  nothing.Add(none.get());
  VXList<WDB_Query*>* queries[] = {&empty, &artist, &both, &nothing, &marker.query, &number.query};
  for (VXList<WDB_Query*>* query : queries) {
    Recorder visited;
    // The visitor may read the library meanwhile: the walk does not rest on the table's cursor.
    visited.during = [this](const TMVR_Song&) {
      TMVR_Song other;
      (void)engine.GetSong(0, other, false);  // a reading call during the visit, not its answer
    };
    ASSERT_TRUE(engine.VisitSongsBySQL(*query, visited));
    EXPECT_EQ(visited.texts, TakeTexts(engine, engine.FindSongsBySQL(*query)));
  }
  for (const char* text : {"", "help", "BEATLES the", "blues", "m\\party", "nowhere"}) {
    Recorder visited;
    ASSERT_TRUE(engine.VisitSongsByText(text, visited));
    EXPECT_EQ(visited.texts, TakeTexts(engine, engine.FindSongsByText(text))) << text;
  }
  Recorder all;
  ASSERT_TRUE(engine.VisitSongsBySQL(empty, all));
  EXPECT_EQ(all.ids, (std::vector<int32_t>{0, 1, 2, 3, 5}));
}

TEST_F(SearchesTest, AVisitStopsWhereTheVisitorSays) {
  AddFour();
  VXList<WDB_Query*> empty;
  Recorder two(2);
  EXPECT_TRUE(engine.VisitSongsBySQL(empty, two));
  EXPECT_EQ(two.ids, (std::vector<int32_t>{0, 1}));
  Recorder one(1);
  EXPECT_TRUE(engine.VisitSongsByText("beatles", one));
  EXPECT_EQ(one.ids, (std::vector<int32_t>{0}));
}

TEST_F(SearchesTest, VisitsLogAsTheirListingSiblings) {
  AddFour();
  VXList<WDB_Query*> empty;
  Marker marker("help");
  size_t mark = Mark();
  Recorder found;
  EXPECT_TRUE(engine.VisitSongsBySQL(empty, found));
  EXPECT_TRUE(engine.VisitSongsByText("help", found));
  EXPECT_EQ(Since(mark), (std::vector<std::string>{}));

  HideTable("Songs");
  Recorder missing;
  const std::string bySQL = "CMervale::FindSongsBySQL - Table not found!";
  const std::string byText = "CMervale::FindSongsByText - Table not found!";
  const struct {
    std::function<bool()> visit;
    std::function<bool()> list;
    std::string line;
  } cases[] = {
      {[&] { return engine.VisitSongsBySQL(empty, missing); },
       [&] { return engine.FindSongsBySQL(empty) != nullptr; }, bySQL},
      {[&] { return engine.VisitSongsBySQL(marker.query, missing); },
       [&] { return engine.FindSongsBySQL(marker.query) != nullptr; }, byText},
      {[&] { return engine.VisitSongsByText("help", missing); },
       [&] { return engine.FindSongsByText("help") != nullptr; }, byText},
  };
  for (const auto& each : cases) {
    mark = Mark();
    EXPECT_FALSE(each.list());
    EXPECT_FALSE(each.visit());
    EXPECT_EQ(Since(mark), (std::vector<std::string>{each.line, each.line}));
  }
  EXPECT_TRUE(missing.ids.empty());

  (void)engine.Shutdown(nullptr);  // no database at all
  EXPECT_FALSE(engine.VisitSongsBySQL(empty, missing));
  EXPECT_FALSE(engine.VisitSongsByText("", missing));
  EXPECT_TRUE(missing.ids.empty());
}

TEST_F(SearchesTest, AVisitHoldsTheLibraryLockWhileItRuns) {
  AddFour();
  // Another thread asks for the library during the first song; it may only be answered after
  // the last song was visited.
  std::atomic<bool> lastVisited{false};
  std::atomic<bool> answeredBeforeTheEnd{false};
  std::thread other;
  Recorder visited;
  visited.during = [&](const TMVR_Song& song) {
    if (song.SongID == 0) {
      other = std::thread([&] {
        (void)engine.GetSongCount();  // only to wait for the lock
        answeredBeforeTheEnd = !lastVisited;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (song.SongID == 3) lastVisited = true;
  };
  VXList<WDB_Query*> empty;
  ASSERT_TRUE(engine.VisitSongsBySQL(empty, visited));
  other.join();
  EXPECT_EQ(visited.ids, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(answeredBeforeTheEnd);
}

// The songs under a folder: a prefix of whole folder names, letters A to Z without regard to
// case, marked songs included, in table order; null or empty is the whole library.
TEST_F(SearchesTest, VisitSongsUnderFolderTakesThePathsThatBeginWithIt) {
  const int32_t a1 = Add("C:\\Music\\A\\1.mp3", "a1");
  const int32_t a2 = Add("c:\\music\\a\\sub\\2.mp3", "a2");
  const int32_t ab = Add("C:\\Music\\AB\\3.mp3", "ab");
  const int32_t other = Add("D:\\Other\\4.mp3", "other");
  ASSERT_TRUE(engine.DeleteSong(a2, false));  // marked, still visited
  struct Case {
    const char* folder;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"C:\\Music\\A\\", {a1, a2}},  {"C:\\MUSIC\\a\\", {a1, a2}},   {"C:\\Music\\", {a1, a2, ab}},
      {"C:\\Music\\A\\sub\\", {a2}}, {"C:\\Music\\A\\1.mp3\\", {}},  {"E:\\", {}},
      {"", {a1, a2, ab, other}},     {nullptr, {a1, a2, ab, other}},
  };
  const size_t quiet = Mark();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder == nullptr ? "null" : c.folder);
    Recorder visited;
    ASSERT_TRUE(engine.VisitSongsUnderFolder(c.folder, visited));
    EXPECT_EQ(visited.ids, c.ids);
  }
  EXPECT_EQ(Since(quiet), std::vector<std::string>{});  // nothing logged on success
  Recorder first(1);
  ASSERT_TRUE(engine.VisitSongsUnderFolder("C:\\", first));
  EXPECT_EQ(first.ids, std::vector<int32_t>({a1}));
  const std::string tooLong(300, 'x');
  Recorder none;
  EXPECT_TRUE(engine.VisitSongsUnderFolder(tooLong.c_str(), none));
  EXPECT_TRUE(none.ids.empty());

  HideTable("Songs");
  const size_t mark = Mark();
  Recorder missing;
  EXPECT_FALSE(engine.VisitSongsUnderFolder(nullptr, missing));
  EXPECT_TRUE(missing.ids.empty());
  EXPECT_TRUE(LoggedSince(mark, "CMervale::VisitSongsUnderFolder - Table not found!"));
}

// A paged search counts every song it selects and hands over only its page, in order, until
// the visitor stops; it logs nothing then. It fails, nothing visited and the total 0, with its
// own line for a missing table or sort field and without one for a negative offset or limit.
TEST_F(SearchesTest, APagedSearchCountsAllAndHandsOverItsPage) {
  AddFour();
  std::unique_ptr<WDB_Query> beatles(WDB_Query::Text("Artist", opIs, "the beatles"));
  VXList<WDB_Query*> empty, artist;
  artist.Add(beatles.get());
  MVRENG_CMervale::PageOrder byTitle{"Title", false, {}}, byPlaysDown{"Plays", true, {}}, table;
  const struct {
    VXList<WDB_Query*>* query;
    const char* text;
    MVRENG_CMervale::PageOrder order;
    int32_t offset, limit, stopAfter;
    std::vector<int32_t> ids;
    int32_t total;
  } cases[] = {
      {&empty, nullptr, table, 1, 2, -1, {1, 2}, 4},
      {&empty, nullptr, byTitle, 0, 10, -1, {0, 3, 2, 1}, 4},  // Help, Party, Track, Yesterday
      {&empty, nullptr, byTitle, 0, 10, 2, {0, 3}, 4},         // the visitor stops
      {&empty, nullptr, byPlaysDown, 2, 10, -1, {2, 3}, 4},    // equal keys in table order
      {&artist, nullptr, byTitle, 0, 10, -1, {0, 1}, 2},
      {&artist, "yesterday", table, 0, 10, -1, {1}, 1},  // the terms and the text
      {&empty, "blues", table, 0, 10, -1, {2}, 1},       // the genre's name, as FindSongsByText
      {&empty, "", table, 0, 0, -1, {}, 4},              // an empty text finds every song
      {&empty, nullptr, byTitle, 9, 10, -1, {}, 4},      // past the end
      {&empty, nullptr, table, 3, 10, -1, {3}, 4},       // every song: no scan, the same page
      {&empty, nullptr, table, 9, 10, -1, {}, 4},
      {&empty, nullptr, table, 0, 10, 1, {0}, 4},
  };
  const size_t mark = Mark();
  for (const auto& c : cases) {
    Recorder visited(c.stopAfter);
    int32_t total = -1;
    ASSERT_TRUE(engine.VisitSongPage(*c.query, c.text, c.order, c.offset, c.limit, visited, total));
    EXPECT_EQ(visited.ids, c.ids) << (c.order.field ? c.order.field : "table") << c.offset;
    EXPECT_EQ(total, c.total);
  }
  EXPECT_EQ(Since(mark), (std::vector<std::string>{}));

  const std::string noField = "CMervale::VisitSongPage - Field not found!";
  const std::string noTable = "CMervale::VisitSongPage - Table not found!";
  const struct {
    MVRENG_CMervale::PageOrder order;
    int32_t offset, limit;
    bool hide;
    std::vector<std::string> lines;
  } failures[] = {
      {{"Mood", false, {}}, 0, 10, false, {noField}},
      {table, -1, 10, false, {}},
      {byTitle, 0, -1, false, {}},
      {byTitle, 0, 10, true, {noTable}},
  };
  for (const auto& f : failures) {
    if (f.hide) HideTable("Songs");
    const size_t before = Mark();
    Recorder visited;
    int32_t total = -1;
    EXPECT_FALSE(engine.VisitSongPage(empty, nullptr, f.order, f.offset, f.limit, visited, total));
    EXPECT_TRUE(visited.ids.empty());
    EXPECT_EQ(total, 0);
    EXPECT_EQ(Since(before), f.lines);
  }
}

// A page sorted by album keeps each album in its order: disc, then track, then file; one sorted
// by disc numbers orders each disc's tracks so too. An order with links sorts by the name the
// first link gives (an album's artist), else by the field's own text.
TEST_F(SearchesTest, APagedSearchKeepsAlbumOrderAndSortsThroughLinks) {
  const struct {
    const char* path;
    int32_t disc, track, albumID;
    const char* artist;
  } kSongs[] = {
      {"C:\\M\\d2t1.mp3", 2, 1, 1, "Beta"},  // album artist "Zed"
      {"C:\\M\\d1t2.mp3", 1, 2, 2, "Yak"},   // "Abe"
      {"C:\\M\\d1t1b.mp3", 1, 1, 0, "Mid"},  // no album: its own artist
      {"C:\\M\\d1t1a.mp3", 1, 1, 9, "Cat"},  // an album without a name: its own artist
  };
  for (const auto& s : kSongs) {
    TMVR_Song song = MakeSong(s.path, s.path, s.artist, "One");
    song.AutoStartMil = s.disc;
    song.TrackNum = static_cast<int16_t>(s.track);
    song.AlbumID = s.albumID;
    ASSERT_GE(engine.AddSong(song, false), 0);
  }
  auto names = std::make_shared<WDB_LinkedNames>(WDB_LinkedNames{{1, "Zed"}, {2, "Abe"}, {9, ""}});
  MVRENG_CMervale::PageOrder byAlbum{"Album", true, {}}, byDisc{"AutoStartMil", false, {}},
      byArtist{"Artist", false, {}}, byAlbumArtist{"Artist", false, {{"AlbumID", names}}},
      badLink{"Artist", false, {{"Mood", names}}};
  const struct {
    MVRENG_CMervale::PageOrder order;
    std::vector<int32_t> ids;
  } cases[] = {
      {byAlbum, {3, 2, 1, 0}},  // one album: its order whatever the direction
      {byDisc, {3, 2, 1, 0}},
      {byArtist, {0, 3, 2, 1}},
      {byAlbumArtist, {1, 3, 2, 0}},  // Abe, Cat, Mid, Zed
  };
  VXList<WDB_Query*> empty;
  for (const auto& c : cases) {
    Recorder visited;
    int32_t total = -1;
    ASSERT_TRUE(engine.VisitSongPage(empty, nullptr, c.order, 0, 10, visited, total));
    EXPECT_EQ(visited.ids, c.ids) << c.order.field << " links " << c.order.links.size();
  }
  Recorder visited;
  int32_t total = -1;
  EXPECT_FALSE(engine.VisitSongPage(empty, nullptr, badLink, 0, 10, visited, total));
}

}  // namespace
}  // namespace mervale_test

namespace mervale_test {
namespace {

// With accent folding on, terms, free text and matching find "Björk" by "bjork" and "Sigur Rós"
// by "sigur ros"; off, as always, only A to Z fold.
TEST_F(SearchesTest, AccentFoldingIsAnOptionOfTermsFreeTextAndMatching) {
  TMVR_Song songs[3] = {
      MakeSong("C:\\M\\a.mp3", "J\xC3\xB3ga", "Bj\xC3\xB6rk", "Homogenic"),
      MakeSong("C:\\M\\b.mp3", "Hopp\xC3\xADpolla", "Sigur R\xC3\xB3s", "Takk"),
      MakeSong("C:\\M\\c.mp3", "\xE6\x9D\xB1\xE4\xBA\xAC", "BJORK", "Copies"),
  };
  for (TMVR_Song& song : songs) ASSERT_GE(engine.AddSong(song, false), 0);
  const struct {
    const char* field;
    const char* text;
    std::vector<int32_t> exact;
    std::vector<int32_t> folded;
  } kCases[] = {
      {"Artist", "bjork", {2}, {0, 2}},
      {"Artist", "BJ\xC3\x96RK", {}, {0, 2}},
      {"Artist", "sigur ros", {}, {1}},
      {"Title", "hoppipolla", {}, {1}},
      {"Title", "\xE6\x9D\xB1\xE4\xBA\xAC", {2}, {2}},
  };
  for (bool fold : {false, true}) {
    engine.SetAccentFolding(fold);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.field) + " " + c.text + (fold ? " folded" : " exact"));
      const std::vector<int32_t>& wanted = fold ? c.folded : c.exact;
      std::unique_ptr<WDB_Query> term(WDB_Query::Text(c.field, opContains, c.text));
      VXList<WDB_Query*> query;
      query.Add(term.get());
      EXPECT_EQ(BySQL(query), wanted);
      EXPECT_EQ(ByText(c.text), wanted);
      for (int32_t id = 0; id < 3; id++) {
        TMVR_Song song = songs[id];
        const bool listed = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
        EXPECT_EQ(engine.MatchesSingleQuery(song, *term), listed) << id;
      }
    }
  }
}

}  // namespace
}  // namespace mervale_test
