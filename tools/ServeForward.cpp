// Commands forwarded to a running server: the port and token noted, the server found and handed
// to the web server's module, and the server's runner.

#include "tools/ServeForward.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "tools/ExactText.h"
#include "tools/JsonMembers.h"
#include "tools/LibrarySession.h"
#include "tools/Reply.h"
#include "tools/ServeModule.h"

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

// The server that holds the library `refused` could not open; false when its holder named no
// port or its token cannot be read.
bool FindServer(const LibrarySession& refused, ServerContact* server) {
  server->port = PortOf(refused.holderLines());
  if (refused.holder() <= 0 || server->port == 0) return false;
  server->token = ReadToken(refused.folder(), refused.holder());
  server->address = "http://127.0.0.1:" + std::to_string(server->port) + "/";
  return !server->token.empty();
}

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
  ServerContact server;
  if (!FindServer(refused, &server)) return false;
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return false;
  const Json body{{"folders", ExactTexts(request.folders)},
                  {"skip", ExactTexts(request.skip)},
                  {"recurse", request.kind != ImportRequest::Kind::kSingleFolder},
                  {"favorites", request.kind == ImportRequest::Kind::kFavorites},
                  {"flags", request.importFlags},
                  {"verbose", request.verbose},
                  {"count", request.progress},
                  {"lines", !request.progress}};
  return module->followRun(server, "import", request.progress, Dump(body), code);
}

bool UpdateOnServer(const LibrarySession& refused, const UpdateRequest& request, int* code) {
  ServerContact server;
  if (!FindServer(refused, &server)) return false;
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return false;
  const Json body{{"folders", ExactTexts(request.folders)},
                  {"prune", request.prune},
                  {"flags", request.importFlags},
                  {"verbose", request.verbose},
                  {"count", request.progress},
                  {"lines", !request.progress}};
  return module->followRun(server, "update", request.progress, Dump(body), code);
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
  ServerContact server;
  if (!FindServer(refused, &server)) return false;
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return false;
  const Json request{{"command", name},
                     {"args", ExactTexts(args)},
                     {"startFolder", ExactTextJson(context.startFolder)},
                     {"terminal", {{"width", context.terminalWidth}, {"colour", context.colour}}}};
  return module->postCommand(server, Dump(request), code);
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
    const int64_t width = NumberMember(terminal, "width");
    context.terminalWidth = width > 0 && width <= kWidestTerminal ? static_cast<size_t>(width) : 0;
    context.colour = context.terminalWidth > 0 && FlagMember(terminal, "colour");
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
