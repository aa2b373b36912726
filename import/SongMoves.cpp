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

namespace {

// The file name of a library path: what follows its last backslash.
const char* FileName(const TMVR_Song& song) {
  const char* slash = std::strrchr(song.FilePath, '\\');
  return slash != nullptr ? slash + 1 : song.FilePath;
}

}  // namespace

int32_t SongMoves::Take(const TMVR_Song& fresh) {
  // The candidates of the file's size and length, by how well they fit: the same tags, else the
  // same modification time; among several equally good, the one of the same file name.
  std::vector<Candidate*> sameTags, sameDate;
  const auto [first, last] = bySize_.equal_range(fresh.FileSize);
  for (auto it = first; it != last; ++it) {
    const TMVR_Song& stored = it->second.song;
    if (!SameFile(fresh, stored)) continue;
    if (SameTags(fresh, stored)) {
      sameTags.push_back(&it->second);
    } else if (fresh.FileDate == stored.FileDate) {
      sameDate.push_back(&it->second);
    }
  }
  std::vector<Candidate*>& fits = sameTags.empty() ? sameDate : sameTags;
  if (fits.size() > 1) {
    std::vector<Candidate*> named;
    for (Candidate* candidate : fits) {
      if (std::strcmp(FileName(candidate->song), FileName(fresh)) == 0) named.push_back(candidate);
    }
    fits = named;
  }
  // A song taken already still counts: a second file that fits it is a copy, not the move.
  if (fits.size() != 1 || fits.front()->taken) return -1;
  fits.front()->taken = true;
  open_--;
  return fits.front()->song.SongID;
}
