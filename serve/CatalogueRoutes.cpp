// The routes that sum the library up: artists, albums, genres and stats.

#include <map>
#include <string>

#include "platform/AudioFormats.h"
#include "platform/FileSystem.h"

#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "serve/ServeRoutes.h"

namespace {

// Visits every song, marked ones too; false when there is no song table.
template <class Function>
bool VisitAll(MVRENG_CMervale& engine, Function visit) {
  VXList<WDB_Query*> all;
  VisitEach each([&visit](const TMVR_Song& song) {
    visit(song);
    return true;
  });
  return engine.VisitSongsBySQL(all, each);
}

// Distinct values of the song texts `key` picks with their song counts, in order.
template <class Key, class Name>
void Groups(MVRENG_CMervale& engine, Response& response, Key key, Name name) {
  std::map<decltype(key(TMVR_Song())), int> counts;
  if (!VisitAll(engine, [&](const TMVR_Song& song) { counts[key(song)]++; })) {
    return SendError(response, 500, "the library has no song table");
  }
  Json groups = Json::array();
  for (const auto& [value, count] : counts) {
    Json group = name(value);
    group["songs"] = count;
    groups.push_back(std::move(group));
  }
  SendJson(response, 200, groups);
}

void Artists(MVRENG_CMervale& engine, Response& response) {
  Groups(
      engine, response, [](const TMVR_Song& song) { return std::string(song.Artist); },
      [](const std::string& artist) {
        return Json{{"artist", artist}};
      });
}

void Albums(MVRENG_CMervale& engine, Response& response) {
  Groups(
      engine, response,
      [](const TMVR_Song& song) {
        return std::make_pair(std::string(song.Artist), std::string(song.Album));
      },
      [](const std::pair<std::string, std::string>& key) {
        return Json{{"artist", key.first}, {"album", key.second}};
      });
}

void Genres(MVRENG_CMervale& engine, Response& response) {
  Groups(
      engine, response, [](const TMVR_Song& song) { return std::string(GenreName(song.Genre)); },
      [](const std::string& genre) {
        return Json{{"genre", genre}};
      });
}

// Songs, their length and size, songs per format and per year, and the library file.
void Stats(MVRENG_CMervale& engine, Response& response) {
  int64_t songs = 0, marked = 0, length = 0, bytes = 0;
  std::map<std::string, int> formats;
  std::map<int, int> years;
  const bool visited = VisitAll(engine, [&](const TMVR_Song& song) {
    songs++;
    length += song.Length;
    bytes += static_cast<uint32_t>(song.FileSize);
    if ((song.Flags & kDeletedMark) != 0) marked++;
    const char* format = FormatName(song.Format);
    formats[format[0] != '\0' ? format : "other"]++;
    years[song.Year]++;
  });
  if (!visited) return SendError(response, 500, "the library has no song table");
  Json byFormat = Json::object(), byYear = Json::array();
  for (const auto& [name, count] : formats) byFormat[name] = count;
  for (const auto& [year, count] : years) byYear.push_back({{"year", year}, {"songs", count}});
  platform::FileStatus file;
  platform::GetFileStatus(engine.path, &file);
  SendJson(response, 200,
           Json{{"songs", songs},
                {"marked", marked},
                {"length_ms", length},
                {"bytes", bytes},
                {"formats", byFormat},
                {"years", byYear},
                {"library", DisplayPath(engine.path)},
                {"library_bytes", file.size}});
}

}  // namespace

void RegisterCatalogueRoutes(httplib::Server& server, MVRENG_CMervale& engine) {
  server.Get("/api/artists", [&engine](const Request&, Response& r) { Artists(engine, r); });
  server.Get("/api/albums", [&engine](const Request&, Response& r) { Albums(engine, r); });
  server.Get("/api/genres", [&engine](const Request&, Response& r) { Genres(engine, r); });
  server.Get("/api/stats", [&engine](const Request&, Response& r) { Stats(engine, r); });
}
