// Commands forwarded to a running server: the server found from its note and handed to the web
// server's module, and the runner of what the server is sent.

#include "tools/ServeForward.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/CapturedReply.h"
#include "app/ExactText.h"
#include "app/JsonMembers.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/ServerNote.h"
#include "tools/Serve.h"
#include "tools/ServeModule.h"

namespace {

using Json = nlohmann::json;

constexpr int64_t kWidestTerminal = 10000;  // cells; a wider one is taken for none

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The server that holds the library `refused` could not open; false when its holder named no
// port or its token cannot be read.
bool FindServer(const LibrarySession& refused, ServerContact* server) {
  server->port = NotedPort(refused.holderLines());
  if (refused.holder() <= 0 || server->port == 0) return false;
  server->token = NotedToken(refused.folder(), refused.holder());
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
  const int port = NotedPort(refused.holderLines());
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
                  {"files", request.kind == ImportRequest::Kind::kFiles},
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
                     {"libraryOption", ExactTextJson(context.libraryOption)},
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
  // `serve` itself is answered by the server (a new address of its page), never run again in it.
  if (command == nullptr || !command->usesLibrary || command->forwarding != Forwarding::kCommand ||
      std::string(command->name) == "serve") {
    return Dump({{"error", "this command is not run by the server"}});
  }
  // The command's terminal, so that a table fits it as it would alone; none when not told.
  const Json terminal = request.value("terminal", Json::object());
  if (terminal.is_object()) {
    const int64_t width = NumberMember(terminal, "width");
    context.terminalWidth = width > 0 && width <= kWidestTerminal ? static_cast<size_t>(width) : 0;
    context.colour = context.terminalWidth > 0 && FlagMember(terminal, "colour");
  }
  // The --library option as the user gave it, for the hints that name a command line.
  if (!ExactTextOf(request.value("libraryOption", Json("")), &context.libraryOption)) {
    return Dump({{"error", "'libraryOption' takes a text"}});
  }
  for (const Json& arg : request["args"]) {
    std::string text;
    if (!ExactTextOf(arg, &text)) return Dump({{"error", "'args' takes texts"}});
    context.args.push_back(text);
  }
  CommandAction action;
  context.command = command;
  int code = command->prepare(context, &action);
  Reply reply;
  if (code == kExitOk) code = action(session, reply);
  std::vector<Reply::Piece> pieces;
  if (!reply.Capture(&pieces)) {
    *status = 500;
    return Dump({{"error", "the command's output could not be kept"}});
  }
  *status = 200;
  return Dump(CapturedReplyJson(code, pieces));
}
