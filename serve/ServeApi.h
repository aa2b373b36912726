// The web server's routes: the page, the JSON API over the library (searches, songs, plays,
// removal, the most played, the catalogues, stats, a background import or update with its
// progress as server-sent events, and the stream of runs and library changes every open page
// follows) and the songs' audio by identifier. Every route reaches the
// library through the engine facade, whose lock serialises the requests; the only files it serves
// are the songs' own, looked up by identifier. Who may ask is ServeAccess's to say (every route
// needs the run's secret); a request's body is bounded however it is sent, and one refused unread
// ends its connection. Handlers run on the servers' connection threads; the object must outlive
// its servers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "library/MVRENG_CMervale.h"

#include "serve/ServeAccess.h"
#include "serve/ServeBackground.h"

class ServeApi {
 public:
  // Serves `engine` (which must stay open while the servers run), the library in
  // `libraryFolder`, to whom `access` admits (it must outlive the object).
  ServeApi(MVRENG_CMervale& engine, ServeAccess& access, std::string libraryFolder)
      : engine_(engine),
        access_(access),
        libraryFolder_(libraryFolder),
        runs_(engine, std::move(libraryFolder)) {}
  ServeApi(const ServeApi&) = delete;
  ServeApi& operator=(const ServeApi&) = delete;

  // Adds the routes, the checks and the limits to `server`.
  void Register(httplib::Server& server);
  // What POST /api/command does with its body: answers the JSON reply and sets the HTTP status.
  using CommandRunner = std::function<std::string(const std::string& body, int* status)>;
  // Lets the API run the program's commands (before Register).
  void SetCommandRunner(CommandRunner runner) { runCommand_ = std::move(runner); }
  // Makes a new one-time address of the page, opening it in the browser when asked: what a
  // `mervale serve` forwarded to the server answers (before Register).
  using AddressMaker = std::function<std::string(bool open)>;
  void SetAddressMaker(AddressMaker maker) { newAddress_ = std::move(maker); }
  // Stops a running import or update and ends the event streams; the routes answer on, refusing
  // new runs.
  void Stop() { runs_.Stop(); }

  // The header that carries the token.
  static constexpr const char* kTokenHeader = ServeAccess::kTokenHeader;

 private:
  MVRENG_CMervale& engine_;
  ServeAccess& access_;
  std::string libraryFolder_;
  CommandRunner runCommand_;
  AddressMaker newAddress_;
  BackgroundRun runs_;
  std::atomic<uint64_t> changes_{0};  // changes the routes made to the library
};
