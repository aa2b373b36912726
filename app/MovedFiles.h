// What an import lends the engine (MVRENG_CMervale::KnownFiles) so that a new file that is a
// stored song whose file left its old path takes that song over (identifier, plays, dates and
// flags kept) instead of being added. Which file is which song, SongMoves decides. An update hands
// it the songs it found gone; a plain import has it look, for each new file, at the library's
// songs of the file's size whose files are gone. Called on the import's worker thread; its results
// are read once the import has ended.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/SongMoves.h"
#include "library/MVRENG_CMervale.h"

class MovedFiles final : public MVRENG_CMervale::KnownFiles {
 public:
  // The candidates are only the songs AddGone gives.
  MovedFiles() = default;
  // Also looks in `engine` (which must outlive the import): at the first new file for the
  // library's songs, then for each new file at those of its size whose files are not there. A
  // song on a drive that is not mounted may so move to a copy of its file: it keeps its history
  // there, and nothing is lost.
  explicit MovedFiles(MVRENG_CMervale& engine) : engine_(&engine) {}

  // Adds `song` (stored, its file gone) as a candidate.
  void AddGone(const TMVR_Song& song);

  bool Take(const char*, int32_t, int64_t, int64_t) override { return false; }
  int32_t MovedFrom(const TMVR_Song& fresh) override;
  void Moved(const TMVR_Song& song, bool stored) override;

  // The songs moved: their old and new library paths, in the order moved.
  const std::vector<std::pair<std::string, std::string>>& moved() const { return moved_; }
  // The identifiers of the songs moved.
  const std::set<int32_t>& movedSongs() const { return movedSongs_; }
  // Moves asked for that could not be stored (logged by the engine): their files were not
  // stored either.
  int failed() const { return failed_; }

 private:
  struct Stored {
    int32_t id;
    std::string path;
  };
  // Makes candidates of the library's songs of `size` whose files are gone (first call: reads
  // the songs).
  void LookUpGone(int32_t size);

  MVRENG_CMervale* engine_ = nullptr;
  bool songsRead_ = false;
  std::multimap<int32_t, Stored> bySize_;  // the library's songs not yet looked at, by file size
  SongMoves moves_;
  std::unordered_map<int32_t, std::string> from_;  // candidate: its old path
  std::vector<std::pair<std::string, std::string>> moved_;
  std::set<int32_t> movedSongs_;
  int failed_ = 0;
};
