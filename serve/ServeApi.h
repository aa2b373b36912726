// The web server's routes: the page, the JSON API over the library (searches, songs, plays,
// removal, the most played, the catalogues, stats, a background import or update with its
// progress as server-sent events, and the stream of runs and library changes every open page
// follows) and the songs' audio by identifier. Every route reaches the
// library through the engine facade, whose lock serialises the requests; the only files it serves
// are the songs' own, looked up by identifier. Requests whose Host names anything but the loopback
// address with the server's port are refused, and every request that changes the library must carry
// the run's token. Handlers run on the HTTP library's threads; the object must outlive its servers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "library/MVRENG_CMervale.h"

#include "serve/ServeBackground.h"

class ServeApi {
 public:
  // Serves `engine` (which must stay open while the servers run), the library in
  // `libraryFolder`; `token` is the run's secret.
  ServeApi(MVRENG_CMervale& engine, std::string token, std::string libraryFolder)
      : engine_(engine),
        token_(std::move(token)),
        libraryFolder_(libraryFolder),
        runs_(engine, std::move(libraryFolder)) {}
  ServeApi(const ServeApi&) = delete;
  ServeApi& operator=(const ServeApi&) = delete;

  // The port the servers listen on, for the Host check; set before they take requests.
  void SetPort(int port);
  // Adds the routes, the checks and the limits to `server`.
  void Register(httplib::Server& server);
  // What POST /api/command does with its body: answers the JSON reply and sets the HTTP status.
  using CommandRunner = std::function<std::string(const std::string& body, int* status)>;
  // Lets the API run the program's commands (before Register).
  void SetCommandRunner(CommandRunner runner) { runCommand_ = std::move(runner); }
  // Stops a running import or update and ends the event streams; the routes answer on, refusing
  // new runs.
  void Stop() { runs_.Stop(); }

  // The header that carries the token.
  static constexpr const char* kTokenHeader = "X-Mervale-Token";

 private:
  bool HostAllowed(const httplib::Request& request) const;

  MVRENG_CMervale& engine_;
  std::string token_;
  std::string libraryFolder_;
  int port_ = 0;
  CommandRunner runCommand_;
  BackgroundRun runs_;
  std::atomic<uint64_t> changes_{0};  // changes the routes made to the library
};
