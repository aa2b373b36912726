// The web server's routes over the library facade, with JSON written by nlohmann-json. JSON text
// is always dumped with invalid UTF-8 replaced (song tags may hold any bytes), and request bodies
// are parsed without exceptions, so no input ends the program.

#include "serve/ServeApi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/AsciiCase.h"
#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/ListenSocket.h"
#include "platform/Paths.h"

#include "app/ExactText.h"
#include "app/LibrarySession.h"
#include "app/QueryTerms.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "serve/EncodedPage.h"
#include "serve/ServePage.h"

namespace {

using httplib::Request;
using httplib::Response;
using Json = nlohmann::json;

constexpr size_t kMaxBody = 64 * 1024;
constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 1000;
constexpr size_t kMaxImportFolders =
    1024;  // a favourites list may name many; the body's limit holds
// How often a followed run's event stream speaks, events or not: the pace of a command's live line
// and how soon a closed connection is found.
constexpr int kFollowTickMs = 100;

// JSON goes out uncompressed: the HTTP library compresses "application/json" (with Brotli at
// its slowest setting when the browser takes it), and on the loopback addresses the server
// listens on that costs more time than the bytes save. With the charset named, the type is one
// the library leaves as it is.
constexpr const char* kJsonType = "application/json; charset=utf-8";

void SendJson(Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void SendError(Response& response, int status, const std::string& message) {
  SendJson(response, status, Json{{"error", message}});
}

// A whole decimal number from `low` to `high`; false for anything else.
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  long parsed = 0;
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, parsed);
  if (text.empty() || read.ec != std::errc() || read.ptr != end) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The query parameter `name` as a number from `low` to `high` (`fallback` when absent); false,
// with the error sent, when it is something else.
bool NumberParam(const Request& request, Response& response, const char* name, long low, long high,
                 long fallback, long* value) {
  *value = fallback;
  if (!request.has_param(name)) return true;
  if (ParseNumber(request.get_param_value(name), low, high, value)) return true;
  SendError(response, 400,
            std::string("'") + name + "' takes a number from " + std::to_string(low) + " to " +
                std::to_string(high));
  return false;
}

// The song id of a route's first group; false, with the error sent, when it is out of range.
bool SongIdOf(const Request& request, Response& response, int32_t* id) {
  long value = 0;
  if (!ParseNumber(request.matches[1], 0, INT32_MAX, &value)) {
    SendError(response, 404, "no song with id " + std::string(request.matches[1]));
    return false;
  }
  *id = static_cast<int32_t>(value);
  return true;
}

// The words of a search as the command line would have them: split at spaces, with double
// quotes keeping spaces inside a word ("artist=Ada Quartet" or artist="Ada Quartet").
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, started = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (started) words.push_back(word);
  return words;
}

const char* FormatName(int16_t code) {
  const platform::AudioFormat* format = platform::AudioFormatByCode(code);
  return format != nullptr ? format->name : "";
}

// A song as the program's --json shows it.
Json SongObject(const TMVR_Song& song) { return Json::parse(SongJson(song), nullptr, false); }

// The sort keys of a search and the song fields they order by.
constexpr std::pair<const char*, const char*> kSortFields[] = {
    {"id", "SongID"},      {"title", "Title"},   {"artist", "Artist"}, {"album", "Album"},
    {"genre", "Genre"},    {"year", "Year"},     {"plays", "Plays"},   {"length", "Length"},
    {"track", "TrackNum"}, {"format", "Format"}, {"size", "FileSize"}};

// The song field sort key `key` orders by; null when it names none.
const char* SortField(const std::string& key) {
  for (const auto& [name, field] : kSortFields) {
    if (key == name) return field;
  }
  return nullptr;
}

// The sort keys, space-separated, for an error.
std::string SortKeyList() {
  std::string list;
  for (const auto& [name, field] : kSortFields)
    list += (list.empty() ? "" : " ") + std::string(name);
  return list;
}

// GET /api/songs?q=WORDS&offset=N&limit=N&sort=KEY&desc=1&shown=all|marked|unmarked: the songs of
// a command-line query (the songs marked as deleted too unless `shown` says otherwise), one page
// of them, with the number of all.
void Search(MVRENG_CMervale& engine, const Request& request, Response& response) {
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
    order.field = SortField(sort);
    if (order.field == nullptr)
      return SendError(response, 400, "'sort' takes one of: " + SortKeyList());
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

void Played(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  if (!TakeSong(engine, request, response, &song)) return;
  song.Plays++;
  song.PlayDate = CurrentUnixTime();
  if (!engine.UpdateSong(song)) return SendError(response, 500, "could not store the play");
  SendJson(response, 200, SongObject(song));
}

// The first removal marks the song; a second one removes it from the library (its file stays).
void Remove(MVRENG_CMervale& engine, const Request& request, Response& response) {
  TMVR_Song song;
  if (!TakeSong(engine, request, response, &song)) return;
  const bool marked = (song.Flags & kDeletedMark) != 0;
  if (!engine.DeleteSong(song.SongID, false)) {
    return SendError(response, 500, "could not delete song " + std::to_string(song.SongID));
  }
  if (marked) return SendJson(response, 200, Json{{"id", song.SongID}, {"removed", true}});
  song.Flags |= kDeletedMark;
  SendJson(response, 200, SongObject(song));
}

void Restore(MVRENG_CMervale& engine, const Request& request, Response& response) {
  int32_t id = 0;
  if (!SongIdOf(request, response, &id)) return;
  TMVR_Song song;
  if (!engine.UndeleteSong(id) || !engine.GetSong(id, song, false)) {
    return SendError(response, 404, "no song with id " + std::to_string(id));
  }
  SendJson(response, 200, SongObject(song));
}

void Top(MVRENG_CMervale& engine, const Request& request, Response& response) {
  long limit = 0;
  if (!NumberParam(request, response, "limit", 1, kMaxPage, 20, &limit)) return;
  VXList<TMVR_Song>* list = engine.FindSongsByFaves(static_cast<int>(limit));
  Json songs = Json::array();
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    songs.push_back(SongObject(list->items[i]));
  }
  engine.DeallocSongList(list, true);
  SendJson(response, 200, Json{{"songs", songs}});
}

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

const char* KindName(RunSnapshot::Kind kind) {
  switch (kind) {
    case RunSnapshot::Kind::kImport:
      return "import";
    case RunSnapshot::Kind::kUpdate:
      return "update";
    case RunSnapshot::Kind::kNone:
      break;
  }
  return "none";
}

// The background run's state: the import's progress (also an update's import of new files), an
// update's check of its songs, and each one's outcome once it has ended.
Json RunJson(const RunSnapshot& snapshot) {
  const ImportSummary& summary = snapshot.summary;
  const UpdateSummary& update = snapshot.update;
  Json json{{"sequence", snapshot.sequence},
            {"run", snapshot.run},
            {"kind", KindName(snapshot.kind)},
            {"running", snapshot.running},
            {"folders", snapshot.progress.folders},
            {"files", snapshot.progress.files},
            {"added", snapshot.progress.added},
            {"known", snapshot.progress.known},
            {"folder", snapshot.progress.folder},
            {"total", snapshot.progress.total},
            {"checked", snapshot.check.checked},
            {"songs", snapshot.check.songs},
            {"importing", snapshot.check.importing},
            {"summary",
             {{"added", summary.added},
              {"known", summary.known},
              {"refused", summary.refused},
              {"folders", summary.folders},
              {"seconds", summary.seconds},
              {"stopped", summary.stopped}}},
            {"update",
             {{"changed", update.changed.size()},
              {"gone", update.gone.size()},
              {"unreadable", update.unreadable.size()},
              {"unchanged", update.unchanged},
              {"failed", update.failed},
              {"missing", update.missing},
              {"pruned", snapshot.pruned},
              {"seconds", update.seconds},
              {"text", snapshot.kind == RunSnapshot::Kind::kUpdate && !snapshot.running
                           ? UpdateSummaryLine(update)
                           : ""}}}};
  if (snapshot.kind != RunSnapshot::Kind::kNone && !snapshot.running) {
    json["report"] = {{"code", snapshot.report.code},
                      {"out", ExactTextJson(snapshot.report.out)},
                      {"err", ExactTextJson(snapshot.report.err)}};
  }
  return json;
}

// The parsed JSON object of a request body into `parsed`; false with `error` set when it is not
// one.
bool BodyObject(const std::string& body, Json* parsed, std::string* error) {
  *parsed = Json::parse(body, nullptr, false);
  if (!parsed->is_discarded() && parsed->is_object()) return true;
  *error = "the body must be a JSON object";
  return false;
}

// The host folders a body's `name` ("folders") lists, at least `least` of them (texts, or
// {"hex": ...} for names that are not UTF-8), each as a person types it (TypedFolder: "~/Music",
// or a folder inside the music folder); false with `error` set when it lists something else.
bool ReadFolders(const Json& body, size_t least, std::vector<std::string>* folders,
                 std::string* error, const char* name = "folders") {
  const auto found = body.find(name);
  if (found == body.end() && least == 0) return true;
  if (found == body.end() || !found->is_array() || found->size() < least ||
      found->size() > kMaxImportFolders) {
    *error = std::string("'") + name + "' must list " + std::to_string(least) + " to " +
             std::to_string(kMaxImportFolders) + " folders";
    return false;
  }
  for (const Json& folder : *found) {
    std::string path;
    if (!ExactTextOf(folder, &path) || path.empty()) {
      *error = std::string("'") + name +
               "' takes folders: host paths, ~/..., or inside the music folder";
      return false;
    }
    folders->push_back(TypedFolder(path));
  }
  return true;
}

// The body's true-or-false `name` into `value` (`fallback` when absent); false with `error` set
// when it is something else.
bool ReadFlag(const Json& body, const char* name, bool fallback, bool* value, std::string* error) {
  const auto found = body.find(name);
  *value = found == body.end() ? fallback : found->is_boolean() && found->get<bool>();
  if (found == body.end() || found->is_boolean()) return true;
  *error = std::string("'") + name + "' must be true or false";
  return false;
}

// The body's import flags "flags" (the formats' bits and their minimum lengths, as the command
// line makes them) into `flags`, every format when absent; false with `error` set when it selects
// no format.
bool ReadImportFlags(const Json& body, int* flags, std::string* error) {
  const auto found = body.find("flags");
  *flags = AllFormatsFlags();
  if (found == body.end()) return true;
  if (found->is_number_integer() && found->get<int64_t>() > 0 &&
      found->get<int64_t>() <= INT32_MAX && (found->get<int>() & AllFormatsFlags()) != 0) {
    *flags = found->get<int>();
    return true;
  }
  *error = "'flags' must select at least one format";
  return false;
}

// What an import or update body says besides its folders: "flags", "verbose" (the report names
// every file), "count" (a first walk counts the files to import) and "lines" (the run keeps its
// folder lines for a command that follows it).
bool ReadRunOptions(const Json& body, int* flags, bool* verbose, bool* count, bool* keepLines,
                    std::string* error) {
  return ReadImportFlags(body, flags, error) && ReadFlag(body, "verbose", false, verbose, error) &&
         ReadFlag(body, "count", false, count, error) &&
         ReadFlag(body, "lines", false, keepLines, error);
}

// The import request of a body {"folders": ["/abs/path", ...], "recurse": true}, with
// "favorites": true the folders of a favourites list, "skip" the folders left out, and the run's
// options (ReadRunOptions); false with `error` set when it is not one.
bool ReadImportRequest(const std::string& body, ImportRequest* request, bool* keepLines,
                       std::string* error) {
  Json parsed;
  bool tree = true, favorites = false;
  // A favourites list may be empty, as the file it was read from.
  if (!BodyObject(body, &parsed, error) ||
      !ReadFlag(parsed, "favorites", false, &favorites, error) ||
      !ReadFolders(parsed, favorites ? 0 : 1, &request->folders, error) ||
      !ReadFolders(parsed, 0, &request->skip, error, "skip") ||
      !ReadFlag(parsed, "recurse", true, &tree, error) ||
      !ReadRunOptions(parsed, &request->importFlags, &request->verbose, &request->count, keepLines,
                      error)) {
    return false;
  }
  request->kind = favorites ? ImportRequest::Kind::kFavorites
                  : tree    ? ImportRequest::Kind::kTree
                            : ImportRequest::Kind::kSingleFolder;
  // A folder typed wrong is refused at once, as the program refuses it, not reported as an
  // import that found nothing.
  for (const std::string& folder : favorites ? std::vector<std::string>() : request->folders) {
    char path[260];
    platform::FileStatus status;
    if (!platform::LibraryPath(folder, path, sizeof(path))) continue;  // told by the import
    const bool found = platform::GetFileStatus(path, &status);
    if (!found || !status.isDirectory) {
      *error = "cannot import " + folder + ": " + (found ? "not a folder" : "no such folder");
      return false;
    }
  }
  return true;
}

// The update request of a body {"folders": ["/abs/path", ...], "prune": false}, no folders
// meaning the whole library, and the run's options (ReadRunOptions); false with `error` set when
// it is not one.
bool ReadUpdateRequest(const std::string& body, UpdateRequest* request, bool* keepLines,
                       std::string* error) {
  Json parsed;
  if (!BodyObject(body, &parsed, error) || !ReadFolders(parsed, 0, &request->folders, error) ||
      !ReadFlag(parsed, "prune", false, &request->prune, error) ||
      !ReadRunOptions(parsed, &request->importFlags, &request->verbose, &request->count, keepLines,
                      error)) {
    return false;
  }
  for (const std::string& folder : request->folders) {
    platform::FileStatus status;
    if (platform::GetFileStatus(folder.c_str(), &status) && !status.isDirectory) {
      *error = "cannot update " + folder + ": not a folder";
      return false;
    }
  }
  return true;
}

constexpr const char* kRunning =
    "an import or update is running already (or the server is stopping)";

// Starts the run the request's body describes: 400 when it describes none, 409 while a run goes.
template <class Run>
void StartRun(BackgroundRun& runs, const Request& request, Response& response,
              bool (*read)(const std::string&, Run*, bool*, std::string*),
              bool (BackgroundRun::*start)(Run, bool)) {
  Run run;
  bool keepLines = false;
  std::string error;
  if (!read(request.body, &run, &keepLines, &error)) return SendError(response, 400, error);
  if (!(runs.*start)(std::move(run), keepLines)) return SendError(response, 409, kRunning);
  SendJson(response, 202, RunJson(runs.Current()));
}

// POST import/stop or update/stop with {"run": N}: asks run N to stop as at Ctrl-C (202); 409
// when it is not the one running.
void StopRun(BackgroundRun& runs, const Request& request, Response& response) {
  Json parsed;
  std::string error;
  if (!BodyObject(request.body, &parsed, &error)) return SendError(response, 400, error);
  const auto run = parsed.find("run");
  if (run == parsed.end() || !run->is_number_unsigned()) {
    return SendError(response, 400, "'run' must name a run by its number");
  }
  if (!runs.Cancel(run->get<uint64_t>())) {
    return SendError(response, 409,
                     "run " + std::to_string(run->get<uint64_t>()) + " is not the one running");
  }
  SendJson(response, 202, Json{{"run", run->get<uint64_t>()}, {"stopping", true}});
}

// One server-sent event.
std::string Event(const char* name, const Json& data) {
  return std::string("event: ") + name +
         "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

// What an event stream follows: any run as it goes (the page), or one run (`run` > 0) for the
// command that started it, with its folder lines; a closed stream of its `owner` (who sent the
// token) stops that run, as the command's end would have stopped it alone.
struct Following {
  uint64_t run = 0;
  bool owner = false;
  uint64_t seen = UINT64_MAX;  // the sequence last sent
  size_t lines = 0;            // the folder lines sent
};

// GET /api/import/events (or update/events): the background run's progress as server-sent
// events, "progress" while it runs and a last "done" (also at once when none runs), after which
// the stream ends. With ?run=N only run N is followed: each folder line it keeps comes as a "line"
// event, the stream speaks at least every kFollowTickMs, and it ends when that run has ended.
void RunEvents(BackgroundRun& runs, Response& response, std::shared_ptr<Following> follow) {
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider("text/event-stream", [&runs, follow](
                                                                 size_t, httplib::DataSink& sink) {
    const bool one = follow->run > 0;
    // A stream of one run's owner that cannot be written has lost its command: stop the run.
    auto send = [&](const std::string& text) {
      if (sink.write(text.data(), text.size())) return true;
      if (one && follow->owner) runs.Cancel(follow->run);
      return false;
    };
    const RunSnapshot snapshot =
        follow->seen == UINT64_MAX ? runs.Current()
                                   : runs.WaitNewer(follow->seen, one ? kFollowTickMs : 1000, !one);
    if (one) {
      for (const std::string& line : runs.Lines(follow->run, follow->lines)) {
        if (!send(Event("line", ExactTextJson(line)))) return false;
        follow->lines++;
      }
    }
    const bool stopping = runs.stopping();
    if (snapshot.sequence == follow->seen && (one || !stopping)) {
      return send(": waiting\n\n");  // finds a closed connection
    }
    follow->seen = snapshot.sequence;
    const bool ended =
        one ? !snapshot.running || snapshot.run != follow->run : !snapshot.running || stopping;
    if (!send(Event(snapshot.running ? "progress" : "done", RunJson(snapshot)))) return false;
    if (ended) sink.done();
    return true;
  });
}

// How often the page's event stream looks for a change of the library, and how many such
// looks pass without an event before a comment finds a closed connection.
constexpr int kPageTickMs = 250;
constexpr int kQuietTicks = 8;

// What the page's event stream has sent so far.
struct PageFollowing {
  uint64_t run = UINT64_MAX;  // the run's sequence last sent
  std::string library;        // the library's version last sent
  int quiet = 0;              // ticks since the last event
};

// The library's version as the page compares it: the changes the routes made, and what the
// runs (the last one, by its number) have added, changed or removed so far.
std::string LibraryVersion(uint64_t changes, const RunSnapshot& snapshot) {
  const uint64_t done = static_cast<uint64_t>(snapshot.progress.added) + snapshot.check.checked;
  return std::to_string(changes) + "." + std::to_string(snapshot.run) + "." + std::to_string(done) +
         (snapshot.running ? "" : ".done");
}

// GET /api/events: what every open page follows while the server runs: the background run's
// state as a "run" event (at the start and at each change), and a "library" event
// {"version":"..."} at the start and whenever the library changed, by a route or a run (at most
// once a second while a run goes). When the server stops, a last "stopping" event ends it.
void PageEvents(BackgroundRun& runs, const std::atomic<uint64_t>& changes, Response& response) {
  auto seen = std::make_shared<PageFollowing>();
  auto lastLibrary = std::make_shared<std::chrono::steady_clock::time_point>();
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider("text/event-stream", [&runs, &changes, seen, lastLibrary](
                                                                 size_t, httplib::DataSink& sink) {
    const bool first = seen->run == UINT64_MAX;
    const RunSnapshot snapshot = first ? runs.Current() : runs.WaitNewer(seen->run, kPageTickMs);
    if (runs.stopping()) {
      // A run the server stops on its way out ends by the server's doing, not its own: the page
      // hears only that the server is going.
      const std::string going = Event("stopping", Json::object());
      (void)sink.write(going.data(), going.size());
      sink.done();
      return true;
    }
    std::string text = first ? "retry: 2000\n\n" : "";
    if (snapshot.sequence != seen->run) {
      seen->run = snapshot.sequence;
      text += Event("run", RunJson(snapshot));
    }
    const std::string version = LibraryVersion(changes.load(), snapshot);
    const auto now = std::chrono::steady_clock::now();
    if (version != seen->library &&
        (!snapshot.running || now - *lastLibrary >= std::chrono::seconds(1))) {
      seen->library = version;
      *lastLibrary = now;
      text += Event("library", Json{{"version", version}});
    }
    if (text.empty() && ++seen->quiet >= kQuietTicks) text = ": waiting\n\n";
    if (text.empty()) return true;
    seen->quiet = 0;
    return sink.write(text.data(), text.size());
  });
}

// The page with the run's token in its place.
std::string PageWithToken(const std::string& token) {
  std::string page(kServePage, kServePageSize);
  const std::string mark = "{{TOKEN}}";
  const size_t at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), token);
  return page;
}

}  // namespace

void ServeApi::SetPort(int port) { port_ = port; }

bool ServeApi::HostAllowed(const Request& request) const {
  const std::string host = platform::AsciiLowered(request.get_header_value("Host"));
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
}

void ServeApi::Register(httplib::Server& server) {
  // In place of the HTTP library's own options, which would let another server share the port.
  server.set_socket_options([](socket_t socket) {
    (void)platform::SetLocalListenerOptions(socket);  // without them: slower, never unsafe
  });
  server.set_payload_max_length(kMaxBody);
  server.set_keep_alive_timeout(2);
  server.set_pre_routing_handler([this](const Request& request, Response& response) {
    if (!HostAllowed(request)) {
      SendError(response, 403, "this server answers only to its loopback address and port");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method != "GET" && request.method != "HEAD" &&
        request.get_header_value(kTokenHeader) != token_) {
      SendError(response, 403, std::string("a change needs the page's token in ") + kTokenHeader);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const Request&, Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const int status = response.status;
        SendError(response, status,
                  status == 404 ? "no such resource"
                                : "the request was refused (" + std::to_string(status) + ")");
        return httplib::Server::HandlerResponse::Handled;
      }));

  // Each change a route makes to the library is counted for the pages' event streams (a run's
  // changes are counted by the run).
  server.set_post_routing_handler([this](const Request& request, Response& response) {
    const bool run =
        request.path.rfind("/api/import", 0) == 0 || request.path.rfind("/api/update", 0) == 0;
    if (request.method == "POST" && response.status < 300 && !run) changes_++;
  });

  auto page = std::make_shared<const EncodedPage>(PageWithToken(token_));
  server.Get("/", [page](const Request& request, Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header(
        "Content-Security-Policy",
        "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
        "media-src 'self'; img-src 'self' data:");
    page->Send(request.get_header_value("Accept-Encoding"), response);
  });

  MVRENG_CMervale& engine = engine_;
  server.Get("/api/songs", [&engine](const Request& q, Response& r) { Search(engine, q, r); });
  server.Get(R"(/api/songs/(\d+))",
             [&engine](const Request& q, Response& r) { ShowSong(engine, q, r); });
  server.Get(R"(/api/songs/(\d+)/audio)",
             [&engine](const Request& q, Response& r) { Audio(engine, q, r); });
  server.Get("/api/top", [&engine](const Request& q, Response& r) { Top(engine, q, r); });
  server.Get("/api/artists", [&engine](const Request&, Response& r) { Artists(engine, r); });
  server.Get("/api/albums", [&engine](const Request&, Response& r) { Albums(engine, r); });
  server.Get("/api/genres", [&engine](const Request&, Response& r) { Genres(engine, r); });
  server.Get("/api/stats", [&engine](const Request&, Response& r) { Stats(engine, r); });
  // An import and an update share the one background run: both paths show it.
  BackgroundRun& runs = runs_;
  server.Get("/api/events",
             [this](const Request&, Response& r) { PageEvents(runs_, changes_, r); });
  for (const char* path : {"/api/import", "/api/update"}) {
    server.Get(path,
               [&runs](const Request&, Response& r) { SendJson(r, 200, RunJson(runs.Current())); });
    server.Get(std::string(path) + "/events", [this, &runs](const Request& q, Response& r) {
      auto follow = std::make_shared<Following>();
      long run = 0;
      if (!NumberParam(q, r, "run", 1, INT32_MAX, 0, &run)) return;
      follow->run = static_cast<uint64_t>(run);
      follow->owner = q.get_header_value(kTokenHeader) == token_;
      RunEvents(runs, r, follow);
    });
    server.Post(std::string(path) + "/stop",
                [&runs](const Request& q, Response& r) { StopRun(runs, q, r); });
  }

  // Changes: POST only; a GET of the same path says which method it takes.
  const std::pair<const char*, httplib::Server::Handler> changes[] = {
      {R"(/api/songs/(\d+)/played)",
       [&engine](const Request& q, Response& r) { Played(engine, q, r); }},
      {R"(/api/songs/(\d+)/remove)",
       [&engine](const Request& q, Response& r) { Remove(engine, q, r); }},
      {R"(/api/songs/(\d+)/restore)",
       [&engine](const Request& q, Response& r) { Restore(engine, q, r); }},
      {"/api/import",
       [&runs](const Request& q, Response& r) {
         StartRun(runs, q, r, ReadImportRequest, &BackgroundRun::StartImport);
       }},
      {"/api/update",
       [&runs](const Request& q, Response& r) {
         StartRun(runs, q, r, ReadUpdateRequest, &BackgroundRun::StartUpdate);
       }},
      {"/api/command",
       [this](const Request& q, Response& r) {
         if (!runCommand_) return SendError(r, 404, "no such resource");
         int status = 500;
         const std::string answer = runCommand_(q.body, &status);
         r.status = status;
         r.set_content(answer, "application/json");
       }},
  };
  for (const auto& [pattern, handler] : changes) {
    server.Post(pattern, handler);
    if (std::string(pattern).rfind("/api/songs/", 0) == 0) {
      server.Get(pattern, [](const Request&, Response& r) {
        r.set_header("Allow", "POST");
        SendError(r, 405, "this resource takes POST");
      });
    }
  }
}
