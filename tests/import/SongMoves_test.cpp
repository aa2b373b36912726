// SongMoves: which file met at a new path is taken for which gone song.

#include "import/SongMoves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

TMVR_Song Song(int32_t id) {
  TMVR_Song song;
  song.SongID = id;
  std::strcpy(song.Title, "Blue in Green");
  std::strcpy(song.Artist, "The Quintet");
  song.FileSize = 5000;
  song.Length = 330000;
  song.FileDate = 1700000000;
  song.Year = 1959;
  song.TrackNum = 3;
  return song;
}

// Each case: the gone songs, the file met (a change of song 1's copy), and which song it takes.
TEST(SongMovesTest, AFileTakesTheOneGoneSongItIs) {
  struct Case {
    const char* what;
    std::function<void(TMVR_Song&)> change;
    int32_t taken;
    bool secondGone = false;  // a second gone song, identical to the first but for its id
  };
  const Case cases[] = {
      {"moved as it is", [](TMVR_Song&) {}, 1},
      {"copied without its time, same tags", [](TMVR_Song& s) { s.FileDate += 60; }, 1},
      {"retagged, the time kept", [](TMVR_Song& s) { std::strcpy(s.Title, "Other"); }, 1},
      {"retagged and a new time",
       [](TMVR_Song& s) {
         std::strcpy(s.Title, "Other");
         s.FileDate += 60;
       },
       -1},
      {"another size", [](TMVR_Song& s) { s.FileSize += 1; }, -1},
      {"another length", [](TMVR_Song& s) { s.Length += 26; }, -1},
      {"two gone songs would fit alike", [](TMVR_Song&) {}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SongMoves moves;
    moves.AddGone(Song(1));
    if (c.secondGone) moves.AddGone(Song(2));
    TMVR_Song fresh = Song(0);
    c.change(fresh);
    EXPECT_EQ(moves.Take(fresh), c.taken);
    EXPECT_EQ(moves.Open(), (c.secondGone ? 2u : 1u) - (c.taken >= 0 ? 1 : 0));
  }
}

// Of two gone songs of one size, length and time, the one with the file's tags is taken; of two
// alike, the one of the file's name.
TEST(SongMovesTest, TheTagsThenTheFileNameTellCandidatesApart) {
  SongMoves moves;
  TMVR_Song one = Song(1), two = Song(2), twin = Song(3);
  std::strcpy(one.Title, "One");
  std::strcpy(one.FilePath, "C:\\A\\one.mp3");
  std::strcpy(two.Title, "Two");
  std::strcpy(two.FilePath, "C:\\A\\two.mp3");
  std::strcpy(twin.Title, "Two");
  std::strcpy(twin.FilePath, "C:\\A\\two again.mp3");
  moves.AddGone(one);
  moves.AddGone(two);
  moves.AddGone(twin);
  TMVR_Song fresh = two;
  fresh.SongID = 0;
  std::strcpy(fresh.FilePath, "C:\\B\\two.mp3");
  EXPECT_EQ(moves.Take(fresh), 2);
  std::strcpy(fresh.Title, "One");
  std::strcpy(fresh.FilePath, "C:\\B\\renamed.mp3");
  EXPECT_EQ(moves.Take(fresh), 1);
  EXPECT_EQ(moves.Open(), 1u);
}

// A song is taken once: a second file just like it (a copy of the moved file) is a new song.
TEST(SongMovesTest, ASongTakenOnceIsNoCandidateForACopy) {
  SongMoves moves;
  moves.AddGone(Song(4));
  TMVR_Song other = Song(5);
  other.FileSize = 9000;
  moves.AddGone(other);
  EXPECT_EQ(moves.Take(Song(0)), 4);
  EXPECT_EQ(moves.Take(Song(0)), -1);
  other.SongID = 0;
  EXPECT_EQ(moves.Take(other), 5);
  EXPECT_EQ(moves.Open(), 0u);
}

}  // namespace
