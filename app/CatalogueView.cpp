// The snapshot of the catalogue names songs link to.

#include "app/CatalogueView.h"

#include <mutex>
#include <unordered_map>

#include "engine/WDB_Query.h"

namespace {

struct Snapshot {
  std::mutex lock;
  std::unordered_map<int32_t, std::string> genres;
  std::unordered_map<int32_t, std::string> artists;
  std::unordered_map<int32_t, std::string> albumArtists;  // by AlbumID
};

Snapshot& TheSnapshot() {
  static Snapshot snapshot;
  return snapshot;
}

std::string NameOf(const std::unordered_map<int32_t, std::string>& names, int32_t id) {
  if (id <= 0) return "";
  const auto found = names.find(id);
  return found == names.end() ? "" : found->second;
}

}  // namespace

bool LoadCatalogueView(MVRENG_CMervale& engine) {
  std::unordered_map<int32_t, std::string> genres, artists, albumArtists;
  VXList<TMVR_Genre> genreList;
  VXList<TMVR_Artist> artistList;
  VXList<TMVR_Album> albumList;
  const bool read = engine.FindGenres(genreList) && engine.FindArtists(artistList) &&
                    engine.FindAlbums(albumList);
  for (int32_t i = 0; read && i < albumList.count; ++i) {
    const TMVR_Album& album = albumList.items[i];
    if ((album.Flags & kDeletedMark) == 0) albumArtists[album.AlbumID] = album.Artist;
  }
  for (int32_t i = 0; read && i < genreList.count; ++i) {
    const TMVR_Genre& genre = genreList.items[i];
    if ((genre.Flags & kDeletedMark) == 0) genres[genre.GenreID] = genre.Name;
  }
  for (int32_t i = 0; read && i < artistList.count; ++i) {
    const TMVR_Artist& artist = artistList.items[i];
    if ((artist.Flags & kDeletedMark) == 0) artists[artist.ArtistID] = artist.Name;
  }
  genreList.RemoveAll();
  artistList.RemoveAll();
  albumList.RemoveAll();
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  snapshot.genres = read ? std::move(genres) : decltype(genres)();
  snapshot.artists = read ? std::move(artists) : decltype(artists)();
  snapshot.albumArtists = read ? std::move(albumArtists) : decltype(albumArtists)();
  return read;
}

std::string SongGenreText(const TMVR_Song& song) {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  const std::string linked = NameOf(snapshot.genres, song.GenreID);
  return linked.empty() ? GenreName(song.Genre) : linked;
}

std::string SongFirstGenre(const TMVR_Song& song) {
  const std::string genres = SongGenreText(song);
  return genres.substr(0, genres.find("; "));
}

std::string SongAlbumArtist(const TMVR_Song& song) {
  Snapshot& snapshot = TheSnapshot();
  std::lock_guard<std::mutex> guard(snapshot.lock);
  std::string linked = NameOf(snapshot.albumArtists, song.AlbumID);
  if (linked.empty()) linked = NameOf(snapshot.artists, song.ArtistID);
  return linked.empty() ? std::string(song.Artist) : linked;
}
