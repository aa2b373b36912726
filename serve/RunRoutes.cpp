// The routes of the background run: an import or an update started, followed as server-sent
// events, and stopped; and the event stream every open page follows.

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include "app/CapturedReply.h"
#include "app/ExactText.h"
#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "serve/ServeApi.h"
#include "serve/ServeRoutes.h"

namespace {

constexpr size_t kMaxImportFolders =
    1024;  // a favourites list may name many; the body's limit holds
// How often a followed run's event stream speaks, events or not: the pace of a command's live line
// and how soon a closed connection is found.
constexpr int kFollowTickMs = 100;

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
              {"moved", summary.moved.size()},
              {"known", summary.known},
              {"refused", summary.refused},
              {"folders", summary.folders},
              {"kept_out", summary.keptOut.size()},
              {"seconds", summary.seconds},
              {"stopped", summary.stopped}}},
            {"update",
             {{"changed", update.changed.size()},
              {"moved", update.moved.size()},
              {"gone", update.gone.size()},
              {"back", update.back.size()},
              {"unreadable", update.unreadable.size()},
              {"unchanged", update.unchanged},
              {"failed", update.failed},
              {"missing", update.missing},
              {"unmounted", update.unmounted},
              {"pruned", snapshot.pruned},
              {"seconds", update.seconds},
              {"text", snapshot.kind == RunSnapshot::Kind::kUpdate && !snapshot.running
                           ? UpdateSummaryLine(update)
                           : ""}}}};
  if (snapshot.kind != RunSnapshot::Kind::kNone && !snapshot.running) {
    json["report"] = CapturedReplyJson(snapshot.report.code, snapshot.report.pieces);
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

// The host folders a body's `name` ("folders") lists, at least `least` of them (texts, with
// "folders_bytes" beside them when a name is not UTF-8: app/ExactText.h), each as a person types
// it (TypedFolder: "~/Music", or a folder inside the music folder); false with `error` set when it
// lists something else.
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
  std::vector<std::string> paths;
  bool texts = ExactTextsOf(body, name, &paths) && paths.size() == found->size();
  for (const std::string& path : paths) texts = texts && !path.empty();
  if (!texts) {
    *error =
        std::string("'") + name + "' takes folders: host paths, ~/..., or inside the music folder";
    return false;
  }
  for (const std::string& path : paths) folders->push_back(TypedFolder(path));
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
// "files": true music files to import one by one, with "favorites": true the folders of a
// favourites list, "skip" the folders left out, and the run's
// options (ReadRunOptions); false with `error` set when it is not one.
bool ReadImportRequest(const std::string& body, ImportRequest* request, bool* keepLines,
                       std::string* error) {
  Json parsed;
  bool tree = true, favorites = false, files = false;
  // A favourites list may be empty, as the file it was read from.
  if (!BodyObject(body, &parsed, error) ||
      !ReadFlag(parsed, "favorites", false, &favorites, error) ||
      !ReadFlag(parsed, "files", false, &files, error) ||
      !ReadFolders(parsed, favorites ? 0 : 1, &request->folders, error) ||
      !ReadFolders(parsed, 0, &request->skip, error, "skip") ||
      !ReadFlag(parsed, "recurse", true, &tree, error) ||
      !ReadRunOptions(parsed, &request->importFlags, &request->verbose, &request->count, keepLines,
                      error)) {
    return false;
  }
  request->kind = files       ? ImportRequest::Kind::kFiles
                  : favorites ? ImportRequest::Kind::kFavorites
                  : tree      ? ImportRequest::Kind::kTree
                              : ImportRequest::Kind::kSingleFolder;
  request->recordFolders = true;
  // A folder typed wrong is refused at once, as the program refuses it, not reported as an
  // import that found nothing.
  const bool typedFolders = !files && !favorites;
  for (const std::string& folder : typedFolders ? request->folders : std::vector<std::string>()) {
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
  return std::string("event: ") + name + "\ndata: " + JsonText(data) + "\n\n";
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
        Json data = Json::object();
        PutExactText(data, "line", line);
        if (!send(Event("line", data))) return false;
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

}  // namespace

void RegisterRunRoutes(httplib::Server& server, BackgroundRun& runs, const std::string& token) {
  // An import and an update share the one background run: both paths show it.
  for (const char* path : {"/api/import", "/api/update"}) {
    server.Get(path,
               [&runs](const Request&, Response& r) { SendJson(r, 200, RunJson(runs.Current())); });
    server.Get(std::string(path) + "/events", [token, &runs](const Request& q, Response& r) {
      auto follow = std::make_shared<Following>();
      long run = 0;
      if (!NumberParam(q, r, "run", 1, INT32_MAX, 0, &run)) return;
      follow->run = static_cast<uint64_t>(run);
      follow->owner = q.get_header_value(kRunTokenHeader) == token;
      RunEvents(runs, r, follow);
    });
    server.Post(std::string(path) + "/stop",
                WithBody([&runs](const Request& q, Response& r) { StopRun(runs, q, r); }));
  }
  server.Post("/api/import", WithBody([&runs](const Request& q, Response& r) {
                StartRun(runs, q, r, ReadImportRequest, &BackgroundRun::StartImport);
              }));
  server.Post("/api/update", WithBody([&runs](const Request& q, Response& r) {
                StartRun(runs, q, r, ReadUpdateRequest, &BackgroundRun::StartUpdate);
              }));
}

void RegisterPageEvents(httplib::Server& server, BackgroundRun& runs,
                        const std::atomic<uint64_t>& changes) {
  server.Get("/api/events",
             [&runs, &changes](const Request&, Response& r) { PageEvents(runs, changes, r); });
}
