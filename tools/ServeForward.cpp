// Commands forwarded to a running server: the port and token noted, the client and the server's
// runner.

#include "tools/ServeForward.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "tools/ExactText.h"
#include "tools/ImportProgress.h"
#include "tools/LibrarySession.h"
#include "tools/Reply.h"
#include "tools/ServeApi.h"

namespace {

using Json = nlohmann::json;

constexpr size_t kTokenLimit = 256;
constexpr int64_t kWidestTerminal = 10000;  // cells; a wider one is taken for none

// Where the token of server process `process` of the library in `hostFolder` is kept: under the
// user's run-time folder, else beside the library's lock (`fallback` set then, with the reason).
std::string TokenPath(const std::string& hostFolder, long process, bool* fallback,
                      std::string* why) {
  const std::string runtime = platform::UserRuntimeFolder("mervale", why);
  *fallback = runtime.empty();
  if (*fallback) return hostFolder + "/Wexbridge.wdb.serve";
  return runtime + "/serve-" + std::to_string(process) + ".token";
}

// The port a lock's holder named in its `lines`; 0 when none.
int PortOf(const std::string& lines) {
  const std::string key = "port ";
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (lines.compare(at, key.size(), key) == 0) {
      long port = 0;
      const char* first = lines.data() + at + key.size();
      const auto read = std::from_chars(first, lines.data() + end, port);
      if (read.ec == std::errc() && read.ptr == lines.data() + end && port > 0 && port < 65536) {
        return static_cast<int>(port);
      }
    }
    at = end + 1;
  }
  return 0;
}

// The token of the server process `holder` of the library in `hostFolder`; empty when none can
// be read.
std::string ReadToken(const std::string& hostFolder, long holder) {
  bool fallback = false;
  std::string why, token;
  const std::string path = TokenPath(hostFolder, holder, &fallback, &why);
  if (platform::ReadPrivateFile(path, kTokenLimit, &token) || fallback) return token;
  // A server that could not use the run-time folder kept it beside the lock.
  (void)platform::ReadPrivateFile(hostFolder + "/Wexbridge.wdb.serve", kTokenLimit, &token);
  return token;
}

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The server a refused command may send its work to.
struct Server {
  int port = 0;
  std::string token;
  std::string address;  // "http://127.0.0.1:PORT/"
};

// The server that holds the library `refused` could not open; false when its holder named no
// port or its token cannot be read.
bool FindServer(const LibrarySession& refused, Server* server) {
  server->port = PortOf(refused.holderLines());
  if (refused.holder() <= 0 || server->port == 0) return false;
  server->token = ReadToken(refused.folder(), refused.holder());
  server->address = "http://127.0.0.1:" + std::to_string(server->port) + "/";
  return !server->token.empty();
}

bool Print(const std::string& text, FILE* stream) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// The text member `name` of `json`; empty when it has none.
std::string TextOf(const Json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The true-or-false member `name` of `json`; false when it has none.
bool FlagOf(const Json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_boolean() && found->get<bool>();
}

int64_t NumberOf(const Json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

// The signal that asked a followed run to stop; 0 while none did.
volatile std::sig_atomic_t stopSignal = 0;

// The first signal asks the run to stop; a second one ends the program at once, as alone.
extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
  std::signal(signal, SIG_DFL);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Takes the stop signals for as long as it lives, and puts back what took them before.
class StopSignalsTaken {
 public:
  StopSignalsTaken() {
    stopSignal = 0;
    for (size_t i = 0; i < std::size(kStopSignals); i++) {
      previous_[i] = std::signal(kStopSignals[i], OnStopSignal);
    }
  }
  ~StopSignalsTaken() {
    for (size_t i = 0; i < std::size(kStopSignals); i++) {
      std::signal(kStopSignals[i], previous_[i]);
    }
  }
  StopSignalsTaken(const StopSignalsTaken&) = delete;
  StopSignalsTaken& operator=(const StopSignalsTaken&) = delete;

 private:
  void (*previous_[std::size(kStopSignals)])(int);
};

// A run of the server's that the command started, followed through its event stream.
class FollowedRun {
 public:
  FollowedRun(const Server& server, const char* kind, bool progress)
      : server_(server), kind_(kind), progress_(progress) {}

  // Starts the run `body` describes and follows it to its end; answers as ImportOnServer.
  bool Run(const Json& body, int* code) {
    const bool reached = StartAndFollow(body, code);
    // Ended by SIGTERM or SIGHUP, alone the program would have died of it, saying nothing: the
    // server's run is stopped now, and the signal's own handling ends the program.
    if (stopSignal == SIGTERM || stopSignal == SIGHUP) std::raise(stopSignal);
    return reached;
  }

 private:
  bool StartAndFollow(const Json& body, int* code) {
    StopSignalsTaken signals;  // before the run exists, so that no stop is lost
    httplib::Client client("127.0.0.1", server_.port);
    client.set_connection_timeout(2);
    auto started = client.Post(("/api/" + kind_).c_str(), {{ServeApi::kTokenHeader, server_.token}},
                               Dump(body), "application/json");
    // A server that does not take the token is not reached, as for the other commands.
    if (!started || started->status == 403) return false;
    const Json answer = Json::parse(started->body, nullptr, false);
    if (started->status != 202) {
      *code = Refused(started->status, answer);
      return true;
    }
    run_ = static_cast<uint64_t>(NumberOf(answer, "run"));
    Follow(client);
    *code = End();
    return true;
  }

  int Refused(int status, const Json& answer) {
    if (status == 409) {
      std::fprintf(stderr,
                   "mervale: the server at %s is running an import or update already; this %s "
                   "was not started (try again when it is done)\n",
                   server_.address.c_str(), kind_.c_str());
      return kExitBusy;
    }
    std::fprintf(stderr, "mervale: the server at %s refused the %s: %s\n", server_.address.c_str(),
                 kind_.c_str(), answer.is_object() ? TextOf(answer, "error").c_str() : "");
    return kExitFailure;
  }

  // Reads the run's events until its end, the connection's loss or a silence of 30 seconds.
  void Follow(httplib::Client& client) {
    client.set_read_timeout(30);
    const std::string path = "/api/" + kind_ + "/events?run=" + std::to_string(run_);
    (void)client.Get(path.c_str(), {{ServeApi::kTokenHeader, server_.token}},
                     [this](const char* data, size_t length) {
                       events_.append(data, length);
                       TakeEvents();
                       AskStopOnSignal();
                       Draw();
                       return !ended_;
                     });
    if (importBegun_) ClearProgressBar();
  }

  // Handles each whole event received: a folder line is printed, progress kept, the end noted.
  void TakeEvents() {
    for (size_t end; !ended_ && (end = events_.find("\n\n")) != std::string::npos;) {
      const std::string event = events_.substr(0, end + 1);
      events_.erase(0, end + 2);
      std::string name, data;
      for (size_t at = 0; at < event.size();) {
        const size_t newline = event.find('\n', at);
        const std::string line = event.substr(at, newline - at);
        if (line.rfind("event: ", 0) == 0) name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) data = line.substr(6);
        at = newline + 1;
      }
      const Json json = Json::parse(data, nullptr, false);
      std::string line;
      if (name == "line" && ExactTextOf(json, &line)) {
        (void)Print(line, stdout);
      } else if ((name == "progress" || name == "done") && json.is_object()) {
        last_ = json;
        ended_ = name == "done";
      }
    }
  }

  void AskStopOnSignal() {
    if (stopSignal == 0 || stopAsked_) return;
    stopAsked_ = true;
    httplib::Client stopper("127.0.0.1", server_.port);
    stopper.set_connection_timeout(2);
    (void)stopper.Post(("/api/" + kind_ + "/stop").c_str(),
                       {{ServeApi::kTokenHeader, server_.token}}, Dump(Json{{"run", run_}}),
                       "application/json");
  }

  // The live line, ten times a second, once the import (of an update: of its new files) began.
  void Draw() {
    if (!progress_ || ended_ || !last_.is_object()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!importBegun_) {
      if (kind_ != "import" && !FlagOf(last_, "importing")) return;
      importBegun_ = true;
      began_ = shown_ = now;
    }
    if (now - shown_ < std::chrono::milliseconds(100)) return;
    ImportProgress progress;
    progress.folders = static_cast<int>(NumberOf(last_, "folders"));
    progress.files = static_cast<int>(NumberOf(last_, "files"));
    progress.added = static_cast<int>(NumberOf(last_, "added"));
    progress.known = static_cast<int>(NumberOf(last_, "known"));
    progress.total = NumberOf(last_, "total");
    DrawProgressBar(FiguresOf(progress, std::chrono::duration<double>(now - began_).count()));
    shown_ = now;
  }

  // Prints the run's report and answers its exit code; a run not seen to its end is said.
  int End() {
    const auto report = last_.is_object() ? last_.find("report") : last_.end();
    if (!ended_ || static_cast<uint64_t>(NumberOf(last_, "run")) != run_ || report == last_.end() ||
        !report->is_object()) {
      std::fprintf(stderr,
                   "mervale: lost the server at %s before the %s ended; what it stored until "
                   "then is in the library (see the server's log)\n",
                   server_.address.c_str(), kind_.c_str());
      return kExitFailure;
    }
    if (stopSignal == SIGTERM || stopSignal == SIGHUP) return kExitInterrupted;  // see Run
    std::string out, err;
    const bool printed = ExactTextOf(report->value("out", Json()), &out) &&
                         ExactTextOf(report->value("err", Json()), &err) && Print(out, stdout) &&
                         Print(err, stderr);
    return printed ? static_cast<int>(NumberOf(*report, "code")) : kExitFailure;
  }

  const Server& server_;
  const std::string kind_;
  const bool progress_;
  uint64_t run_ = 0;
  std::string events_;  // received, not yet taken
  Json last_;           // the last state of the run received
  bool ended_ = false, stopAsked_ = false;
  bool importBegun_ = false;  // the live line runs (an update's: once its import began)
  std::chrono::steady_clock::time_point began_, shown_;  // of the import; of the line last drawn
};

// `texts` as JSON, each exactly.
Json ExactTexts(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(ExactTextJson(text));
  return list;
}

}  // namespace

std::string ServerAddress(const LibrarySession& refused) {
  const int port = PortOf(refused.holderLines());
  return refused.holder() > 0 && port > 0 ? "http://127.0.0.1:" + std::to_string(port) + "/" : "";
}

bool ImportOnServer(const LibrarySession& refused, const ImportRequest& request, int* code) {
  Server server;
  if (!FindServer(refused, &server)) return false;
  const Json body{{"folders", ExactTexts(request.folders)},
                  {"skip", ExactTexts(request.skip)},
                  {"recurse", request.kind != ImportRequest::Kind::kSingleFolder},
                  {"favorites", request.kind == ImportRequest::Kind::kFavorites},
                  {"flags", request.importFlags},
                  {"verbose", request.verbose},
                  {"count", request.progress},
                  {"lines", !request.progress}};
  return FollowedRun(server, "import", request.progress).Run(body, code);
}

bool UpdateOnServer(const LibrarySession& refused, const UpdateRequest& request, int* code) {
  Server server;
  if (!FindServer(refused, &server)) return false;
  const Json body{{"folders", ExactTexts(request.folders)},
                  {"prune", request.prune},
                  {"flags", request.importFlags},
                  {"verbose", request.verbose},
                  {"count", request.progress},
                  {"lines", !request.progress}};
  return FollowedRun(server, "update", request.progress).Run(body, code);
}

bool NoteServer(LibrarySession& session, int port, const std::string& token) {
  bool fallback = false;
  std::string why;
  const std::string path =
      TokenPath(session.folder(), platform::CurrentProcessId(), &fallback, &why);
  if (fallback) {
    Log(("serve: the run-time folder cannot be used (" + why + "); the token is kept in " + path)
            .c_str());
  }
  if (!platform::WritePrivateFile(path, token)) return false;
  if (session.RecordInLock("port " + std::to_string(port) + "\n")) return true;
  RemoveServerNote(session);
  return false;
}

void RemoveServerNote(LibrarySession& session) {
  // What is left behind names a process that no longer holds the lock, or a token no server takes.
  (void)session.RecordInLock("");
  bool fallback = false;
  std::string why;
  const std::string path =
      TokenPath(session.folder(), platform::CurrentProcessId(), &fallback, &why);
  (void)platform::RemoveFile(path.c_str());
}

bool ForwardToServer(const LibrarySession& refused, const char* name,
                     const std::vector<std::string>& args, const CommandContext& context,
                     int* code) {
  Server server;
  if (!FindServer(refused, &server)) return false;
  const std::string& token = server.token;
  httplib::Client client("127.0.0.1", server.port);
  client.set_connection_timeout(2);
  client.set_read_timeout(3600);  // a command over a large library takes as long as it takes
  const Json request{{"command", name},
                     {"args", ExactTexts(args)},
                     {"startFolder", ExactTextJson(context.startFolder)},
                     {"terminal", {{"width", context.terminalWidth}, {"colour", context.colour}}}};
  auto answer = client.Post("/api/command", {{ServeApi::kTokenHeader, token}}, Dump(request),
                            "application/json");
  if (!answer || answer->status != 200) return false;
  const Json reply = Json::parse(answer->body, nullptr, false);
  std::string out, err;
  if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_number_integer() ||
      !ExactTextOf(reply.value("out", Json()), &out) ||
      !ExactTextOf(reply.value("err", Json()), &err)) {
    return false;
  }
  const bool printed = Print(out, stdout) && Print(err, stderr);
  *code = printed ? reply["code"].get<int>() : kExitFailure;
  return true;
}

std::string RunForwardedCommand(LibrarySession& session, const std::string& body, int* status) {
  const Json request = Json::parse(body, nullptr, false);
  *status = 400;
  CommandContext context;
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string() ||
      !request.contains("args") || !request["args"].is_array() ||
      !ExactTextOf(request.value("startFolder", Json()), &context.startFolder)) {
    return Dump({{"error", "a command needs 'command', 'args' and 'startFolder'"}});
  }
  const Command* command = FindCommand(request["command"].get<std::string>());
  if (command == nullptr || !command->usesLibrary || command->forwarding != Forwarding::kCommand) {
    return Dump({{"error", "this command is not run by the server"}});
  }
  // The command's terminal, so that a table fits it as it would alone; none when not told.
  const Json terminal = request.value("terminal", Json::object());
  if (terminal.is_object()) {
    const int64_t width = NumberOf(terminal, "width");
    context.terminalWidth = width > 0 && width <= kWidestTerminal ? static_cast<size_t>(width) : 0;
    context.colour = context.terminalWidth > 0 && FlagOf(terminal, "colour");
  }
  for (const Json& arg : request["args"]) {
    std::string text;
    if (!ExactTextOf(arg, &text)) return Dump({{"error", "'args' takes texts"}});
    context.args.push_back(text);
  }
  CommandAction action;
  int code = command->prepare(context, &action);
  Reply reply;
  if (code == kExitOk) code = action(session, reply);
  std::string out, err;
  if (!reply.Capture(&out, &err)) {
    *status = 500;
    return Dump({{"error", "the command's output could not be kept"}});
  }
  const Json answer{{"code", code}, {"out", ExactTextJson(out)}, {"err", ExactTextJson(err)}};
  *status = 200;
  return Dump(answer);
}
