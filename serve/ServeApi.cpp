// The web server's checks, its page and the program's commands; the routes of each subject are
// registered by its own file (serve/ServeRoutes.h).

#include "serve/ServeApi.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/ListenSocket.h"

#include "app/CapturedReply.h"

#include "serve/EncodedPage.h"
#include "serve/ServeConnections.h"
#include "serve/ServePage.h"
#include "serve/ServeRoutes.h"

namespace {

// A Content-Length: a whole decimal number; false for anything else.
bool ParseLength(const std::string& text, long* length) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, *length);
  return !text.empty() && read.ec == std::errc() && read.ptr == end && *length >= 0;
}

// Whether `request` comes with a body (of any length, or chunked).
bool HasBody(const Request& request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") &&
          request.get_header_value("Content-Length") != "0");
}

// What the pre-routing handler does with a request the access rules admitted: a method the server
// takes, with a body no larger than its bound when it says how large.
bool BodyAllowed(const Request& request, Response& response) {
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    RefuseUnread(response, 405, "this server takes GET, HEAD and POST");
    return false;
  }
  if (request.has_header("Content-Length")) {
    long length = 0;
    if (!ParseLength(request.get_header_value("Content-Length"), &length) ||
        static_cast<size_t>(length) > kMaxBody) {
      RefuseUnread(response, 413,
                   "a request's body takes at most " + std::to_string(kMaxBody) + " bytes");
      return false;
    }
  }
  return true;
}

// How long POST /api/command waits for the command before it answers with a stream that keeps
// the connection alive (a space a second) until the command's JSON follows.
constexpr int kCommandQuietMs = 1000;

// A command run on a thread of its own, so that its answer can keep the connection alive while it
// runs. Shared by the route and the answer's stream; the last of them joins the thread.
struct CommandInHand {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int status = 500;
  std::string answer;
  std::thread thread;
  ~CommandInHand() {
    // The command's own thread may hold the last share, once its work is done.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
};

// POST /api/command: the command's JSON answer with its status when it ends within
// kCommandQuietMs; else 200 at once and the answer after spaces, one a second, as it runs (the
// client takes a silence of seconds for a lost server).
void RunCommand(const ServeApi::CommandRunner& runner, const Request& request, Response& response) {
  auto command = std::make_shared<CommandInHand>();
  command->thread = std::thread([command, runner, body = request.body] {
    int status = 500;
    std::string answer = runner(body, &status);
    std::lock_guard<std::mutex> hold(command->mutex);
    command->status = status;
    command->answer = std::move(answer);
    command->done = true;
    command->ended.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(command->mutex);
    command->ended.wait_for(hold, std::chrono::milliseconds(kCommandQuietMs),
                            [&] { return command->done; });
    if (command->done) {
      response.status = command->status;
      response.set_content(command->answer, "application/json");
      return;
    }
  }
  response.set_chunked_content_provider(kJsonType, [command](size_t, httplib::DataSink& sink) {
    std::unique_lock<std::mutex> hold(command->mutex);
    command->ended.wait_for(hold, std::chrono::seconds(1), [&] { return command->done; });
    if (!command->done) return sink.write(" ", 1);
    if (!sink.write(command->answer.data(), command->answer.size())) return false;
    sink.done();
    return true;
  });
}

// A `mervale serve` sent to the server that serves the library already: answers a new one-time
// address of the page (opened in the browser with --open) as that command's output. False when
// the body is another command.
bool AnswerServe(const ServeApi::AddressMaker& newAddress, const Request& request,
                 Response& response) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (!newAddress || !body.is_object() || body.value("command", Json()) != "serve") return false;
  bool open = false;
  for (const Json& arg : body.value("args", Json::array())) open = open || arg == "--open";
  const std::string address = newAddress(open);
  const std::string out =
      "The library is served already; open it at " + address + " (this address opens it once)\n";
  SendJson(response, 200, CapturedReplyJson(0, {{false, out}}));
  return true;
}

}  // namespace

void ServeApi::Register(httplib::Server& server) {
  // In place of the HTTP library's own options, which would let another server share the port.
  server.set_socket_options([](socket_t socket) {
    (void)platform::SetLocalListenerOptions(socket);  // without them: slower, never unsafe
  });
  server.set_payload_max_length(kMaxBody);
  server.set_keep_alive_max_count(100);
  server.set_pre_routing_handler([this](const Request& request, Response& response) {
    if (!access_.Admit(request, response)) {
      if (HasBody(request)) BoundedServer::CloseAfterAnswer();
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!BodyAllowed(request, response)) return httplib::Server::HandlerResponse::Handled;
    BoundedServer::HeadRead();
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

  auto page = std::make_shared<const EncodedPage>(std::string(kServePage, kServePageSize));
  server.Get("/", [page](const Request& request, Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header(
        "Content-Security-Policy",
        "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
        "media-src 'self'; img-src 'self' data:");
    page->Send(request.get_header_value("Accept-Encoding"), response);
  });

  RegisterSongRoutes(server, engine_);
  RegisterCoverRoutes(server, engine_);
  RegisterPlaylistRoutes(server, engine_, libraryFolder_);
  RegisterCatalogueRoutes(server, engine_);
  RegisterRunRoutes(server, runs_, access_.token());
  RegisterPageEvents(server, runs_, changes_);
  server.Post("/api/command", WithBody([this](const Request& q, Response& r) {
                if (!runCommand_) return SendError(r, 404, "no such resource");
                if (AnswerServe(newAddress_, q, r)) return;
                RunCommand(runCommand_, q, r);
              }));
}
