// What the program's commands and the web server's routes do to one song, and the sums of the
// library they both show, each written once. A change is a read-add-write under one hold of the
// library (LibraryHold): no other thread's change of the library (a request, a forwarded command,
// the background import) falls between the reading of the song and the writing of it back, so
// concurrent plays are each counted. Thread-safe, as the facade is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "app/SongSearch.h"

// Holds the facade's re-entrant library lock for its lifetime, around several of its operations.
// The engine must be initialised.
class LibraryHold {
 public:
  explicit LibraryHold(MVRENG_CMervale& engine);
  ~LibraryHold();
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;

 private:
  MVRENG_CMervale& engine_;
};

// How a change of one song went.
enum class SongChange {
  kDone,       // changed as asked
  kNoSong,     // no song has that identifier (or there is no song table)
  kUnchanged,  // nothing to do (RestoreSong: the song is not marked)
  kFailed      // the library refused the change (logged); nothing changed
};

// Counts a play of song `id`: its plays plus one and its play date now. `*song` is the song as
// stored afterwards (kDone), or as it was (kFailed).
SongChange CountPlay(MVRENG_CMervale& engine, int32_t id, TMVR_Song* song);
// The first removal of song `id` marks it as deleted; the removal of a marked song removes it
// from the library, its file moved to the trash first when `trash` (a file that cannot go stays,
// logged). A file that stays is noted in the library's removed songs (app/RemovedSongs.h) first,
// so that no update adds it back; when that cannot be written, the song stays (kFailed, logged).
// `*song` is the song before the removal; `*removed` says which of the two it was.
SongChange RemoveSong(MVRENG_CMervale& engine, int32_t id, bool trash, TMVR_Song* song,
                      bool* removed);
// Clears song `id`'s deleted mark. `*song` is the song afterwards; kUnchanged when it was not
// marked.
SongChange RestoreSong(MVRENG_CMervale& engine, int32_t id, TMVR_Song* song);

// One group of songs of the artists, albums or genres: its name, an album's artist, its songs.
struct SongGroup {
  std::string name;
  std::string artist;  // albums only
  int32_t songs = 0;
  int32_t firstSong = -1;  // the first of its songs in table order (an album's cover is its)
};
enum class GroupKind { kArtist, kAlbum, kGenre };
// The distinct artists, albums (by album and artist) or genres of the `shown` songs with their
// song counts, ordered by name, then artist. False when there is no song table.
bool CountGroups(MVRENG_CMervale& engine, GroupKind kind, Shown shown,
                 std::vector<SongGroup>* groups);

// The sums of the `shown` songs.
struct LibraryStats {
  int32_t songs = 0;
  int32_t marked = 0;  // of those shown, the ones marked as deleted
  int32_t hidden = 0;  // the marked songs left out because they are not shown
  int64_t lengthMs = 0;
  int64_t bytes = 0;               // of the songs' files, as stored
  std::map<int, int32_t> formats;  // songs by format code
  std::map<int, int32_t> years;    // songs by year (0: unknown)
  std::string library;             // the library file's host path
  int64_t libraryBytes = 0;
};
// The stats of the `shown` songs; false when there is no song table.
bool CountStats(MVRENG_CMervale& engine, Shown shown, LibraryStats* stats);
// The songs of `stats` per format: every format the program knows, by its name in the order of
// the format table (none left out), then "other" for the rest.
std::vector<std::pair<std::string, int32_t>> FormatCounts(const LibraryStats& stats);
