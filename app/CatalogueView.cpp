// The snapshot of the catalogue names songs link to.

#include "app/CatalogueView.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/WDB_Query.h"

namespace {

using Names = std::shared_ptr<const WDB_LinkedNames>;

// Each map replaced whole on a load, so a query still holding the one before keeps it intact.
struct Snapshot {
  // Guards the three pointers, not the maps: a map is const once it is published here, so a holder
  // of its pointer may read it without the lock.
  std::mutex lock;
  // The maps start empty rather than null, because NameOf dereferences the pointer unchecked and
  // may run before the first load.
  Names genres = std::make_shared<WDB_LinkedNames>();
  Names artists = std::make_shared<WDB_LinkedNames>();
  Names albumArtists = std::make_shared<WDB_LinkedNames>();  // by AlbumID
};

Snapshot& TheSnapshot() {
  static Snapshot snapshot;
  return snapshot;
}

// Answers "" both for a missing record and for one with an empty name, and callers then fall back
// to their next source in either case.
std::string NameOf(const Names& names, int32_t id) {
  if (id <= 0) return "";
  const auto found = names->find(id);
  return found == names->end() ? "" : found->second;
}

// A link through `field` to `names` (which hold no identifier below 1: those name no record).
WDB_TextLink LinkTo(const char* field, const Names& names) {
  WDB_TextLink link;
  std::snprintf(link.fieldName, sizeof(link.fieldName), "%s", field);
  link.names = names;
  return link;
}

}  // namespace

bool LoadCatalogueView(MVRENG_CMervale& engine) {
  std::unordered_map<int32_t, std::string> genres, artists, albumArtists;
  VXList<TMVR_Genre> genreList;
  VXList<TMVR_Artist> artistList;
  VXList<TMVR_Album> albumList;
  // The first failed read stops the others, and `read` then keeps all three loops below from
  // running.
  const bool read = engine.FindGenres(genreList) && engine.FindArtists(artistList) &&
                    engine.FindAlbums(albumList);
  for (int32_t i = 0; read && i < albumList.count; ++i) {
    const TMVR_Album& album = albumList.items[i];
    // A deleted record is left out, so a song that still links to it gets the fallback text
    // instead of the old name.
    if ((album.Flags & kDeletedMark) == 0 && album.AlbumID > 0)
      albumArtists[album.AlbumID] = album.Artist;
  }
  for (int32_t i = 0; read && i < genreList.count; ++i) {
    const TMVR_Genre& genre = genreList.items[i];
    if ((genre.Flags & kDeletedMark) == 0 && genre.GenreID > 0) genres[genre.GenreID] = genre.Name;
  }
  for (int32_t i = 0; read && i < artistList.count; ++i) {
    const TMVR_Artist& artist = artistList.items[i];
    if ((artist.Flags & kDeletedMark) == 0 && artist.ArtistID > 0)
      artists[artist.ArtistID] = artist.Name;
  }
  genreList.RemoveAll();
  artistList.RemoveAll();
  albumList.RemoveAll();
  if (!read) {
    genres.clear();
    artists.clear();
    albumArtists.clear();
  }
  Snapshot& snapshot = TheSnapshot();
  // Taken only after the catalogues are read and the maps built, so that other threads wait just
  // for the exchange. All three change under one lock, so no reader sees genres of one load beside
  // artists of another.
  std::lock_guard<std::mutex> guard(snapshot.lock);
  snapshot.genres = std::make_shared<WDB_LinkedNames>(std::move(genres));
  snapshot.artists = std::make_shared<WDB_LinkedNames>(std::move(artists));
  snapshot.albumArtists = std::make_shared<WDB_LinkedNames>(std::move(albumArtists));
  return read;
}

std::string SongGenreText(const TMVR_Song& song) {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  // The name is copied out while the lock is held, so a later load cannot pull it from under the
  // caller.
  const std::string linked = NameOf(snapshot.genres, song.GenreID);
  return linked.empty() ? GenreName(song.Genre) : linked;
}

std::string SongFirstGenre(const TMVR_Song& song) {
  // Called without holding the lock: SongGenreText takes it, and a std::mutex must not be locked
  // twice by one thread.
  const std::string genres = SongGenreText(song);
  // In "Rock; Post-Rock" the separator is found at 4, which leaves "Rock"; with no separator, find
  // answers npos and the whole text is kept.
  return genres.substr(0, genres.find("; "));
}

std::string SongAlbumArtist(const TMVR_Song& song) {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  std::string linked = NameOf(snapshot.albumArtists, song.AlbumID);
  if (linked.empty()) linked = NameOf(snapshot.artists, song.ArtistID);
  return linked.empty() ? std::string(song.Artist) : linked;
}

WDB_TextLinks GenreLinks() {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  return {LinkTo("GenreID", snapshot.genres)};
}

WDB_TextLinks AlbumArtistLinks() {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  // The order matches the fallback in SongAlbumArtist, album before artist; change the two
  // together, or searches and shown texts will disagree.
  return {LinkTo("AlbumID", snapshot.albumArtists), LinkTo("ArtistID", snapshot.artists)};
}
