// The routes of the songs: the search, one song, its plays, its removal and restore, the most
// played, and its audio.

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include "app/QueryTerms.h"
#include "app/SongActions.h"
#include "app/SongFields.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "serve/ServeRoutes.h"

namespace {

constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 1000;

const char* FormatName(int16_t code) {
  const platform::AudioFormat* format = platform::AudioFormatByCode(code);
  return format != nullptr ? format->name : "";
}

// A song as the program's --json shows it.
Json SongObject(const TMVR_Song& song) { return Json(SongJsonObject(song)); }

// The field the sort key `key` orders a search's pages by; null when it names none.
const SongField* SortField(const std::string& key) {
  const SongField* field = FindSongField(key);
  return field != nullptr && field->pageSort && key == field->name ? field : nullptr;
}

// The sort keys, space-separated, for an error.
std::string SortKeyList() {
  std::string list;
  for (const SongField& field : SongFields()) {
    if (field.pageSort) list += (list.empty() ? "" : " ") + std::string(field.name);
  }
  return list;
}

// GET /api/songs?q=WORDS&artist=NAME&album=NAME&offset=N&limit=N&sort=KEY&desc=1&shown=all|
// marked|unmarked: the songs of a command-line query (and of the exact artist and album given;
// the songs marked as deleted too unless `shown` says otherwise), one page of them, with the
// number of all.
void Search(MVRENG_CMervale& engine, const Request& request, Response& response) {
  const auto started = std::chrono::steady_clock::now();
  long offset = 0, limit = 0, descending = 0;
  if (!NumberParam(request, response, "offset", 0, INT32_MAX, 0, &offset) ||
      !NumberParam(request, response, "limit", 0, kMaxPage, kDefaultPage, &limit) ||
      !NumberParam(request, response, "desc", 0, 1, 0, &descending)) {
    return;
  }
  SongQuery query;
  std::string error;
  if (!query.Parse(SplitWords(request.get_param_value("q")), &error)) {
    return SendError(response, 400, error);
  }
  // The page's picked artist and album: exact values, never read as query words.
  for (const char* field : {"artist", "album"}) {
    if (request.has_param(field) &&
        !query.AddExactText(field, request.get_param_value(field), &error)) {
      return SendError(response, 400, error);
    }
  }
  const std::string shownName =
      request.has_param("shown") ? request.get_param_value("shown") : "all";
  const Shown shown = shownName == "marked"     ? Shown::kMarked
                      : shownName == "unmarked" ? Shown::kUnmarked
                                                : Shown::kAll;
  if (shownName != "all" && shownName != "marked" && shownName != "unmarked") {
    return SendError(response, 400, "'shown' takes all, marked or unmarked");
  }
  const std::string sort = request.get_param_value("sort");
  MVRENG_CMervale::PageOrder order;
  order.descending = descending != 0;
  if (!sort.empty()) {
    const SongField* field = SortField(sort);
    if (field == nullptr) return SendError(response, 400, "'sort' takes one of: " + SortKeyList());
    // By the text as shown: a genre's name, an album's artist.
    order.field = field->stored;
    if (field->links != nullptr) order.links = field->links();
  }
  Json songs = Json::array();
  VisitEach page([&songs](const TMVR_Song& song) {
    songs.push_back(SongObject(song));
    return true;
  });
  int32_t total = 0;
  const bool searched = VisitQueryPage(engine, query, shown, order, static_cast<int32_t>(offset),
                                       static_cast<int32_t>(limit), page, &total);
  if (!searched) return SendError(response, 500, "the library has no song table");
  SendJson(response, 200,
           Json{{"total", total}, {"offset", offset}, {"limit", limit}, {"songs", songs}});
  // The server's part of the answer's time (the search and its JSON), for the page's benchmark
  // and a browser's developer tools.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  char timing[48];
  std::snprintf(timing, sizeof(timing), "search;dur=%.2f", ms);
  response.set_header("Server-Timing", timing);
}

// The stored song of the route's id into `song`; false, with the error sent, when there is none.
bool TakeSong(MVRENG_CMervale& engine, const Request& request, Response& response,
              TMVR_Song* song) {
  int32_t id = 0;
  if (!SongIdOf(request, response, &id)) return false;
  if (engine.GetSong(id, *song, false)) return true;
  SendError(response, 404, "no song with id " + std::to_string(id));
  return false;
}

void ShowSong(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  if (TakeSong(engine, request, response, &song)) SendJson(response, 200, SongObject(song));
}

// The route's song id into `id` and a change of that song made; false, with the error sent, when
// there is no such song or the library refused the change (`failure` says which change).
template <class Change>
bool ChangeSong(const Request& request, Response& response, const char* failure, Change change,
                TMVR_Song* song) {
  int32_t id = 0;
  if (!SongIdOf(request, response, &id)) return false;
  switch (change(id, song)) {
    case SongChange::kNoSong:
      SendError(response, 404, "no song with id " + std::to_string(id));
      return false;
    case SongChange::kFailed:
      SendError(response, 500, failure + std::to_string(id));
      return false;
    case SongChange::kDone:
    case SongChange::kUnchanged:
      break;
  }
  return true;
}

void Played(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  auto play = [&engine](int32_t id, TMVR_Song* song) { return CountPlay(engine, id, song); };
  if (ChangeSong(request, response, "could not store the play of song ", play, &song)) {
    SendJson(response, 200, SongObject(song));
  }
}

// The first removal marks the song; a second one removes it from the library (its file stays).
void Remove(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  bool removed = false;
  auto remove = [&engine, &removed](int32_t id, TMVR_Song* song) {
    return RemoveSong(engine, id, false, song, &removed);
  };
  if (!ChangeSong(request, response, "could not delete song ", remove, &song)) return;
  if (removed) return SendJson(response, 200, Json{{"id", song.SongID}, {"removed", true}});
  song.Flags |= kDeletedMark;
  SendJson(response, 200, SongObject(song));
}

void Restore(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  auto restore = [&engine](int32_t id, TMVR_Song* song) { return RestoreSong(engine, id, song); };
  if (ChangeSong(request, response, "could not restore song ", restore, &song)) {
    SendJson(response, 200, SongObject(song));
  }
}

void Top(MVRENG_CMervale& engine, const Request& request, Response& response) {
  long limit = 0;
  if (!NumberParam(request, response, "limit", 1, kMaxPage, 20, &limit)) return;
  VXList<TMVR_Song>* list = engine.FindSongsByFaves(static_cast<int>(limit));
  Json songs = Json::array();
  // As `mervale top`: the songs never played are left out.
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    if (list->items[i].Plays > 0) songs.push_back(SongObject(list->items[i]));
  }
  engine.DeallocSongList(list, true);
  SendJson(response, 200, Json{{"songs", songs}});
}

// The MIME type a browser plays a format's files by.
const char* AudioType(int16_t code) {
  static const std::map<std::string, const char*> types = {
      {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},  {"wma", "audio/x-ms-wma"},
      {"flac", "audio/flac"}, {"ogg", "audio/ogg"},  {"opus", "audio/ogg"},
      {"m4a", "audio/mp4"},   {"aiff", "audio/aiff"}};
  auto found = types.find(FormatName(code));
  return found != types.end() ? found->second : "application/octet-stream";
}

// Makes the request's ranges ones the HTTP library may apply to a body of `size` bytes: one
// range within the body, its end cut to the body's (the library itself answers a range beyond
// the end with a false length). Several ranges are dropped: the whole body answers them. False,
// the ranges dropped, when the range asked for starts beyond the body (416).
bool FitRanges(const Request& request, int64_t size) {
  // The request object is the library's own and not const; only its parsed ranges are changed.
  auto& ranges = const_cast<httplib::Ranges&>(request.ranges);
  if (ranges.size() != 1) {
    ranges.clear();
    return true;
  }
  int64_t first = ranges[0].first, last = ranges[0].second;
  if (first < 0) {  // the last `last` bytes
    first = last > 0 ? std::max<int64_t>(0, size - last) : size;
    last = size - 1;
  } else if (last < 0 || last >= size) {
    last = size - 1;
  }
  if (first >= size || last < first) {
    ranges.clear();
    return false;
  }
  ranges[0] = {first, last};
  return true;
}

// GET /api/songs/ID/audio: the song's file, as a whole or in the ranges asked for. The file is
// the one the library stores for the id; no part of the request names a path.
void Audio(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  if (!TakeSong(engine, request, response, &song)) return;
  FILE* opened = platform::OpenFile(song.FilePath, "rb");
  platform::FileStatus status;
  if (opened == nullptr || !platform::GetOpenFileStatus(opened, &status)) {
    if (opened != nullptr) (void)platform::CloseFile(opened);  // read only: nothing to lose
    return SendError(response, 404,
                     "the file of song " + std::to_string(song.SongID) +
                         " cannot be read: " + DisplayPath(song.FilePath));
  }
  std::shared_ptr<FILE> file(opened, [](FILE* f) { (void)platform::CloseFile(f); });
  response.set_header("Accept-Ranges", "bytes");
  if (!FitRanges(request, status.size)) {
    response.set_header("Content-Range", "bytes */" + std::to_string(status.size));
    return SendError(response, 416, "the range asked for lies beyond the file's end");
  }
  response.set_content_provider(
      static_cast<size_t>(status.size), AudioType(song.Format),
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        const size_t read = platform::ReadAt(file.get(), static_cast<int64_t>(offset), buffer,
                                             std::min(length, sizeof(buffer)));
        return read > 0 && sink.write(buffer, read);
      },
      [file](bool) {});
}

// GET /api/fields: the song fields (app/SongFields.h): their names and aliases, what they are,
// their key in a song's JSON, the kind of a query term on them (null when queries do not take
// them) and whether the songs' pages sort by them.
Json FieldList() {
  Json fields = Json::array();
  for (const SongField& field : SongFields()) {
    Json aliases = Json::array();
    if (field.alias != nullptr) aliases.push_back(field.alias);
    const Json kind =
        field.stored == nullptr ? Json() : Json(field.kind == FieldKind::kText ? "text" : "number");
    fields.push_back(Json{{"name", field.name},
                          {"aliases", aliases},
                          {"about", field.about},
                          {"json", field.json},
                          {"query", kind},
                          {"sort", field.pageSort}});
  }
  return fields;
}

}  // namespace

void RegisterSongRoutes(httplib::Server& server, MVRENG_CMervale& engine) {
  server.Get("/api/songs", [&engine](const Request& q, Response& r) { Search(engine, q, r); });
  server.Get(R"(/api/songs/(\d+))",
             [&engine](const Request& q, Response& r) { ShowSong(engine, q, r); });
  server.Get(R"(/api/songs/(\d+)/audio)",
             [&engine](const Request& q, Response& r) { Audio(engine, q, r); });
  server.Get("/api/top", [&engine](const Request& q, Response& r) { Top(engine, q, r); });
  const Json fields = FieldList();
  server.Get("/api/fields", [fields](const Request&, Response& r) { SendJson(r, 200, fields); });
  // Changes: POST only; a GET of the same path says which method it takes.
  const std::pair<const char*, httplib::Server::Handler> changes[] = {
      {R"(/api/songs/(\d+)/played)",
       [&engine](const Request& q, Response& r) { Played(engine, q, r); }},
      {R"(/api/songs/(\d+)/remove)",
       [&engine](const Request& q, Response& r) { Remove(engine, q, r); }},
      {R"(/api/songs/(\d+)/restore)",
       [&engine](const Request& q, Response& r) { Restore(engine, q, r); }},
  };
  for (const auto& [pattern, handler] : changes) {
    server.Post(pattern, WithBody(handler));
    server.Get(pattern, [](const Request&, Response& r) {
      r.set_header("Allow", "POST");
      SendError(r, 405, "this resource takes POST");
    });
  }
}
