// SongMoves: recognises a music file met at a new path as a stored song whose file left its old
// path, so that the song moves with its history (identifier, plays, dates, flags) instead of
// being marked gone while a new one is added. Plain data; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "schema/LibraryRecords.h"

// The songs whose files are gone, as candidates for the files a run meets at new paths. A file
// can be a song when its size and length are the record's; it is when exactly one candidate also
// holds its tags (every text and number the import reads from them), or, when none does, exactly
// one its modification time (a move keeps it); among several equally good, the one of the same
// file name. Two candidates that fit alike, or a file that fits a song taken already, give no
// move, so that copies are new songs. What the record does not hold (no hash of the audio)
// cannot be compared.
class SongMoves {
 public:
  // Adds `song` (a stored song, its file gone) as a candidate.
  void AddGone(const TMVR_Song& song);
  // The number of candidates not yet taken.
  size_t Open() const { return open_; }
  // Whether `fresh` (a song filled from a file as the import fills it) is one of the candidates.
  // On success answers the candidate's identifier and takes it: it is no candidate any more. On
  // failure (no candidate fits, or more than one does) answers -1 and takes none.
  int32_t Take(const TMVR_Song& fresh);

 private:
  struct Candidate {
    TMVR_Song song;
    bool taken = false;
  };
  std::multimap<int32_t, Candidate> bySize_;  // by FileSize
  size_t open_ = 0;
};

// Whether `fresh` (filled from a file) and `stored` (a record) hold the same tags: every text and
// number the import takes from a file's tag information.
bool SameTags(const TMVR_Song& fresh, const TMVR_Song& stored);
