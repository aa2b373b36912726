// The web server's checks, its page and the program's commands; the routes of each subject are
// registered by its own file (serve/ServeRoutes.h).

#include "serve/ServeApi.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/ListenSocket.h"

#include "serve/EncodedPage.h"
#include "serve/ServePage.h"
#include "serve/ServeRoutes.h"

namespace {

constexpr size_t kMaxBody = 64 * 1024;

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

  RegisterSongRoutes(server, engine_);
  RegisterCoverRoutes(server, engine_);
  RegisterPlaylistRoutes(server, engine_, libraryFolder_);
  RegisterCatalogueRoutes(server, engine_);
  RegisterRunRoutes(server, runs_, token_);
  RegisterPageEvents(server, runs_, changes_);
  server.Post("/api/command", [this](const Request& q, Response& r) {
    if (!runCommand_) return SendError(r, 404, "no such resource");
    int status = 500;
    const std::string answer = runCommand_(q.body, &status);
    r.status = status;
    r.set_content(answer, kJsonType);
  });
}
