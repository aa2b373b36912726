// The routes that sum the library up: artists, albums, genres and stats.

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/SongActions.h"
#include "app/SongFields.h"
#include "serve/ServeRoutes.h"

namespace {

// The distinct artists, albums or genres of every song, marked ones too, with their song
// counts: artists and genres by name, albums by artist, then album.
void Groups(MVRENG_CMervale& engine, Response& response, GroupKind kind) {
  std::vector<SongGroup> groups;
  if (!CountGroups(engine, kind, Shown::kAll, &groups)) {
    return SendError(response, 500, "the library has no song table");
  }
  if (kind == GroupKind::kAlbum) {
    std::sort(groups.begin(), groups.end(), [](const SongGroup& a, const SongGroup& b) {
      return std::tie(a.artist, a.name) < std::tie(b.artist, b.name);
    });
  }
  Json list = Json::array();
  for (const SongGroup& group : groups) {
    Json entry;
    switch (kind) {
      case GroupKind::kArtist:
        entry = Json{{"artist", group.name}};
        break;
      case GroupKind::kAlbum:
        entry = Json{{"artist", group.artist}, {"album", group.name}, {"song", group.firstSong}};
        break;
      case GroupKind::kGenre:
        entry = Json{{"genre", group.name}};
        break;
    }
    entry["songs"] = group.songs;
    list.push_back(std::move(entry));
  }
  SendJson(response, 200, list);
}

// Every song, marked ones too, as `mervale stats --all --json` counts them, with the songs per
// year.
void Stats(MVRENG_CMervale& engine, Response& response) {
  LibraryStats stats;
  if (!CountStats(engine, Shown::kAll, &stats)) {
    return SendError(response, 500, "the library has no song table");
  }
  Json formats = Json::object(), years = Json::array();
  for (const auto& [name, songs] : FormatCounts(stats)) formats[name] = songs;
  for (const auto& [year, songs] : stats.years) years.push_back({{"year", year}, {"songs", songs}});
  SendJson(response, 200,
           Json{{"songs", stats.songs},
                {"marked", stats.marked},
                {"hidden", stats.hidden},
                {"length_ms", stats.lengthMs},
                {"bytes", stats.bytes},
                {"formats", formats},
                {"years", years},
                {"library", stats.library},
                {"library_bytes", stats.libraryBytes}});
}

}  // namespace

void RegisterCatalogueRoutes(httplib::Server& server, MVRENG_CMervale& engine) {
  for (const auto& [path, kind] :
       {std::pair{"/api/artists", GroupKind::kArtist}, std::pair{"/api/albums", GroupKind::kAlbum},
        std::pair{"/api/genres", GroupKind::kGenre}}) {
    server.Get(path,
               [&engine, kind = kind](const Request&, Response& r) { Groups(engine, r, kind); });
  }
  server.Get("/api/stats", [&engine](const Request&, Response& r) { Stats(engine, r); });
}
