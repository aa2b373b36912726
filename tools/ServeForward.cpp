// Commands forwarded to a running server: the port and token noted, the client and the server's
// runner.

#include "tools/ServeForward.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "tools/LibrarySession.h"
#include "tools/Reply.h"
#include "tools/ServeApi.h"

namespace {

using Json = nlohmann::json;

constexpr size_t kTokenLimit = 256;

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

// Everything `stream` holds from its start.
std::string ReadBack(FILE* stream) {
  std::string text;
  if (stream == nullptr || !platform::SeekFile(stream, 0)) return text;
  char buffer[64 * 1024];
  for (size_t read; (read = platform::ReadBytes(stream, buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, read);
  }
  return text;
}

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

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
                     const std::vector<std::string>& args, const std::string& startFolder,
                     int* code) {
  const int port = PortOf(refused.holderLines());
  if (refused.holder() <= 0 || port == 0) return false;
  const std::string token = ReadToken(refused.folder(), refused.holder());
  if (token.empty()) return false;
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(3600);  // a command over a large library takes as long as it takes
  const Json request{{"command", name}, {"args", args}, {"startFolder", startFolder}};
  auto answer = client.Post("/api/command", {{ServeApi::kTokenHeader, token}}, Dump(request),
                            "application/json");
  if (!answer || answer->status != 200) return false;
  const Json reply = Json::parse(answer->body, nullptr, false);
  if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_number_integer() ||
      !reply.contains("out") || !reply["out"].is_string() || !reply.contains("err") ||
      !reply["err"].is_string()) {
    return false;
  }
  const std::string& out = reply["out"].get_ref<const std::string&>();
  const std::string& err = reply["err"].get_ref<const std::string&>();
  const bool printed = std::fwrite(out.data(), 1, out.size(), stdout) == out.size() &&
                       std::fwrite(err.data(), 1, err.size(), stderr) == err.size() &&
                       std::fflush(stdout) == 0;
  *code = printed ? reply["code"].get<int>() : kExitFailure;
  return true;
}

std::string RunForwardedCommand(LibrarySession& session, const std::string& body, int* status) {
  const Json request = Json::parse(body, nullptr, false);
  *status = 400;
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string() ||
      !request.contains("args") || !request["args"].is_array() ||
      !request.contains("startFolder") || !request["startFolder"].is_string()) {
    return Dump({{"error", "a command needs 'command', 'args' and 'startFolder'"}});
  }
  const Command* command = FindCommand(request["command"].get<std::string>());
  if (command == nullptr || !command->usesLibrary || !command->forwardable) {
    return Dump({{"error", "this command is not run by the server"}});
  }
  CommandContext context;
  context.startFolder = request["startFolder"].get<std::string>();
  for (const Json& arg : request["args"]) {
    if (!arg.is_string()) return Dump({{"error", "'args' takes texts"}});
    context.args.push_back(arg.get<std::string>());
  }
  CommandAction action;
  int code = command->prepare(context, &action);
  Reply reply;
  if (code == kExitOk) code = action(session, reply);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr || !reply.Print(out, err)) {
    if (out != nullptr) (void)platform::CloseFile(out);
    if (err != nullptr) (void)platform::CloseFile(err);
    *status = 500;
    return Dump({{"error", "the command's output could not be kept"}});
  }
  const Json answer{{"code", code}, {"out", ReadBack(out)}, {"err", ReadBack(err)}};
  (void)platform::CloseFile(out);  // temporary: nothing to keep
  (void)platform::CloseFile(err);
  *status = 200;
  return Dump(answer);
}
