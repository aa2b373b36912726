// The facade's artists, albums and genres: three twin catalogues, each counted, listed, read by
// identifier, updated or extended, deleted in two stages (first bit 31 of "Flags" is set, then
// the record is removed) and undeleted. Every operation holds the library lock for its whole run.

#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "platform/LogLine.h"
#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

namespace {

// Stores the record with identifier `id` (its member `idMember`) by `store`: an edit when it is
// stored, else an addition, after which `id` receives the new record's identifier, read back
// from the record once the cursor is on it again (an addition that fills the margin rewrites the
// file and leaves the cursor elsewhere). False, after logging `failLine`, when the table refused.
template <class Table, class Store>
bool UpsertRecord(Table* table, const char* idField, int32_t Table::*idMember, int32_t& id,
                  Store store, const char* failLine) {
  // The lookup alone chooses between edit and addition. If `id` is 999 and no such record exists,
  // the table assigns its own identifier, say 12, and the caller's `id` becomes 12.
  bool found = table->SeekLong(idField, id);
  if (!AnnouncedOrLog(found ? table->Edit() : table->AddNew(), failLine)) return false;
  // Must be read between `AddNew` and the commit, while the new record is surely the current one.
  int32_t assigned = table->*idMember;
  // `store` fills the fields but leaves the identifier to the table.
  store(*table);
  if (!CommitOrLog(table, failLine)) return false;
  if (found) return true;
  id = assigned;
  // If the record cannot be reached again, `id` keeps the value read before the commit, and the
  // result is still true because the record has been stored.
  if (table->SeekLong(idField, assigned) && table->Refresh()) id = table->*idMember;
  return true;
}

// The first stage of a delete sets the mark, the second removes the record. False when no record
// has identifier `id` or, after logging `failLine`, when the table refused the change.
template <class Table>
bool MarkOrRemove(Table* table, const char* idField, int32_t id, const char* failLine) {
  if (!table->SeekLong(idField, id)) return false;
  // The stage is read from the stored flags, not from a count of calls. Deleting identifier 7
  // twice marks it and then removes it, but an undelete in between makes the next delete mark it
  // again.
  if ((table->Flags & kDeletedMark) != 0) return RemoveRecord(table, failLine);
  return StoreDeletedMark(table, true, failLine);
}

// Clears the mark of the record with identifier `id`, set or not. False when there is none or,
// after logging `failLine`, when the table refused the change.
template <class Table>
bool ClearMark(Table* table, const char* idField, int32_t id, const char* failLine) {
  // The cursor must be on the record before the mark is stored, so a failed seek ends the call
  // without a write.
  return table->SeekLong(idField, id) && StoreDeletedMark(table, false, failLine);
}

// Copies the record under the table's cursor, so the caller must have positioned it first. The
// deleted mark travels along in `Flags`, which lets callers recognise a marked artist.
TMVR_Artist ArtistOf(const CTArtists& table) {
  TMVR_Artist artist{};
  artist.ArtistID = table.ArtistID;
  CopyFixedText(artist.Name, table.Name);
  artist.Flags = table.Flags;
  return artist;
}

// Like ArtistOf, this depends on the cursor. `Flags` holds the compilation and
// album-artist-from-tag bits as well as the deleted mark, so it is copied whole.
TMVR_Album AlbumOf(const CTAlbums& table) {
  TMVR_Album album{};
  album.AlbumID = table.AlbumID;
  album.Year = table.Year;
  album.Genre = table.Genre;
  album.Flags = table.Flags;
  CopyFixedText(album.Name, table.Name);
  CopyFixedText(album.Artist, table.Artist);
  return album;
}

// `GenreID` identifies the record, while `Genre` is a separate number stored in it; the two must
// not be exchanged.
TMVR_Genre GenreOf(const CTGenres& table) {
  TMVR_Genre genre{};
  genre.GenreID = table.GenreID;
  genre.Flags = table.Flags;
  genre.Genre = table.Genre;
  CopyFixedText(genre.Name, table.Name);
  return genre;
}

}  // namespace

// Artists.

int32_t MVRENG_CMervale::GetArtistCount() {
  LockGuard guard(*this);
  // A result of 0 can mean an uninitialized library, a missing table or an empty one; callers
  // cannot tell these apart.
  if (!initialized) return 0;
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::GetArtistCount");
  if (table == nullptr) return 0;
  return table->recordCount;
}

bool MVRENG_CMervale::FindArtists(VXList<TMVR_Artist>& list) {
  LockGuard guard(*this);
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::FindArtists");
  if (table == nullptr) return false;
  return AppendAll(table, list, ArtistOf);
}

// The last parameter is ignored. An artist marked as deleted is still found, with the mark visible
// in `Flags`, and `artist` is left untouched when the call fails.
bool MVRENG_CMervale::GetArtist(int32_t artistID, TMVR_Artist& artist, bool) {
  LockGuard guard(*this);
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::GetArtist");
  if (table == nullptr) return false;
  if (!table->SeekLong("ArtistID", artistID)) {
    LogLine(kLogBufferBytes, "CMervale::GetArtist - Artist not found, id = %ld",
            static_cast<long>(artistID));
    return false;
  }
  artist = ArtistOf(*table);
  LogLine(kLogBufferBytes, "CMervale::GetArtist - Found id = %ld, name = %s, flags = %d",
          static_cast<long>(artist.ArtistID), artist.Name, static_cast<int>(artist.Flags));
  return true;
}

bool MVRENG_CMervale::UpdateArtist(TMVR_Artist& artist) {
  LockGuard guard(*this);
  LogLine(kLogBufferBytes, "=====> CMervale::UpdateArtist - artist %s",
          FixedTextString(artist.Name).c_str());
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::UpdateArtist");
  if (table == nullptr) return false;
  // `ArtistID` is both input and output: it selects the record to edit, and after an addition it
  // holds the new identifier, so the caller should keep using the same object.
  return UpsertRecord(
      table, "ArtistID", &CTArtists::ArtistID, artist.ArtistID,
      [&artist](CTArtists& t) {
        CopyFixedText(t.Name, artist.Name);
        // The caller's flags replace the stored ones, so this update can also set or clear the
        // deleted mark. Start from the flags GetArtist returned to keep the mark as it is.
        t.Flags = artist.Flags;
      },
      "CMervale::UpdateArtist - Update failed!");
}

bool MVRENG_CMervale::DeleteArtist(int32_t artistID) {
  LockGuard guard(*this);
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::DeleteArtist");
  if (table == nullptr) return false;
  // The name index is not told of the deletion; LinkArtist copes because it checks the stored
  // record before it trusts an entry.
  return MarkOrRemove(table, "ArtistID", artistID, "CMervale::DeleteArtist - Update failed!");
}

bool MVRENG_CMervale::UndeleteArtist(int32_t artistID) {
  LockGuard guard(*this);
  CTArtists* table = FindTableOrLog<CTArtists>(database, "Artists", "CMervale::UndeleteArtist");
  if (table == nullptr) return false;
  // Works only between the two delete stages: after the second one the seek finds no record and
  // the result is false.
  return ClearMark(table, "ArtistID", artistID, "CMervale::UndeleteArtist - Update failed!");
}

// Albums.

int32_t MVRENG_CMervale::GetAlbumCount() {
  LockGuard guard(*this);
  if (!initialized) return 0;
  // Uses the lookup without the logging variant's method name, and a missing table counts as 0.
  CTAlbums* table = FindLibraryTable<CTAlbums>(database, "Albums");
  return table == nullptr ? 0 : table->recordCount;
}

bool MVRENG_CMervale::FindAlbums(VXList<TMVR_Album>& list) {
  LockGuard guard(*this);
  CTAlbums* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::FindAlbums");
  if (table == nullptr) return false;
  return AppendAll(table, list, AlbumOf);
}

// The last parameter is ignored here too, and `album` is written only after the seek has
// succeeded.
bool MVRENG_CMervale::GetAlbum(int32_t albumID, TMVR_Album& album, bool) {
  LockGuard guard(*this);
  CTAlbums* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::GetAlbum");
  if (table == nullptr) return false;
  if (!table->SeekLong("AlbumID", albumID)) {
    LogLine(kLogBufferBytes, "CMervale::GetAlbum - Album not found, id = %ld",
            static_cast<long>(albumID));
    return false;
  }
  album = AlbumOf(*table);
  LogLine(kLogBufferBytes,
          "CMervale::GetAlbum - Found id = %ld, artist = %s, name = %s, year = %d, genre = %d, "
          "flags = %d",
          static_cast<long>(album.AlbumID), album.Artist, album.Name, album.Year, album.Genre,
          static_cast<int>(album.Flags));
  return true;
}

bool MVRENG_CMervale::UpdateAlbum(TMVR_Album& album) {
  LockGuard guard(*this);
  CTAlbums* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::UpdateAlbum");
  if (table == nullptr) return false;
  // When `AlbumID` matches no record the album is added, and the assigned identifier is written
  // back into `album`.
  return UpsertRecord(
      table, "AlbumID", &CTAlbums::AlbumID, album.AlbumID,
      [&album](CTAlbums& t) {
        CopyFixedText(t.Name, album.Name);
        CopyFixedText(t.Artist, album.Artist);
        t.Year = album.Year;
        t.Genre = album.Genre;
        // This overwrites the bits that LinkAlbum keeps here. If the caller drops the from-tag
        // bit, the next linked song with a different performer and no album artist can turn the
        // artist into "Various Artists".
        t.Flags = album.Flags;
      },
      "CMervale::UpdateAlbum - Update failed!");
}

bool MVRENG_CMervale::DeleteAlbum(int32_t albumID) {
  LockGuard guard(*this);
  CTAlbums* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::DeleteAlbum");
  if (table == nullptr) return false;
  // The first call keeps name, artist and year in the table, which is what makes UndeleteAlbum
  // possible; the second gives them up.
  return MarkOrRemove(table, "AlbumID", albumID, "CMervale::DeleteAlbum - Update failed!");
}

bool MVRENG_CMervale::UndeleteAlbum(int32_t albumID) {
  LockGuard guard(*this);
  CTAlbums* table = FindTableOrLog<CTAlbums>(database, "Albums", "CMervale::UndeleteAlbum");
  if (table == nullptr) return false;
  return ClearMark(table, "AlbumID", albumID, "CMervale::UndeleteAlbum - Update failed!");
}

// Genres.

int32_t MVRENG_CMervale::GetGenreCount() {
  LockGuard guard(*this);
  if (!initialized) return 0;
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::GetGenreCount");
  if (table == nullptr) return 0;
  return table->recordCount;
}

bool MVRENG_CMervale::FindGenres(VXList<TMVR_Genre>& list) {
  LockGuard guard(*this);
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::FindGenres");
  if (table == nullptr) return false;
  return AppendAll(table, list, GenreOf);
}

// `genreID` is the record's identifier, not the number held in its `Genre` field; the last
// parameter is ignored.
bool MVRENG_CMervale::GetGenre(int32_t genreID, TMVR_Genre& genre, bool) {
  LockGuard guard(*this);
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::GetGenre");
  if (table == nullptr) return false;
  if (!table->SeekLong("GenreID", genreID)) {
    LogLine(kLogBufferBytes, "CMervale::GetGenre - Genre not found, id = %ld",
            static_cast<long>(genreID));
    return false;
  }
  genre = GenreOf(*table);
  LogLine(kLogBufferBytes, "CMervale::GetGenre - Genre id = %ld, name = %s, genre = %d, flags = %d",
          static_cast<long>(genre.GenreID), genre.Name, genre.Genre, static_cast<int>(genre.Flags));
  return true;
}

bool MVRENG_CMervale::UpdateGenre(TMVR_Genre& genre) {
  LockGuard guard(*this);
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::UpdateGenre");
  if (table == nullptr) return false;
  // The match is by `GenreID` alone, so a genre whose name or number is already stored under
  // another identifier is still added as a new record.
  return UpsertRecord(
      table, "GenreID", &CTGenres::GenreID, genre.GenreID,
      [&genre](CTGenres& t) {
        CopyFixedText(t.Name, genre.Name);
        t.Flags = genre.Flags;
        // Unlike LinkGenre, which leaves the number of an existing genre alone, an update replaces
        // it.
        t.Genre = genre.Genre;
      },
      "CMervale::UpdateGenre - Update failed!");
}

bool MVRENG_CMervale::DeleteGenre(int32_t genreID) {
  LockGuard guard(*this);
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::DeleteGenre");
  if (table == nullptr) return false;
  // False covers a missing table, an unknown identifier and a refused change; true does not say
  // which of the two stages was carried out.
  return MarkOrRemove(table, "GenreID", genreID, "CMervale::DeleteGenre - Update failed!");
}

bool MVRENG_CMervale::UndeleteGenre(int32_t genreID) {
  LockGuard guard(*this);
  CTGenres* table = FindTableOrLog<CTGenres>(database, "Genres", "CMervale::UndeleteGenre");
  if (table == nullptr) return false;
  // Undeleting a genre that is not marked still writes the record, and succeeds if the table
  // accepts the change.
  return ClearMark(table, "GenreID", genreID, "CMervale::UndeleteGenre - Update failed!");
}
