// SongMoves: the candidates of a run's moves, looked up by file size, taken at most once.

#include "import/SongMoves.h"

#include <cstring>

namespace {

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  return std::strncmp(a, b, N) == 0;
}

// The file itself: its size, its measured length.
bool SameFile(const TMVR_Song& fresh, const TMVR_Song& stored) {
  return fresh.FileSize == stored.FileSize && fresh.Length == stored.Length;
}

}  // namespace

bool SameTags(const TMVR_Song& fresh, const TMVR_Song& stored) {
  return SameText(fresh.Title, stored.Title) && SameText(fresh.Artist, stored.Artist) &&
         SameText(fresh.Album, stored.Album) && SameText(fresh.Comment, stored.Comment) &&
         std::memcmp(fresh.MCDI, stored.MCDI, sizeof(fresh.MCDI)) == 0 &&
         fresh.Year == stored.Year && fresh.Genre == stored.Genre &&
         fresh.TrackNum == stored.TrackNum && fresh.TrackCount == stored.TrackCount &&
         fresh.Tag == stored.Tag;
}

void SongMoves::AddGone(const TMVR_Song& song) {
  bySize_.emplace(song.FileSize, Candidate{song, false});
  open_++;
}

int32_t SongMoves::Take(const TMVR_Song& fresh) {
  Candidate* found = nullptr;
  int fits = 0;
  const auto [first, last] = bySize_.equal_range(fresh.FileSize);
  for (auto it = first; it != last; ++it) {
    const TMVR_Song& stored = it->second.song;
    if (!SameFile(fresh, stored)) continue;
    if (fresh.FileDate != stored.FileDate && !SameTags(fresh, stored)) continue;
    fits++;
    found = &it->second;
  }
  // A song taken already still counts: a second file that fits it is a copy, not the move.
  if (fits != 1 || found->taken) return -1;
  found->taken = true;
  open_--;
  return found->song.SongID;
}
