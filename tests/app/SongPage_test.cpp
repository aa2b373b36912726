// The counted, paged search against the full one it stands for: on a table of generated songs
// (ties, letter case, accents, leading blanks, bytes beyond ASCII, genres without a name, sizes of
// 2 GiB and more, marked and removed songs), every query, shown set, sort field, direction, offset
// and limit gives the total and the page that visiting every song, sorting the copies stably
// and cutting the page out gives; with the record store's copy and without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/WDB_Query.h"
#include "engine/WDB_RecordStore.h"
#include "platform/TextFolding.h"

#include "app/QueryTerms.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "tests/library/LibraryFixture.h"

namespace {

using mervale_test::MakeSong;

// A sort field and the key the full search sorted a song's copy by: a text folded for
// matching, or a number; then, ascending whichever the direction, the keys that keep an
// artist's albums and an album's discs, tracks and files in order.
using Ties = std::tuple<std::string, int, int, std::string>;
struct SortCase {
  const char* field;
  std::function<std::string(const TMVR_Song&)> text;
  std::function<int64_t(const TMVR_Song&)> number;
  std::function<Ties(const TMVR_Song&)> ties = nullptr;
};

std::string Folded(const char* text) {
  std::string folded;
  platform::FoldForMatching(text, std::strlen(text), &folded);
  return folded;
}

const SortCase kSorts[] = {
    {nullptr, nullptr, nullptr},
    {"Title", [](const TMVR_Song& s) { return Folded(s.Title); }, nullptr},
    {"Artist", [](const TMVR_Song& s) { return Folded(s.Artist); }, nullptr,
     [](const TMVR_Song& s) {
       return Ties(Folded(s.Album), s.AutoStartMil, s.TrackNum, Folded(s.FilePath));
     }},
    {"Album", [](const TMVR_Song& s) { return Folded(s.Album); }, nullptr,
     [](const TMVR_Song& s) { return Ties("", s.AutoStartMil, s.TrackNum, Folded(s.FilePath)); }},
    {"AutoStartMil", nullptr, [](const TMVR_Song& s) { return s.AutoStartMil; },
     [](const TMVR_Song& s) { return Ties("", 0, s.TrackNum, Folded(s.FilePath)); }},
    {"Genre", [](const TMVR_Song& s) { return Folded(GenreName(s.Genre)); }, nullptr},
    {"SongID", nullptr, [](const TMVR_Song& s) { return s.SongID; }},
    {"Year", nullptr, [](const TMVR_Song& s) { return s.Year; }},
    {"Plays", nullptr, [](const TMVR_Song& s) { return s.Plays; }},
    {"Length", nullptr, [](const TMVR_Song& s) { return s.Length; }},
    {"TrackNum", nullptr, [](const TMVR_Song& s) { return s.TrackNum; }},
    {"Format", nullptr, [](const TMVR_Song& s) { return s.Format; }},
    {"FileSize", nullptr, [](const TMVR_Song& s) { return static_cast<uint32_t>(s.FileSize); }},
};

// Runs the fixture with the record store's in-memory copy (true) or reading the file (false).
class SongPageTest : public mervale_test::LibraryTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WDB_RecordStore::UseCopy(GetParam());
    LibraryTest::SetUp();
  }
  void TearDown() override {
    LibraryTest::TearDown();
    WDB_RecordStore::UseCopy(true);
  }

  // Songs drawn from small sets, so that keys tie often; some marked, some removed.
  void AddSongs(int count) {
    std::mt19937 random(7);
    const char* words[] = {"love", "Love", " night", "\tmoon", "Night",     "caf\xc3\xa9", "",
                           "ab",   "AB",   "a",      "zebra",  "\xe9t\xe9", "\xc3\x93la",  "ola"};
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    const int16_t genres[] = {0, 13, 17, 17, -1, 126, 200, 80};
    const int32_t sizes[] = {4000000, 0, -1, INT32_MIN, 4000000, 123};
    for (int i = 0; i < count; i++) {
      TMVR_Song song = MakeSong("C:\\M\\" + std::to_string(i) + word() + ".mp3", word() + word(),
                                word() + word(), word());
      song.SongID = -1;
      song.Genre = genres[random() % std::size(genres)];
      song.Year = static_cast<int16_t>(random() % 3 == 0 ? 0 : 1990 + random() % 20);
      song.Plays = static_cast<int32_t>(random() % 4);
      song.Length = static_cast<int32_t>(random() % 5) * 1000 - 1000;
      song.TrackNum = static_cast<int16_t>(random() % 4);
      song.AutoStartMil = static_cast<int32_t>(random() % 3);
      song.Format = static_cast<int16_t>(random() % 3);
      song.FileSize = sizes[random() % std::size(sizes)];
      song.Flags = random() % 4 == 0 ? kDeletedMark : 0;
      ASSERT_GE(engine.AddSong(song, false), 0);
    }
    for (int32_t id = 3; id < count; id += 11) {  // removed: a marked song goes with one delete
      TMVR_Song stored;
      ASSERT_TRUE(engine.GetSong(id, stored, false));
      if ((stored.Flags & kDeletedMark) == 0) {
        ASSERT_TRUE(engine.DeleteSong(id, false));
      }
      ASSERT_TRUE(engine.DeleteSong(id, false));
      ASSERT_FALSE(engine.GetSong(id, stored, false));
    }
  }
};

// The words of a command line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What the endpoint answered before the paged search, without the cut: every shown song of the
// query visited, the copies sorted stably by the key (descending: greater first, equal keys in
// table order), each song as its JSON.
std::vector<std::string> FullSearch(MVRENG_CMervale& engine, const std::string& line, Shown shown,
                                    const SortCase& sort, bool descending) {
  SongQuery query;
  std::string error;
  EXPECT_TRUE(query.Parse(Words(line), &error)) << error;
  struct Entry {
    std::string text;
    int64_t number;
    Ties ties;
    std::string json;
  };
  std::vector<Entry> entries;
  VisitEach all([&](const TMVR_Song& song) {
    entries.push_back({sort.text ? sort.text(song) : "", sort.number ? sort.number(song) : 0,
                       sort.ties ? sort.ties(song) : Ties(), SongJson(song)});
    return true;
  });
  EXPECT_TRUE(VisitQuery(engine, query, shown, all));
  if (sort.field != nullptr) {
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.text != b.text) return descending ? a.text > b.text : a.text < b.text;
      if (a.number != b.number) return descending ? a.number > b.number : a.number < b.number;
      return a.ties < b.ties;
    });
  }
  std::vector<std::string> songs;
  for (const Entry& entry : entries) songs.push_back(entry.json);
  return songs;
}

// The page and total of the paged search; the total is -1 when it did not run.
std::vector<std::string> PagedSearch(MVRENG_CMervale& engine, const std::string& line, Shown shown,
                                     const char* field, bool descending, int32_t offset,
                                     int32_t limit, int32_t* total) {
  SongQuery query;
  std::string error;
  EXPECT_TRUE(query.Parse(Words(line), &error)) << error;
  std::vector<std::string> page;
  VisitEach collect([&page](const TMVR_Song& song) {
    page.push_back(SongJson(song));
    return true;
  });
  MVRENG_CMervale::PageOrder order;
  order.field = field;
  order.descending = descending;
  if (!VisitQueryPage(engine, query, shown, order, offset, limit, collect, total)) *total = -1;
  return page;
}

TEST_P(SongPageTest, APageIsTheFullSearchSortedAndCut) {
  AddSongs(90);
  // Terms, free text (one word, two, none found), both, and everything.
  const char* lines[] = {"",           "artist:love",      "night", "love moon", "year>=2000",
                         "genre:rock", "year>=2000 night", "blues", "nowhere"};
  for (const char* line : lines) {
    for (Shown shown : {Shown::kAll, Shown::kMarked, Shown::kUnmarked}) {
      for (const SortCase& sort : kSorts) {
        for (bool descending : {false, true}) {
          const std::vector<std::string> full = FullSearch(engine, line, shown, sort, descending);
          const int32_t count = static_cast<int32_t>(full.size());
          for (int32_t offset : {0, 1, 7, std::max(count - 1, 0), count, count + 5}) {
            for (int32_t limit : {0, 1, 5, 1000}) {
              SCOPED_TRACE(std::string(line) + " shown " + std::to_string(static_cast<int>(shown)) +
                           " by " + (sort.field ? sort.field : "table") +
                           (descending ? " desc" : "") + " offset " + std::to_string(offset) +
                           " limit " + std::to_string(limit));
              const auto first = full.begin() + std::min(offset, count);
              const std::vector<std::string> expected(
                  first, first + std::min<std::ptrdiff_t>(limit, full.end() - first));
              int32_t total = 0;
              EXPECT_EQ(
                  PagedSearch(engine, line, shown, sort.field, descending, offset, limit, &total),
                  expected);
              EXPECT_EQ(total, count);
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CopyAndFile, SongPageTest, testing::Bool());

}  // namespace
