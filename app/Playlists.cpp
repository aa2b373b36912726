// The playlists a person makes: records in the library, songs in M3U8 files beside it, resolved
// against the library's songs when read, saved searches evaluated then.

#include "app/Playlists.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "schema/FixedText.h"

#include "app/QueryTerms.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "app/SongSort.h"

namespace {

// Every playlist record, in identifier order. False when the table cannot be read.
bool AllRecords(MVRENG_CMervale& engine, std::vector<TMVR_Playlist>* records) {
  // No terms in the list means no condition, so the search takes in the whole table.
  VXList<WDB_Query*> all;
  VXList<TMVR_Playlist>* found = engine.FindPlaylistsBySQL(all);
  if (found == nullptr) return false;
  // Copied by value, because the engine's list is freed on the next line. Records are appended, so
  // callers pass an empty vector.
  for (int32_t i = 0; i < found->count; i++) records->push_back(found->items[i]);
  engine.DeallocPlaylistList(found, true);
  // FindRecord takes the first match, so this order makes the lowest identifier win should two
  // names differ only in letter case.
  std::stable_sort(
      records->begin(), records->end(),
      [](const TMVR_Playlist& a, const TMVR_Playlist& b) { return a.ListID < b.ListID; });
  return true;
}

// The host path of a stored library path; the stored text when it cannot be mapped.
std::string SongHostPath(const TMVR_Song& song) {
  std::string host = platform::HostPath(song.FilePath);
  return host.empty() ? FixedTextString(song.FilePath) : host;
}

// The song of the library whose file is at the host path `hostPath`; false for none.
bool SongAtPath(MVRENG_CMervale& engine, const std::string& hostPath, TMVR_Song* song) {
  char libraryPath[sizeof(song->FilePath)];
  // The buffer has the size of the record's own path field, so a path that converts is no longer
  // than one the table can hold.
  return !hostPath.empty() && platform::LibraryPath(hostPath, libraryPath, sizeof(libraryPath)) &&
         engine.FindSongByPath(*song, libraryPath, 0);
}

// False with `error` set when `position` is not a place of `playlist`.
bool CheckPlace(const Playlist& playlist, int64_t position, std::string* error) {
  // The lower bound keeps out 0, which would pass the size test and then wrap when callers
  // subtract 1 for the index. In an empty playlist no position passes.
  if (position >= 1 && static_cast<uint64_t>(position) <= playlist.items.size()) return true;
  *error = "no place " + std::to_string(position) + " in the playlist (it has " +
           std::to_string(playlist.items.size()) + ")";
  return false;
}

}  // namespace

bool CheckChangeable(const Playlist& playlist, std::string* error) {
  // Save writes only the query of a saved search, so edits to its items would be lost without this
  // refusal.
  if (!playlist.isSearch) return true;
  *error = "'" + playlist.name + "' is a saved search: its songs are what its query finds";
  return false;
}

bool RemovePlaces(Playlist* playlist, const std::vector<int64_t>& positions, std::string* error) {
  // All positions are checked before the first change, so a bad one at the end of the list still
  // leaves the playlist whole.
  for (int64_t position : positions) {
    if (!CheckPlace(*playlist, position, error)) return false;
  }
  // Flags refer to the places as they were numbered on entry, so taking one out does not shift the
  // others. For songs A B C D and positions 3, 1, 3, flags 0 and 2 are set and B D remain.
  std::vector<bool> removed(playlist->items.size(), false);
  for (int64_t position : positions) removed[static_cast<size_t>(position - 1)] = true;
  std::vector<PlaylistItem> kept;
  for (size_t i = 0; i < playlist->items.size(); i++) {
    if (!removed[i]) kept.push_back(std::move(playlist->items[i]));
  }
  playlist->items = std::move(kept);
  return true;
}

bool MovePlace(Playlist* playlist, int64_t from, int64_t to, std::string* error) {
  if (!CheckPlace(*playlist, from, error) || !CheckPlace(*playlist, to, error)) return false;
  auto& items = playlist->items;
  const auto first = items.begin();
  if (from < to) {
    // Moving down the list: the element after the moved one becomes the first of the stretch. With
    // A B C D E, from 2 to 4 rotates B C D into C D B, giving A C D B E.
    std::rotate(first + (from - 1), first + from, first + to);
  } else {
    // Moving up: the moved element becomes the first of the stretch. With A B C D E, from 4 to 2
    // rotates B C D into D B C, giving A D B C E. Equal places rotate a single element, which
    // changes nothing.
    std::rotate(first + (to - 1), first + (from - 1), first + from);
  }
  return true;
}

bool CheckSavedSearch(const SavedSearch& search, std::string* error) {
  // The query comes first, so it is the one named in the error when both are too long.
  for (const auto& [what, text] : {std::pair{"query", &search.query}, {"sort", &search.sort}}) {
    if (text->size() > kSavedSearchLimit) {
      *error = std::string("a saved search's ") + what + " has at most " +
               std::to_string(kSavedSearchLimit) + " bytes: this one has " +
               std::to_string(text->size());
      return false;
    }
  }
  return true;
}

bool CheckPlaylistName(const std::string& name, std::string* error) {
  if (name.empty() || name.find_first_not_of(" \t") == std::string::npos) {
    *error = "a playlist needs a name";
    return false;
  }
  // One byte of the field is left for the terminating zero. The limit counts bytes, so a letter
  // that takes two in UTF-8 counts twice.
  if (name.size() > sizeof(TMVR_Playlist::Name) - 1) {
    *error = "a playlist's name has at most " + std::to_string(sizeof(TMVR_Playlist::Name) - 1) +
             " bytes: '" + name + "' has " + std::to_string(name.size());
    return false;
  }
  for (char c : name) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and names
    // with UTF-8 letters would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      *error = "a playlist's name holds no control characters";
      return false;
    }
  }
  return true;
}

PlaylistDocument PlaylistText(const Playlist& playlist, const std::string& folder, bool absolute,
                              bool withIds) {
  PlaylistDocument document;
  document.name = playlist.name;
  for (const PlaylistItem& item : playlist.items) {
    // A copy, so the caller's playlist keeps its own locations and identifiers.
    PlaylistEntry entry = item.entry;
    // Only an absolute host path can be rewritten for the folder. Anything else, such as a library
    // path that could not be mapped, leaves the entry with the location it had.
    if (!item.hostPath.empty() && item.hostPath[0] == '/') {
      std::string location = LocationFor(item.hostPath, folder, absolute);
      // One the reading would refuse as too long (escaped, or far from `folder`) stays as read.
      if (location.size() <= kPlaylistLineLimit) entry.location = std::move(location);
    }
    if (!withIds) entry.songId = -1;
    document.entries.push_back(std::move(entry));
  }
  return document;
}

PlaylistStore::PlaylistStore(MVRENG_CMervale& engine, std::string libraryFolder)
    : engine_(engine), libraryFolder_(std::move(libraryFolder)) {}

std::string PlaylistStore::Folder() const { return libraryFolder_ + "/playlists"; }

std::string PlaylistStore::FilePath(int32_t id) const {
  // Named by identifier, so Rename need not move the file and the characters of a name never reach
  // the path.
  return Folder() + "/" + std::to_string(id) + ".m3u8";
}

std::mutex& PlaylistStore::ChangeLock() {
  // The store's own methods do not take this lock: the caller holds it around Open, the edit and
  // Save. It is not recursive, so a thread already holding it must not lock it again.
  static std::mutex lock;
  return lock;
}

bool PlaylistStore::SongItems(const std::vector<int32_t>& ids, std::vector<PlaylistItem>* items,
                              std::string* error) {
  // Collected aside, so `items` is untouched when an id fails. A repeated id gives a repeated
  // place.
  std::vector<PlaylistItem> found;
  for (int32_t id : ids) {
    TMVR_Song song;
    if (!engine_.GetSong(id, song, false)) {
      *error = "no song with id " + std::to_string(id);
      return false;
    }
    found.push_back(ItemOf(song));
  }
  *items = std::move(found);
  return true;
}

// Builds the entry afresh from the library's record, so saving an opened playlist also brings its
// titles, lengths and paths up to date.
PlaylistItem PlaylistStore::ItemOf(const TMVR_Song& song) {
  PlaylistItem item;
  item.songId = song.SongID;
  item.hostPath = SongHostPath(song);
  item.entry.songId = song.SongID;
  // Whole seconds, the rest dropped: 215999 gives 215.
  item.entry.seconds = song.Length / 1000;
  const std::string artist = FixedTextString(song.Artist), title = FixedTextString(song.Title);
  item.entry.title = artist.empty() ? title : artist + " - " + title;
  // The full path for now; PlaylistText makes it relative when the file is written.
  item.entry.location = item.hostPath;
  return item;
}

std::vector<PlaylistItem> PlaylistStore::Resolve(const PlaylistDocument& document,
                                                 const std::string& folder, LineText text) {
  std::vector<PlaylistItem> items;
  for (const PlaylistEntry& entry : document.entries) {
    TMVR_Song song;
    // The identifier wins over the location, which may be out of date. An entry without one has -1
    // and goes straight to its path.
    if (entry.songId >= 0 && engine_.GetSong(entry.songId, song, false)) {
      items.push_back(ItemOf(song));
      continue;
    }
    const bool windows = entry.location.find('\\') != std::string::npos;
    PlaylistItem item;
    item.hostPath = LocationHostPath(entry.location, folder, windows);
    item.entry = entry;
    bool found = SongAtPath(engine_, item.hostPath, &song);
    if (!found && text == LineText::kUtf8OrLatin1) {
      // Both tests guard the second reading: valid UTF-8 is taken at its word, and bytes that name
      // an existing file are kept even when the library has no such song.
      if (!IsUtf8(entry.location) && !platform::FileExists(item.hostPath.c_str())) {
        const std::string decoded = LocationHostPath(Latin1ToUtf8(entry.location), folder, windows);
        found = SongAtPath(engine_, decoded, &song);
        item.hostPath = decoded;
      }
      // Matters only for an entry without a song, since a found one gets its title from the
      // library below.
      if (!IsUtf8(entry.title)) item.entry.title = Latin1ToUtf8(entry.title);
    }
    // Each entry gives exactly one item, found or not, so places keep their order and number
    // through a read and a save.
    items.push_back(found ? ItemOf(song) : std::move(item));
  }
  return items;
}

bool PlaylistStore::Evaluate(const SavedSearch& search, std::vector<PlaylistItem>* items,
                             std::string* error) {
  SongQuery query;
  SongOrder order;
  // Query and sort are both parsed before the search starts, so a mistake in either costs no pass
  // over the songs.
  if (!query.Parse(SplitWords(search.query), error)) return false;
  if (!search.sort.empty() && !order.Parse(search.sort, error)) return false;
  std::vector<std::pair<std::string, PlaylistItem>> found;
  VisitEach collect([&](const TMVR_Song& song) {
    // The sort key is worked out once per song, here, and kept beside its item, so the sort below
    // compares only strings.
    found.emplace_back(order.Key(song), ItemOf(song));
    return true;
  });
  if (!VisitQuery(engine_, query, Shown::kUnmarked, collect)) {
    *error = "the library has no song table";
    return false;
  }
  // Stable, so songs with equal keys stay in the order the search visited them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Cut only after sorting, so the limit keeps the first songs of the sorted order: 40 found with
  // a limit of 25 leaves the first 25. A limit of 0 or less means no limit.
  if (search.limit > 0 && found.size() > static_cast<size_t>(search.limit)) {
    found.resize(static_cast<size_t>(search.limit));
  }
  items->clear();
  for (auto& [key, item] : found) items->push_back(std::move(item));
  return true;
}

bool PlaylistStore::FindRecord(const std::string& name, TMVR_Playlist* record, std::string* error) {
  std::vector<TMVR_Playlist> records;
  if (!AllRecords(engine_, &records)) {
    *error = "the library has no playlist table";
    return false;
  }
  for (const TMVR_Playlist& candidate : records) {
    // Only A to Z are folded; names that differ in the case of an accented letter count as
    // different.
    if (platform::AsciiEqualNoCase(FixedTextString(candidate.Name), name)) {
      *record = candidate;
      return true;
    }
  }
  *error = "no playlist named '" + name + "'";
  return false;
}

bool PlaylistStore::NameOf(int32_t id, std::string* name, std::string* error) {
  std::vector<TMVR_Playlist> records;
  if (!AllRecords(engine_, &records)) {
    *error = "the library has no playlist table";
    return false;
  }
  for (const TMVR_Playlist& record : records) {
    if (record.ListID == id) {
      *name = FixedTextString(record.Name);
      return true;
    }
  }
  *error = "no playlist with id " + std::to_string(id);
  return false;
}

bool PlaylistStore::WriteDocument(int32_t id, const PlaylistDocument& document,
                                  std::string* error) {
  // Done before each write, because a library has no such folder until its first playlist is
  // stored.
  if (!platform::CreateFolders(Folder().c_str())) {
    *error = "cannot make the folder " + Folder();
    return false;
  }
  return WriteFileSafely(FilePath(id), FormatPlaylist(document), error);
}

bool PlaylistStore::List(std::vector<PlaylistSummary>* lists, std::string* error) {
  std::vector<TMVR_Playlist> records;
  if (!AllRecords(engine_, &records)) {
    *error = "the library has no playlist table";
    return false;
  }
  for (const TMVR_Playlist& record : records) {
    PlaylistSummary summary;
    summary.id = record.ListID;
    summary.name = FixedTextString(record.Name);
    Playlist playlist;
    std::string why;
    // Opening resolves the songs, and runs the query of a saved search, so the counts are those of
    // this moment.
    if (Open(summary.name, &playlist, &why)) {
      summary.isSearch = playlist.isSearch;
      summary.search = playlist.search;
      summary.songs = static_cast<int32_t>(playlist.items.size());
      summary.notFound = static_cast<int32_t>(
          std::count_if(playlist.items.begin(), playlist.items.end(),
                        [](const PlaylistItem& item) { return item.songId < 0; }));
      summary.damaged = playlist.damaged;
    } else {
      // A playlist that cannot be opened is still listed by its identifier and name, with counts
      // of 0, so one bad file does not hide the rest.
      summary.damaged = true;
    }
    lists->push_back(std::move(summary));
  }
  return true;
}

bool PlaylistStore::Create(const std::string& name, const SavedSearch* search, int32_t* id,
                           std::string* error) {
  if (!CheckPlaylistName(name, error)) return false;
  TMVR_Playlist record;
  std::string unused;
  if (FindRecord(name, &record, &unused)) {
    *error = "a playlist named '" + FixedTextString(record.Name) + "' exists";
    return false;
  }
  // The search is tried before anything is stored, so a query that does not run leaves nothing to
  // undo. The songs it finds are dropped.
  if (search != nullptr) {
    std::vector<PlaylistItem> items;
    if (!CheckSavedSearch(*search, error) || !Evaluate(*search, &items, error)) return false;
  }
  record = TMVR_Playlist();
  record.ListID = -1;
  record.CatID = -1;  // no category
  CopyCString(record.Name, name.c_str());
  // The new identifier is not known here, so the record is looked up again by name; the file's
  // path is built from it.
  if (!engine_.AddPlaylist(record, false) || !FindRecord(name, &record, error)) {
    *error = "cannot store the playlist '" + name + "' in the library";
    return false;
  }
  PlaylistDocument document;
  document.name = name;
  if (search != nullptr) {
    document.isSearch = true;
    document.search = *search;
  }
  if (!WriteDocument(record.ListID, document, error)) {
    (void)engine_.RemovePlaylist(record.ListID);  // logged by the engine when it fails
    return false;
  }
  *id = record.ListID;
  return true;
}

bool PlaylistStore::Open(const std::string& name, Playlist* playlist, std::string* error) {
  *playlist = Playlist();
  TMVR_Playlist record;
  if (!FindRecord(name, &record, error)) return false;
  playlist->id = record.ListID;
  // The name as stored, which may differ in letter case from the one asked for.
  playlist->name = FixedTextString(record.Name);
  std::string bytes;
  switch (ReadWholeFile(FilePath(record.ListID), kPlaylistFileLimit, &bytes, error)) {
    case FileRead::kMissing:
      return true;
    case FileRead::kFailed:
      return false;
    case FileRead::kRead:
      break;
  }
  PlaylistDocument document;
  // After a failed parse, `document` is still used for what was read before the damage, while the
  // whole bytes are kept for Save to put aside.
  if (!ParsePlaylist(bytes, &document)) {
    playlist->damaged = true;
    playlist->damagedBytes = std::move(bytes);
  }
  playlist->isSearch = document.isSearch;
  playlist->search = document.search;
  if (document.isSearch) return Evaluate(document.search, &playlist->items, error);
  // Locations in the file are relative to the folder it lies in, and the store's own files are
  // read as UTF-8 only.
  playlist->items = Resolve(document, Folder(), LineText::kUtf8);
  return true;
}

bool PlaylistStore::Save(Playlist& playlist, std::string* error) {
  const std::string path = FilePath(playlist.id);
  if (playlist.damaged) {
    // Comes before the new file is written: if the copy fails, Save stops and the damaged original
    // is still in place.
    if (!WriteFileSafely(path + ".damaged", playlist.damagedBytes, error)) return false;
    // Cleared so that a later Save of the same playlist does not write the copy again.
    playlist.damaged = false;
    playlist.damagedBytes.clear();
  }
  PlaylistDocument document;
  if (playlist.isSearch) {
    document.name = playlist.name;
    document.isSearch = true;
    document.search = playlist.search;
  } else {
    // Relative locations, with identifiers, so that Resolve can find a song again after its file
    // has moved.
    document = PlaylistText(playlist, Folder(), false, true);
  }
  return WriteDocument(playlist.id, document, error);
}

bool PlaylistStore::Rename(const std::string& from, const std::string& to, std::string* error) {
  if (!CheckPlaylistName(to, error)) return false;
  Playlist playlist;
  // The songs are read before the record changes, because Save below rewrites the whole file from
  // them.
  if (!Open(from, &playlist, error)) return false;
  TMVR_Playlist other;
  std::string unused;
  // Finding the playlist itself is no clash, so a change of letter case alone, "jazz" to "Jazz",
  // goes through.
  if (FindRecord(to, &other, &unused) && other.ListID != playlist.id) {
    *error = "a playlist named '" + FixedTextString(other.Name) + "' exists";
    return false;
  }
  TMVR_Playlist record;
  if (!FindRecord(from, &record, error)) return false;
  CopyCString(record.Name, to.c_str());
  if (!engine_.AddPlaylist(record, true)) {
    *error = "cannot store the playlist's new name in the library";
    return false;
  }
  // The file holds the name as well, so it is written again under the same identifier.
  playlist.name = to;
  return Save(playlist, error);
}

bool PlaylistStore::Delete(const std::string& name, std::string* error) {
  TMVR_Playlist record;
  if (!FindRecord(name, &record, error)) return false;
  // The record goes first: a file without a record is not listed, while a record without its file
  // would open as an empty playlist.
  if (!engine_.RemovePlaylist(record.ListID)) {
    *error = "cannot remove the playlist '" + name + "' from the library";
    return false;
  }
  (void)platform::RemoveFile(FilePath(record.ListID).c_str());  // none when it had no songs
  return true;
}
