// Commands forwarded to a running server: the note, the client and the server's runner.

#include "tools/ServeForward.h"

#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "tools/LibrarySession.h"
#include "tools/Reply.h"
#include "tools/ServeApi.h"

namespace {

using Json = nlohmann::json;

std::string NotePath(const std::string& hostFolder) { return hostFolder + "/Wexbridge.wdb.serve"; }

struct ServeNote {
  long process = 0;
  int port = 0;
  std::string token;
};

// The note of the library in `hostFolder`; false when there is none or it is no note.
bool ReadNote(const std::string& hostFolder, ServeNote* note) {
  FILE* file = platform::OpenFile(NotePath(hostFolder).c_str(), "rb");
  if (file == nullptr) return false;
  char text[512] = {};
  const size_t read = platform::ReadBytes(file, text, sizeof(text) - 1);
  (void)platform::CloseFile(file);  // read only: nothing to lose
  const Json parsed = Json::parse(std::string(text, read), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("process") ||
      !parsed["process"].is_number_integer() || !parsed.contains("port") ||
      !parsed["port"].is_number_integer() || !parsed.contains("token") ||
      !parsed["token"].is_string()) {
    return false;
  }
  note->process = parsed["process"].get<long>();
  note->port = parsed["port"].get<int>();
  note->token = parsed["token"].get<std::string>();
  return note->port > 0 && note->port < 65536;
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

bool WriteServeNote(const std::string& hostFolder, int port, const std::string& token) {
  const Json note{{"process", platform::CurrentProcessId()}, {"port", port}, {"token", token}};
  return platform::WritePrivateFile(NotePath(hostFolder), note.dump());
}

void RemoveServeNote(const std::string& hostFolder) {
  (void)platform::RemoveFile(NotePath(hostFolder).c_str());  // a note left behind names a process
                                                             // that no longer holds the lock
}

bool ForwardToServer(const std::string& hostFolder, long holder, const char* name,
                     const std::vector<std::string>& args, const std::string& startFolder,
                     int* code) {
  ServeNote note;
  if (holder <= 0 || !ReadNote(hostFolder, &note) || note.process != holder) return false;
  httplib::Client client("127.0.0.1", note.port);
  client.set_connection_timeout(2);
  client.set_read_timeout(3600);  // a command over a large library takes as long as it takes
  const Json request{{"command", name}, {"args", args}, {"startFolder", startFolder}};
  auto answer = client.Post("/api/command", {{ServeApi::kTokenHeader, note.token}}, Dump(request),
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
