// The playlists a person makes: a record in the library's "Playlists" table for each (its
// identifier and name), its songs in an extended M3U8 file of its own in the library's folder
// ("playlists/ID.m3u8", see app/PlaylistFile.h), read and resolved against the library when
// opened. A song is found by its identifier first, so a file moved or renamed (the update keeps
// the song and changes its path) keeps its place; by its path otherwise, letters A to Z compared
// without regard to case as the library finds paths. An entry that names no song of the library
// is kept as it was. A saved search keeps a query and a sort instead of songs, and its songs are
// those the query finds when it is opened. Single-threaded; the engine calls take the library
// lock for their own duration.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "app/PlaylistFile.h"

// One place of a playlist.
struct PlaylistItem {
  int32_t songId = -1;   // the library's song; -1 when the entry names none
  std::string hostPath;  // the song's file (an entry's own location when no song is found)
  PlaylistEntry entry;   // as the file had it (for an entry without a song, written back so)
};

struct Playlist {
  int32_t id = -1;
  std::string name;
  bool isSearch = false;
  SavedSearch search;
  std::vector<PlaylistItem> items;  // a saved search's: the songs its query finds now
  // The file was read only up to damage: its bytes, kept aside before the file is replaced.
  bool damaged = false;
  std::string damagedBytes;
};

// What `ls` shows of a playlist.
struct PlaylistSummary {
  int32_t id = -1;
  std::string name;
  bool isSearch = false;
  SavedSearch search;
  int32_t songs = 0;     // places (a saved search: the songs it finds now)
  int32_t notFound = 0;  // places whose song the library does not hold
  bool damaged = false;  // its file was read up to damage only
};

// The playlist file of a playlist in the folder of the library; constructed per use.
class PlaylistStore {
 public:
  // `libraryFolder` is the host folder of the library; the files go into its "playlists".
  PlaylistStore(MVRENG_CMervale& engine, std::string libraryFolder);

  // Every playlist, in the order of their identifiers. False with `error` set when the table
  // cannot be read.
  bool List(std::vector<PlaylistSummary>* lists, std::string* error);
  // Makes the playlist `name` (a saved search of `search` when not null) with no songs, its file
  // written. True with `id` set; false with `error` set (a name refused by CheckPlaylistName,
  // one in use, a search refused by CheckSavedSearch or that does not run, a record or file
  // that could not be stored) and nothing left behind.
  bool Create(const std::string& name, const SavedSearch* search, int32_t* id, std::string* error);
  // Reads the playlist `name` (letters A to Z in any case) with its songs resolved, a saved
  // search evaluated. A playlist without a file has no songs. False with `error` set when there
  // is no such playlist, its file cannot be read, or a saved search's query does not parse.
  bool Open(const std::string& name, Playlist* playlist, std::string* error);
  // The name of the playlist `id`. False with `error` set when there is none.
  bool NameOf(int32_t id, std::string* name, std::string* error);
  // Writes the songs of `playlist` (opened with Open) into its file, a damaged file kept aside
  // first as "ID.m3u8.damaged". False with `error` set when a write failed; the file is then as
  // it was.
  bool Save(Playlist& playlist, std::string* error);
  // Gives the playlist `from` the name `to`. False with `error` set when there is none, the new
  // name is refused or in use (another playlist's, letter case aside), or it could not be stored.
  bool Rename(const std::string& from, const std::string& to, std::string* error);
  // Removes the playlist `name`: its record, then its file. False with `error` set when there is
  // none or the record could not be removed (the file is then kept).
  bool Delete(const std::string& name, std::string* error);

  // The host path of the file of playlist `id`.
  std::string FilePath(int32_t id) const;
  // The host folder the playlist files are in.
  std::string Folder() const;

  // The lock every change of a playlist holds from its Open to its Save, so that two changes at
  // once (the web server's threads, a command it runs) never lose one another. One per process.
  static std::mutex& ChangeLock();

  // The place of `song` in a playlist.
  static PlaylistItem ItemOf(const TMVR_Song& song);
  // The places of the songs `ids`, in that order. False with `error` naming the first id that
  // names no song.
  bool SongItems(const std::vector<int32_t>& ids, std::vector<PlaylistItem>* items,
                 std::string* error);
  // The items of the playlist file text `document`, read from a file in the host folder
  // `folder`, resolved against the library: a location with a backslash read as a Windows path
  // (no file of the library has one in its name). With `text` kUtf8OrLatin1, a location that
  // finds no song as it is and is not UTF-8 is read again from Latin-1 (unless its bytes name a
  // file as they are), and the title of an entry with no song is taken from Latin-1 when it is
  // not UTF-8; an entry with no song keeps the reading that names a file, else the last tried.
  std::vector<PlaylistItem> Resolve(const PlaylistDocument& document, const std::string& folder,
                                    LineText text);
  // The songs a saved search finds now, as items. False with `error` set when its query or sort
  // does not parse or the search did not run.
  bool Evaluate(const SavedSearch& search, std::vector<PlaylistItem>* items, std::string* error);

 private:
  // The record of playlist `name` (letters A to Z in any case); false when there is none.
  bool FindRecord(const std::string& name, TMVR_Playlist* record, std::string* error);
  bool WriteDocument(int32_t id, const PlaylistDocument& document, std::string* error);

  MVRENG_CMervale& engine_;
  std::string libraryFolder_;
};

// True when the songs of `playlist` may be changed: it is no saved search. False with `error`
// saying so.
bool CheckChangeable(const Playlist& playlist, std::string* error);
// Takes the places `positions` (1 for the first; any order, a repeat counts once) out of
// `playlist`. False with `error` set, nothing changed, when one is not a place of it.
bool RemovePlaces(Playlist* playlist, const std::vector<int64_t>& positions, std::string* error);
// Moves the place `from` to `to` (1 for the first), the places between shifting by one. False with
// `error` set, nothing changed, when either is not a place of it.
bool MovePlace(Playlist* playlist, int64_t from, int64_t to, std::string* error);

// The most bytes of a saved search's query, and of its sort.
inline constexpr size_t kSavedSearchLimit = 4096;

// True when `search` can be kept: its query and sort at most kSavedSearchLimit bytes each. False
// with `error` saying why.
bool CheckSavedSearch(const SavedSearch& search, std::string* error);

// True when `name` can name a playlist: 1 to 31 bytes (the width of the record's "Name"), no
// control characters, not only blanks. False with `error` saying why.
bool CheckPlaylistName(const std::string& name, std::string* error);

// The file text of `playlist` for a file in the host folder `folder`: its songs as plain entries
// (a saved search's as they are now), locations relative to `folder` unless `absolute` (an entry
// with no song whose location would grow past kPlaylistLineLimit keeps the one it was read with),
// with the song identifiers only when `withIds`.
PlaylistDocument PlaylistText(const Playlist& playlist, const std::string& folder, bool absolute,
                              bool withIds);
