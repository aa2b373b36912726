// Links of imported songs to the catalogues: the artist, album and genre records named by a
// song's texts, found by name through the CatalogueNames index or added. Every operation holds
// the library lock for its whole run.

#include <cctype>
#include <cstring>

#include "library/CatalogueNames.h"
#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "platform/LogLine.h"
#include "platform/TextFolding.h"
#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

namespace {

constexpr char kVariousArtists[] = "Various Artists";

// Identifier 0 stands for no record: an empty catalogue gets a nameless, marked record first.
template <class Table>
bool ReserveNone(Table* table, const char* failLine) {
  // A `nextID` other than 0 shows that the table has moved past identifier 0, so a real record
  // cannot receive the value that the Link methods return for "no link".
  if (table->nextID != 0) return true;
  if (!AnnouncedOrLog(table->AddNew(), failLine)) return false;
  std::memset(table->Name, 0, sizeof(table->Name));
  // The mark is what StillNamed and IndexNames test, so this filler record is not offered as a
  // match for a name.
  table->Flags = kDeletedMark;
  return CommitOrLog(table, failLine);
}

// The record `id` of `table` when it is stored, unmarked, and its name has the key `key`.
template <class Table>
bool StillNamed(Table* table, const char* idField, int32_t id, const std::string& key) {
  // The seek has to come before the tests, since `Flags` and `Name` are read from the record under
  // the cursor. On success the cursor stays on that record, and LinkAlbum depends on this when it
  // goes on to read and edit the album.
  return id > 0 && table->SeekLong(idField, id) && (table->Flags & kDeletedMark) == 0 &&
         CatalogueKey(FixedTextString(table->Name).c_str()) == key;
}

// Every unmarked record of `table` into `names` by its key.
template <class Table>
void IndexNames(Table* table, int32_t Table::*idMember,
                std::unordered_map<std::string, int32_t>* names) {
  for (bool on = table->MoveFirst(nullptr, false); on && !table->IsEOF();
       on = table->MoveNext(nullptr, false)) {
    if ((table->Flags & kDeletedMark) != 0 || table->*idMember <= 0) continue;
    // `emplace` keeps an existing entry, so when two records fold to the same key the first one
    // met in the walk is the one later songs are linked to.
    names->emplace(CatalogueKey(FixedTextString(table->Name).c_str()), table->*idMember);
  }
}

// A new record of `table`, filled by `fill`; its identifier, or 0 (logged) when refused.
template <class Table, class Fill>
int32_t AddRecord(Table* table, const char* idField, int32_t Table::*idMember, Fill fill,
                  const char* failLine) {
  if (!ReserveNone(table, failLine)) return 0;
  if (!AnnouncedOrLog(table->AddNew(), failLine)) return 0;
  // The identifier is read while the new record is still current, because the commit may leave the
  // cursor on another record. `fill` does not set it.
  const int32_t assigned = table->*idMember;
  fill(*table);
  if (!CommitOrLog(table, failLine)) return 0;
  (void)table->SeekLong(idField, assigned);  // the cursor, as after any addition
  return assigned;
}

// True for "cd", "disc" or "disk" in any case, then optional spaces, underscores or hyphens, then
// a digit. "CD 2" and "Disc_1" pass; "Discography" fails because "o" follows the prefix, and a
// bare "cd" fails because no digit follows. Text after the first digit is not examined, and no
// name can start with two of the prefixes, so the first match decides.
bool IsDiscFolder(const std::string& name) {
  std::string lower;
  for (unsigned char c : name) lower += static_cast<char>(std::tolower(c));
  for (const char* prefix : {"cd", "disc", "disk"}) {
    const size_t length = std::strlen(prefix);
    if (lower.compare(0, length, prefix) != 0) continue;
    size_t at = length;
    while (at < lower.size() && (lower[at] == ' ' || lower[at] == '_' || lower[at] == '-')) ++at;
    return at < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at]));
  }
  return false;
}

}  // namespace

// `name` must not be null, as its length is taken with `strlen`. Both sides of a name comparison
// go through this folding, so spellings that fold alike share one record.
std::string CatalogueKey(const char* name) {
  std::string folded;
  platform::FoldForMatching(name, std::strlen(name), &folded);
  return folded;
}

std::string AlbumKey(const char* name, const std::string& folder) {
  // The line break keeps the two parts apart; without it "ab" in folder "c" and "a" in folder "bc"
  // would give the same key.
  return CatalogueKey(name) + '\n' + CatalogueKey(folder.c_str());
}

// Only backslashes separate folders here, and a path without one gives an empty folder.
// "C:\Music\Live\CD1\01.mp3" gives "C:\Music\Live", so the discs of one set share an album key;
// just one disc level is dropped.
std::string AlbumFolderOf(const char* path) {
  const std::string text = path;
  const size_t last = text.rfind('\\');
  if (last == std::string::npos) return "";
  std::string folder = text.substr(0, last);
  const size_t parent = folder.rfind('\\');
  if (parent != std::string::npos && IsDiscFolder(folder.substr(parent + 1))) {
    folder.resize(parent);
  }
  return folder;
}

namespace {

// Builds the index from the catalogues and, for the albums, from the songs that name one.
void BuildIndex(CDBWexbridge* database, CatalogueNames* names) {
  if (auto* artists = FindLibraryTable<CTArtists>(database, "Artists")) {
    IndexNames(artists, &CTArtists::ArtistID, &names->artists);
  }
  if (auto* genres = FindLibraryTable<CTGenres>(database, "Genres")) {
    IndexNames(genres, &CTGenres::GenreID, &names->genres);
  }
  // An album's key includes its folder, which comes from the file paths of its songs. An album
  // that no song names is therefore not in the index, and LinkAlbum will add a new record for it.
  if (auto* songs = FindLibraryTable<CTSongs>(database, "Songs")) {
    for (bool on = songs->MoveFirst(nullptr, false); on && !songs->IsEOF();
         on = songs->MoveNext(nullptr, false)) {
      if (songs->AlbumID <= 0 || songs->Album[0] == '\0') continue;
      const std::string path = FixedTextString(songs->FilePath);
      names->albums.emplace(
          AlbumKey(FixedTextString(songs->Album).c_str(), AlbumFolderOf(path.c_str())),
          songs->AlbumID);
    }
  }
  // Set even when a table was not found; that table's map then stays empty and is filled only by
  // later links.
  names->built = true;
}

}  // namespace

namespace {

// Creates and fills the index on first use. The build moves the cursors of the Artists, Genres and
// Songs tables, so callers must seek again afterwards, as StillNamed does. The caller must hold
// the library lock, since the index is shared by the Link methods.
CatalogueNames& Names(std::unique_ptr<CatalogueNames>& names, CDBWexbridge* database) {
  if (names == nullptr) names = std::make_unique<CatalogueNames>();
  if (!names->built) BuildIndex(database, names.get());
  return *names;
}

}  // namespace

int32_t MVRENG_CMervale::LinkArtist(const char* name) {
  LockGuard guard(*this);
  if (name == nullptr || name[0] == '\0') return 0;
  auto* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::LinkArtist");
  if (table == nullptr) return 0;
  CatalogueNames& names = Names(catalogueNames, database);
  const std::string key = CatalogueKey(name);
  auto found = names.artists.find(key);
  // An index entry is only a hint: the record may have been renamed, marked or removed since. A
  // stale entry falls through to an addition, and the assignment below then replaces it.
  if (found != names.artists.end() && StillNamed(table, "ArtistID", found->second, key)) {
    return found->second;
  }
  const int32_t id = AddRecord(
      table, "ArtistID", &CTArtists::ArtistID,
      [name](CTArtists& t) {
        CopyCString(t.Name, name);
        t.Flags = 0;
      },
      "CMervale::LinkArtist - Update failed!");
  if (id > 0) names.artists[key] = id;
  return id;
}

int32_t MVRENG_CMervale::LinkGenre(const char* name, int16_t genre) {
  LockGuard guard(*this);
  if (name == nullptr || name[0] == '\0') return 0;
  auto* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::LinkGenre");
  if (table == nullptr) return 0;
  CatalogueNames& names = Names(catalogueNames, database);
  const std::string key = CatalogueKey(name);
  auto found = names.genres.find(key);
  if (found != names.genres.end() && StillNamed(table, "GenreID", found->second, key)) {
    // An existing genre keeps its stored number; `genre` is used only when a record is added.
    return found->second;
  }
  const int32_t id = AddRecord(
      table, "GenreID", &CTGenres::GenreID,
      [name, genre](CTGenres& t) {
        CopyCString(t.Name, name);
        t.Flags = 0;
        t.Genre = genre;
      },
      "CMervale::LinkGenre - Update failed!");
  if (id > 0) names.genres[key] = id;
  return id;
}

int32_t MVRENG_CMervale::LinkAlbum(const AlbumLink& link) {
  LockGuard guard(*this);
  if (link.name == nullptr || link.name[0] == '\0') return 0;
  auto* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::LinkAlbum");
  if (table == nullptr) return 0;
  constexpr char kFailLine[] = "CMervale::LinkAlbum - Update failed!";
  CatalogueNames& names = Names(catalogueNames, database);
  const std::string key = AlbumKey(link.name, link.folder);
  // `albumArtist` must not be null; an empty text means that the song's tag names no album artist.
  const bool fromTag = link.albumArtist[0] != '\0';
  auto found = names.albums.find(key);
  if (found != names.albums.end() &&
      StillNamed(table, "AlbumID", found->second, CatalogueKey(link.name))) {
    // The album's artist: a tag's album artist wins over the performers, and performers who
    // differ make it "Various Artists".
    const bool tagged = (table->Flags & kAlbumArtistFromTag) != 0;
    const std::string artist = FixedTextString(table->Artist);
    const char* better = nullptr;
    // Once the album carries the from-tag mark neither branch applies, so a later song with
    // another album artist or performer leaves the artist alone.
    if (fromTag && !tagged) {
      better = link.albumArtist;
    } else if (!fromTag && !tagged &&
               CatalogueKey(artist.c_str()) != CatalogueKey(link.performer)) {
      // With "A" stored and performer "B", the artist becomes "Various Artists". A third performer
      // "C" differs again and selects the same text, which the comparison below finds already
      // stored, so nothing is written.
      better = kVariousArtists;
    }
    const bool compilation = link.compilation && (table->Flags & kAlbumCompilation) == 0;
    if ((better != nullptr && artist != better) || compilation) {
      // A refused edit loses only the change of artist or flags; the album itself is stored, so
      // its identifier is still a valid link.
      if (!AnnouncedOrLog(table->Edit(), kFailLine)) return found->second;
      if (better != nullptr) CopyCString(table->Artist, better);
      if (fromTag) table->Flags |= kAlbumArtistFromTag;
      if (link.compilation) table->Flags |= kAlbumCompilation;
      (void)CommitOrLog(table, kFailLine);
    }
    return found->second;
  }
  // Reached also when an album of the same name is known only under another folder: equal names in
  // different folders become separate albums. Year and genre come from the song that causes the
  // addition and are not changed by later links.
  const int32_t id = AddRecord(
      table, "AlbumID", &CTAlbums::AlbumID,
      [&link, fromTag](CTAlbums& t) {
        CopyCString(t.Name, link.name);
        CopyCString(t.Artist, fromTag ? link.albumArtist : link.performer);
        t.Year = link.year;
        t.Genre = link.genre;
        t.Flags = (fromTag ? kAlbumArtistFromTag : 0) | (link.compilation ? kAlbumCompilation : 0);
      },
      kFailLine);
  if (id > 0) names.albums[key] = id;
  return id;
}
