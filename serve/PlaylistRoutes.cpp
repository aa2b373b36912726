// The routes of the playlists (app/Playlists.h): the list, one playlist with its places, its
// making, renaming and deletion, songs added, places removed and moved, and its M3U8 file for
// another player. Every change holds the playlists' change lock from its read to its write.

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/Playlists.h"
#include "app/SongOutput.h"
#include "serve/ServeRoutes.h"

namespace {

// What the routes share: the engine and the folder whose playlists they serve.
struct PlaylistPlace {
  MVRENG_CMervale& engine;
  std::string folder;
};

Json SearchJson(bool isSearch, const SavedSearch& search) {
  if (!isSearch) return nullptr;
  return Json{{"query", search.query}, {"sort", search.sort}, {"limit", search.limit}};
}

Json SummaryJson(const PlaylistSummary& summary) {
  return Json{
      {"id", summary.id},           {"name", summary.name},
      {"songs", summary.songs},     {"not_found", summary.notFound},
      {"damaged", summary.damaged}, {"search", SearchJson(summary.isSearch, summary.search)}};
}

// The playlist of the route's id opened into `playlist`; false, with the error sent, when there
// is none or it cannot be read.
bool OpenPlaylist(PlaylistStore& store, const Request& request, Response& response,
                  Playlist* playlist) {
  const std::string digits = request.matches[1];
  char* end = nullptr;
  const long long id = std::strtoll(digits.c_str(), &end, 10);
  std::string name, error;
  if (*end != '\0' || id < 0 || id > INT32_MAX) {
    SendError(response, 404, "no playlist with id " + digits);
    return false;
  }
  if (!store.NameOf(static_cast<int32_t>(id), &name, &error)) {
    SendError(response, 404, error);
    return false;
  }
  if (store.Open(name, playlist, &error)) return true;
  SendError(response, 500, error);
  return false;
}

// The body of a change as a JSON object; false, with the error sent, when it is none.
bool BodyObject(const Request& request, Response& response, Json* body) {
  *body = Json::parse(request.body, nullptr, false);
  if (body->is_object()) return true;
  SendError(response, 400, "the body must be a JSON object");
  return false;
}

// The numbers of the member `name` of `body` (an array of whole numbers); false, with the error
// sent, when it is missing or holds something else.
bool NumbersOf(const Json& body, const char* name, Response& response,
               std::vector<int64_t>* numbers) {
  const Json& member = body.contains(name) ? body[name] : Json();
  if (member.is_array()) {
    for (const Json& number : member) {
      if (!number.is_number_integer()) break;
      numbers->push_back(number.get<int64_t>());
    }
    if (numbers->size() == member.size()) return true;
  }
  SendError(response, 400, std::string("'") + name + "' must be an array of whole numbers");
  return false;
}

void SendPlaylist(MVRENG_CMervale& engine, const Playlist& playlist, Response& response) {
  Json items = Json::array();
  for (size_t i = 0; i < playlist.items.size(); i++) {
    const PlaylistItem& item = playlist.items[i];
    TMVR_Song song;
    const bool found = item.songId >= 0 && engine.GetSong(item.songId, song, false);
    items.push_back(Json{{"position", i + 1},
                         {"song", found ? Json(SongJsonObject(song)) : Json()},
                         {"location", item.hostPath},
                         {"title", item.entry.title}});
  }
  SendJson(response, 200,
           Json{{"id", playlist.id},
                {"name", playlist.name},
                {"damaged", playlist.damaged},
                {"search", SearchJson(playlist.isSearch, playlist.search)},
                {"items", items}});
}

// GET /api/playlists: every playlist with its number of places.
void List(const PlaylistPlace& place, Response& response) {
  PlaylistStore store(place.engine, place.folder);
  std::vector<PlaylistSummary> lists;
  std::string error;
  if (!store.List(&lists, &error)) return SendError(response, 500, error);
  Json all = Json::array();
  for (const PlaylistSummary& summary : lists) all.push_back(SummaryJson(summary));
  SendJson(response, 200, Json{{"playlists", all}});
}

// POST /api/playlists {"name": ..., "query": ..., "sort": ..., "limit": ...}: a new playlist, a
// saved search when a query is given.
void Create(const PlaylistPlace& place, const Request& request, Response& response) {
  Json body;
  if (!BodyObject(request, response, &body)) return;
  if (!body.contains("name") || !body["name"].is_string()) {
    return SendError(response, 400, "a playlist needs a 'name'");
  }
  SavedSearch search;
  const bool isSearch = body.contains("query");
  if (isSearch) {
    if (!body["query"].is_string() || !body.value("sort", Json("")).is_string() ||
        !body.value("limit", Json(0)).is_number_integer()) {
      return SendError(response, 400, "'query' and 'sort' are texts, 'limit' a number");
    }
    search.query = body["query"].get<std::string>();
    search.sort = body.value("sort", std::string());
    const int64_t limit = body.value("limit", int64_t{0});
    if (limit < 0 || limit > INT32_MAX) return SendError(response, 400, "'limit' is out of range");
    search.limit = static_cast<int32_t>(limit);
  }
  std::lock_guard<std::mutex> changing(PlaylistStore::ChangeLock());
  PlaylistStore store(place.engine, place.folder);
  int32_t id = -1;
  std::string error;
  if (!store.Create(body["name"].get<std::string>(), isSearch ? &search : nullptr, &id, &error)) {
    return SendError(response, 400, error);
  }
  SendJson(response, 201, Json{{"id", id}});
}

// The changes of one playlist: what each does to the playlist opened under the lock, answering
// false with the error sent when it refuses.
using Change = bool (*)(PlaylistStore& store, const Json& body, Playlist* playlist,
                        Response& response);

bool Rename(PlaylistStore& store, const Json& body, Playlist* playlist, Response& response) {
  std::string error;
  if (!body.contains("name") || !body["name"].is_string()) {
    SendError(response, 400, "a rename needs a 'name'");
    return false;
  }
  if (store.Rename(playlist->name, body["name"].get<std::string>(), &error)) return true;
  SendError(response, 400, error);
  return false;
}

bool Delete(PlaylistStore& store, const Json&, Playlist* playlist, Response& response) {
  std::string error;
  if (store.Delete(playlist->name, &error)) return true;
  SendError(response, 500, error);
  return false;
}

// Saves `playlist` after a change of its places; false, with the error sent, when it could not.
bool SaveChanged(PlaylistStore& store, Playlist* playlist, Response& response) {
  std::string error;
  if (store.Save(*playlist, &error)) return true;
  SendError(response, 500, error);
  return false;
}

// {"songs": [ids], "at": position}: the songs inserted before place `at` (default: at the end).
bool Add(PlaylistStore& store, const Json& body, Playlist* playlist, Response& response) {
  std::vector<int64_t> ids;
  std::string error;
  if (!NumbersOf(body, "songs", response, &ids)) return false;
  std::vector<int32_t> songs;
  for (int64_t id : ids) {
    if (id < 0 || id > INT32_MAX) {
      SendError(response, 404, "no song with id " + std::to_string(id));
      return false;
    }
    songs.push_back(static_cast<int32_t>(id));
  }
  const Json at = body.value("at", Json(static_cast<int64_t>(playlist->items.size()) + 1));
  if (!at.is_number_integer() || at.get<int64_t>() < 1 ||
      at.get<int64_t>() > static_cast<int64_t>(playlist->items.size()) + 1) {
    SendError(response, 400, "'at' must be a place of the playlist or the one after its last");
    return false;
  }
  std::vector<PlaylistItem> items;
  if (!store.SongItems(songs, &items, &error)) {
    SendError(response, 404, error);
    return false;
  }
  playlist->items.insert(playlist->items.begin() + (at.get<int64_t>() - 1),
                         std::make_move_iterator(items.begin()),
                         std::make_move_iterator(items.end()));
  return SaveChanged(store, playlist, response);
}

// {"positions": [places]}: those places taken out.
bool Remove(PlaylistStore& store, const Json& body, Playlist* playlist, Response& response) {
  std::vector<int64_t> positions;
  std::string error;
  if (!NumbersOf(body, "positions", response, &positions)) return false;
  if (!RemovePlaces(playlist, positions, &error)) {
    SendError(response, 400, error);
    return false;
  }
  return SaveChanged(store, playlist, response);
}

// {"from": place, "to": place}: one place moved.
bool Move(PlaylistStore& store, const Json& body, Playlist* playlist, Response& response) {
  std::string error;
  const Json from = body.value("from", Json()), to = body.value("to", Json());
  if (!from.is_number_integer() || !to.is_number_integer()) {
    SendError(response, 400, "a move needs 'from' and 'to' places");
    return false;
  }
  if (!MovePlace(playlist, from.get<int64_t>(), to.get<int64_t>(), &error)) {
    SendError(response, 400, error);
    return false;
  }
  return SaveChanged(store, playlist, response);
}

// POST /api/playlists/ID/WHAT: the change under the lock (refused with 409 for the places of a
// saved search when `changesPlaces`), answered with the playlist as it is
// afterwards (a deleted one with {"deleted": id}).
void RunChange(const PlaylistPlace& place, Change change, bool changesPlaces,
               const Request& request, Response& response) {
  Json body = Json::object();
  if (!request.body.empty() && !BodyObject(request, response, &body)) return;
  std::lock_guard<std::mutex> changing(PlaylistStore::ChangeLock());
  PlaylistStore store(place.engine, place.folder);
  Playlist playlist;
  if (!OpenPlaylist(store, request, response, &playlist)) return;
  std::string error;
  if (changesPlaces && !CheckChangeable(playlist, &error)) return SendError(response, 409, error);
  if (!change(store, body, &playlist, response)) return;
  if (change == Delete) return SendJson(response, 200, Json{{"deleted", playlist.id}});
  const std::string name = change == Rename ? body["name"].get<std::string>() : playlist.name;
  if (!store.Open(name, &playlist, &error)) return SendError(response, 500, error);
  SendPlaylist(place.engine, playlist, response);
}

// `text` as the value of an RFC 5987 parameter: letters, digits and a few marks as they are, every
// other byte as %XX.
std::string ExtendedValue(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string value = "UTF-8''";
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || (c != 0 && std::strchr("!#$&+-.^_`|~", c) != nullptr)) {
      value += static_cast<char>(c);
    } else {
      value += '%';
      value += kDigits[c >> 4];
      value += kDigits[c & 0xF];
    }
  }
  return value;
}

// GET /api/playlists/ID/m3u8: the playlist as a file for another player, absolute paths, named
// after the playlist (the plain name, for a browser that reads no other, after its identifier).
void Download(const PlaylistPlace& place, const Request& request, Response& response) {
  PlaylistStore store(place.engine, place.folder);
  Playlist playlist;
  if (!OpenPlaylist(store, request, response, &playlist)) return;
  const PlaylistDocument document = PlaylistText(playlist, "", true, false);
  response.set_header("Content-Disposition",
                      "attachment; filename=\"playlist-" + std::to_string(playlist.id) +
                          ".m3u8\"; filename*=" + ExtendedValue(playlist.name + ".m3u8"));
  response.set_content(FormatPlaylist(document), "audio/x-mpegurl; charset=utf-8");
}

}  // namespace

void RegisterPlaylistRoutes(httplib::Server& server, MVRENG_CMervale& engine,
                            const std::string& libraryFolder) {
  auto place = std::make_shared<PlaylistPlace>(PlaylistPlace{engine, libraryFolder});
  server.Get("/api/playlists", [place](const Request&, Response& r) { List(*place, r); });
  server.Post("/api/playlists",
              WithBody([place](const Request& q, Response& r) { Create(*place, q, r); }));
  server.Get(R"(/api/playlists/(\d+))", [place](const Request& q, Response& r) {
    PlaylistStore store(place->engine, place->folder);
    Playlist playlist;
    if (OpenPlaylist(store, q, r, &playlist)) SendPlaylist(place->engine, playlist, r);
  });
  server.Get(R"(/api/playlists/(\d+)/m3u8)",
             [place](const Request& q, Response& r) { Download(*place, q, r); });
  // Each change, and whether it changes the places (which a saved search's query decides).
  const struct {
    const char* pattern;
    Change change;
    bool places;
  } changes[] = {{R"(/api/playlists/(\d+)/rename)", Rename, false},
                 {R"(/api/playlists/(\d+)/delete)", Delete, false},
                 {R"(/api/playlists/(\d+)/add)", Add, true},
                 {R"(/api/playlists/(\d+)/remove)", Remove, true},
                 {R"(/api/playlists/(\d+)/move)", Move, true}};
  for (const auto& each : changes) {
    server.Post(each.pattern, WithBody([place, each](const Request& q, Response& r) {
                  RunChange(*place, each.change, each.places, q, r);
                }));
  }
}
