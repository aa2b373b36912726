// `mervale serve`'s server: binds 127.0.0.1 and ::1 on one port, serves the API on a thread per
// address (each connection on a thread of its own, serve/ServeConnections.h), prints the page's
// one-time address, optionally opens it in the user's browser, and waits for the stop signals on
// the command's own thread.

#include "serve/ServeListen.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/StopSignals.h"

#include "app/ExitCode.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/ServerNote.h"
#include "serve/ServeAccess.h"
#include "serve/ServeApi.h"
#include "serve/ServeConnections.h"

namespace {

// The program `name` on the PATH; empty when none is there.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t colon = folders.find(':', at);
    if (colon == std::string::npos) colon = folders.size();
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(at, colon - at)) / name;
    std::error_code ignored;
    if (colon > at && std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate.string();
    }
    at = colon + 1;
  }
  return "";
}

// Starts xdg-open on `url`; a thread of its own waits for it, so the server never does (an opener
// may stay as long as the browser it started).
void OpenInBrowser(const std::string& url) {
  const std::string opener = FindOnPath("xdg-open");
  auto browser = std::make_shared<platform::ChildProcess>();
  if (opener.empty() || !browser->Start({opener, url}, "/dev/null", "/dev/null")) {
    std::fprintf(stderr, "mervale: cannot start xdg-open; open %s yourself\n", url.c_str());
    return;
  }
  std::thread([browser] { browser->Wait(); }).detach();
}

// One server bound to one loopback address, listening on a thread of its own.
class Listener {
 public:
  Listener(ServeApi& api, ConnectionCounts& counts) : server_(counts) { api.Register(server_); }

  // Binds `address` on `port` (0: a free one). The port bound, or -1.
  int Bind(const std::string& address, int port) {
    const int bound = port == 0 ? server_.bind_to_any_port(address)
                                : (server_.bind_to_port(address, port) ? port : -1);
    if (bound > 0) (void)server_.WidenBacklog();  // without it: bursts wait, nothing is lost
    return bound;
  }
  void Listen() { server_.Start(); }
  // Stops taking connections and waits for the requests in hand.
  void Stop() { server_.Stop(); }

 private:
  BoundedServer server_;
};

// A new one-time address of the page, opened in the browser when `open`.
std::string ServeAddress(LibrarySession& session, ServeAccess& access, bool open) {
  const std::string address = access.NewLoginAddress();
  if (!open) return address;
  // The browser is given a private page that moves on to the address, not the address itself,
  // which every user could read in the list of processes.
  const std::string page = NoteOpeningPage(session, address);
  if (page.empty()) {
    std::fprintf(stderr,
                 "mervale: cannot write the page that opens the library; open %s yourself\n",
                 address.c_str());
  } else {
    OpenInBrowser("file://" + page);
  }
  return address;
}

}  // namespace

int ServeLibrary(LibrarySession& session, int requestedPort, bool open,
                 ForwardedCommandRunner runCommand, Reply& reply) {
  platform::StopSignals stopSignals;  // before any thread starts, so none of them takes one
  const std::string token = ServeAccess::NewSecret();
  ServeAccess access(token);
  ServeApi api(session.engine(), access, session.folder());
  api.SetCommandRunner([&session, runCommand](const std::string& body, int* status) {
    return runCommand(session, body, status);
  });
  api.SetAddressMaker(
      [&session, &access](bool open) { return ServeAddress(session, access, open); });
  ConnectionCounts counts;
  Listener v4(api, counts), v6(api, counts);
  const int port = v4.Bind("127.0.0.1", requestedPort);
  if (port < 0) {
    reply.Error("cannot listen on 127.0.0.1 port " + std::to_string(requestedPort) +
                " (in use? --port N takes another)");
    return kExitFailure;
  }
  const bool both = v6.Bind("::1", port) == port;
  access.SetPort(port);
  v4.Listen();
  if (both) v6.Listen();
  if (!NoteServer(session, port, token)) {
    std::fprintf(stderr,
                 "mervale: cannot note the server's port and token; other commands "
                 "are refused while it runs\n");
  }
  const std::string address = ServeAddress(session, access, open);
  std::printf(
      "Serving the library in %s on http://127.0.0.1:%d/%s (Ctrl-C stops)\n"
      "Open it at %s (this address opens it once; `mervale serve` gives another)\n",
      session.folder().c_str(), port,
      both ? (" and http://[::1]:" + std::to_string(port) + "/").c_str() : "", address.c_str());
  std::fflush(stdout);

  while (!stopSignals.Wait(1000)) {
  }
  RemoveServerNote(session);
  api.Stop();
  v4.Stop();
  v6.Stop();
  // The library is saved as the command closes it, which says so when that fails.
  reply.Out("Stopped serving.\n");
  return kExitOk;
}
