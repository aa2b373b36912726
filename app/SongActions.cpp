// The song actions and the library's sums.

#include "app/SongActions.h"

#include <algorithm>
#include <tuple>

#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/FileSystem.h"
#include "platform/LogLine.h"

#include "app/CatalogueView.h"
#include "app/QueryTerms.h"
#include "app/RemovedSongs.h"
#include "app/SongFields.h"

// The lock is held as long as the object lives, so an early return in a function that has one
// gives it back too.
LibraryHold::LibraryHold(MVRENG_CMervale& engine) : engine_(engine) {
  EnterCriticalSection(&engine_.lock);
}

LibraryHold::~LibraryHold() { LeaveCriticalSection(&engine_.lock); }

// Reading, counting up and writing share one hold, so two plays counted at once cannot both start
// from the same number.
SongChange CountPlay(MVRENG_CMervale& engine, int32_t id, TMVR_Song* song) {
  LibraryHold hold(engine);
  if (!engine.GetSong(id, *song, false)) return SongChange::kNoSong;
  // Kept for a failed update: `song` is the caller's and must not show a play the library did not
  // take.
  const TMVR_Song before = *song;
  song->Plays++;
  song->PlayDate = CurrentUnixTime();
  if (engine.UpdateSong(*song)) return SongChange::kDone;
  *song = before;
  return SongChange::kFailed;
}

SongChange RemoveSong(MVRENG_CMervale& engine, int32_t id, bool trash, TMVR_Song* song,
                      bool* removed) {
  LibraryHold hold(engine);
  if (!engine.GetSong(id, *song, false)) return SongChange::kNoSong;
  *removed = (song->Flags & kDeletedMark) != 0;
  // A song without the mark goes to DeleteSong with nothing noted; the list of removed songs
  // concerns only a song marked already.
  if (!*removed) return engine.DeleteSong(id, trash) ? SongChange::kDone : SongChange::kFailed;
  // A file that stays is noted before the song goes, so that no update adds it back; a removal
  // that cannot be noted is not made.
  const std::string path = song->FilePath;
  RemovedSongs list(LibraryFolderOf(engine));
  std::string error;
  const bool stays = platform::FileExists(song->FilePath);
  // Load comes first because Add refuses a list that was not read. A song whose file is already
  // gone is not noted.
  if (stays && !(list.Load(&error) && list.Add(path, &error))) {
    LogLine(kLongLogBufferBytes, "Mervale::RemoveSong - Song %ld kept, its removal not noted: %s",
            static_cast<long>(id), error.c_str());
    return SongChange::kFailed;
  }
  const bool deleted = engine.DeleteSong(id, trash);
  // Not removed, or its file gone to the trash: nothing to keep out.
  if (stays && (!deleted || !platform::FileExists(song->FilePath)) && !list.Take({path}, &error)) {
    LogLine(kLongLogBufferBytes, "Mervale::RemoveSong - %s stays in the list of removed songs: %s",
            path.c_str(), error.c_str());
  }
  return deleted ? SongChange::kDone : SongChange::kFailed;
}

SongChange RestoreSong(MVRENG_CMervale& engine, int32_t id, TMVR_Song* song) {
  LibraryHold hold(engine);
  if (!engine.GetSong(id, *song, false)) return SongChange::kNoSong;
  if ((song->Flags & kDeletedMark) == 0) return SongChange::kUnchanged;
  if (!engine.UndeleteSong(id)) return SongChange::kFailed;
  // UndeleteSong works on the library's song by its id; the caller's copy was read before that, so
  // it loses the mark here.
  song->Flags &= ~kDeletedMark;
  return SongChange::kDone;
}

bool CountGroups(MVRENG_CMervale& engine, GroupKind kind, Shown shown,
                 std::vector<SongGroup>* groups) {
  // Each group's song count and its first song.
  std::map<std::pair<std::string, std::string>, std::pair<int32_t, int32_t>> counts;
  VisitEach count([&counts, kind](const TMVR_Song& song) {
    std::pair<std::string, std::string> key;
    switch (kind) {
      case GroupKind::kArtist:
        key = {song.Artist, ""};
        break;
      case GroupKind::kAlbum:
        // One album under its album artist: a compilation's 20 performers make one album.
        key = {song.Album, SongAlbumArtist(song)};
        break;
      case GroupKind::kGenre:
        key = {SongFirstGenre(song), ""};
        break;
    }
    // A new key starts at 0 with this song's ID, a known one keeps what it has: songs 4 and 9 of
    // one artist give (1, 4), then (2, 4).
    auto [entry, added] = counts.try_emplace(std::move(key), 0, song.SongID);
    entry->second.first++;
    return true;
  });
  SongQuery all;
  if (!VisitQuery(engine, all, shown, count)) return false;
  groups->clear();
  // The map gives its keys in order, so the groups come sorted by name, then by album artist.
  for (const auto& [key, found] : counts) {
    groups->push_back({key.first, key.second, found.first, found.second});
  }
  return true;
}

bool CountStats(MVRENG_CMervale& engine, Shown shown, LibraryStats* stats) {
  *stats = LibraryStats();
  VisitEach add([stats, shown](const TMVR_Song& song) {
    const bool marked = (song.Flags & kDeletedMark) != 0;
    // The visit asks for all songs and the choice is made here, so that marked songs left out can
    // still be counted; a song left out without the mark adds to nothing.
    if (!IsShown(shown, song)) {
      stats->hidden += marked ? 1 : 0;
      return true;
    }
    stats->songs++;
    stats->lengthMs += song.Length;
    // Taken as unsigned, so that a size past 2147483647 held in a signed 32-bit field adds to the
    // sum and does not lower it.
    stats->bytes += static_cast<uint32_t>(song.FileSize);
    stats->formats[song.Format]++;
    stats->years[song.Year]++;
    stats->marked += marked ? 1 : 0;
    return true;
  });
  SongQuery all;
  if (!VisitQuery(engine, all, Shown::kAll, add)) return false;
  platform::FileStatus file;
  if (platform::GetFileStatus(engine.path, &file)) stats->libraryBytes = file.size;
  stats->library = DisplayPath(engine.path);
  return true;
}

std::vector<std::pair<std::string, int32_t>> FormatCounts(const LibraryStats& stats) {
  std::vector<std::pair<std::string, int32_t>> counts;
  int32_t known = 0;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    const auto found = stats.formats.find(format.code);
    const int32_t songs = found != stats.formats.end() ? found->second : 0;
    counts.emplace_back(format.name, songs);
    known += songs;
  }
  // CountStats raises `songs` and `formats` together, so what the table's formats do not cover is
  // the rest: 10 songs, 7 and 2 of them in known formats, leave 1.
  counts.emplace_back("other", stats.songs - known);
  return counts;
}
