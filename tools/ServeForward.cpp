// Commands forwarded to a running server: the server found from its note and handed to the web
// server's module, and the runner of what the server is sent.

#include "tools/ServeForward.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/CapturedReply.h"
#include "app/ExactText.h"
#include "app/JsonMembers.h"
#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/ServerNote.h"
#include "tools/CommandArguments.h"
#include "tools/Serve.h"
#include "tools/ServeModule.h"

namespace {

using Json = nlohmann::json;

constexpr int64_t kWidestTerminal = 10000;  // cells; a wider one is taken for none

// The server that holds the library `refused` could not open; false when its holder named no
// port or its token cannot be read.
bool FindServer(const LibrarySession& refused, ServerContact* server) {
  server->port = NotedPort(refused.holderLines());
  if (refused.holder() <= 0 || server->port == 0) return false;
  server->token = NotedToken(refused.folder(), refused.holder());
  server->address = "http://127.0.0.1:" + std::to_string(server->port) + "/";
  return !server->token.empty();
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
  Json body{{"recurse", request.kind != ImportRequest::Kind::kSingleFolder},
            {"favorites", request.kind == ImportRequest::Kind::kFavorites},
            {"files", request.kind == ImportRequest::Kind::kFiles},
            {"flags", request.importFlags},
            {"verbose", request.verbose},
            {"count", request.progress},
            {"lines", !request.progress}};
  PutExactTexts(body, "folders", request.folders);
  PutExactTexts(body, "skip", request.skip);
  return module->followRun(server, "import", request.progress, JsonText(body), code);
}

bool UpdateOnServer(const LibrarySession& refused, const UpdateRequest& request, int* code) {
  ServerContact server;
  if (!FindServer(refused, &server)) return false;
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return false;
  Json body{{"prune", request.prune},
            {"flags", request.importFlags},
            {"verbose", request.verbose},
            {"count", request.progress},
            {"lines", !request.progress}};
  PutExactTexts(body, "folders", request.folders);
  return module->followRun(server, "update", request.progress, JsonText(body), code);
}

bool ForwardToServer(const LibrarySession& refused, const char* name,
                     const std::vector<std::string>& args, const CommandContext& context,
                     int* code) {
  ServerContact server;
  if (!FindServer(refused, &server)) return false;
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return false;
  Json request{{"command", name},
               {"terminal", {{"width", context.terminalWidth}, {"colour", context.colour}}}};
  PutExactTexts(request, "args", args);
  PutExactText(request, "startFolder", context.startFolder);
  PutExactText(request, "libraryOption", context.libraryOption);
  return module->postCommand(server, JsonText(request), code);
}

std::string RunForwardedCommand(LibrarySession& session, const std::string& body, int* status) {
  const Json request = Json::parse(body, nullptr, false);
  *status = 400;
  CommandContext context;
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string() ||
      !request.contains("args") || !request["args"].is_array() ||
      !ExactTextOf(request, "startFolder", &context.startFolder)) {
    return JsonText(Json{{"error", "a command needs 'command', 'args' and 'startFolder'"}});
  }
  const Command* command = FindCommand(request["command"].get<std::string>());
  // `serve` itself is answered by the server (a new address of its page), never run again in it.
  if (command == nullptr || !command->usesLibrary || command->forwarding != Forwarding::kCommand ||
      std::string(command->name) == "serve") {
    return JsonText(Json{{"error", "this command is not run by the server"}});
  }
  // The command's terminal, so that a table fits it as it would alone; none when not told.
  const Json terminal = request.value("terminal", Json::object());
  if (terminal.is_object()) {
    const int64_t width = NumberMember(terminal, "width");
    context.terminalWidth = width > 0 && width <= kWidestTerminal ? static_cast<size_t>(width) : 0;
    context.colour = context.terminalWidth > 0 && FlagMember(terminal, "colour");
  }
  // The --library option as the user gave it, for the hints that name a command line.
  if (request.contains("libraryOption") &&
      !ExactTextOf(request, "libraryOption", &context.libraryOption)) {
    return JsonText(Json{{"error", "'libraryOption' takes a text"}});
  }
  if (!ExactTextsOf(request, "args", &context.args)) {
    return JsonText(Json{{"error", "'args' takes texts"}});
  }
  CommandAction action;
  context.command = command;
  int code = command->prepare(context, &action);
  Reply reply;
  if (code == kExitOk) code = action(session, reply);
  // A change only a save puts in the file (a song removed for good) is saved before it is told,
  // as the command alone tells it only after its close; a server killed later keeps it.
  if (reply.WaitsForSave() && !session.engine().WriteDB()) {
    reply.LeaveOutUnsaved();
    code = Refuse(reply, "saving the library failed" + WriteFailureCause() + " (see wdb.log)");
  }
  std::vector<Reply::Piece> pieces;
  if (!reply.Capture(&pieces)) {
    *status = 500;
    return JsonText(Json{{"error", "the command's output could not be kept"}});
  }
  *status = 200;
  return JsonText(CapturedReplyJson(code, pieces));
}
