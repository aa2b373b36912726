// `mervale serve`: its arguments read, the web server's module loaded, and the library served by
// the module's server (serve/ServeListen.cpp).

#include "tools/Serve.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ServeModule.h"

namespace {

// Turns the words after serve into a port and an open flag, loads the server's module and leaves
// an action that hands the session to the module's serve entry. The arguments are checked first,
// so a bad command line ends with kExitUsage before any module is loaded. A failed load also ends
// the preparation, with kExitFailure, and the action's exit code is whatever the module returns.
const char kServeDescription[] =
    "Keeps the library open and serves it as a web page, with a JSON API under /api/, on "
    "http://127.0.0.1:N/ and http://[::1]:N/ only. The page opens from the one-time address "
    "printed at the start (run serve again while it runs for another); programs send the token "
    "kept in a file only you can read. While it "
    "runs, the other commands are run by it and print what they print alone; an import or an "
    "update runs in its background, one at a time, followed by the command that started it, "
    "whose Ctrl-C stops it. Ctrl-C or SIGTERM finishes the request in hand, saves the library "
    "and exits.";

// These defaults stand for options that aren't given; the action keeps its own copy.
struct ServeOptions {
  int port = kDefaultServePort;
  bool open = false;
};

// Reads serve's arguments: kExitOk with `action` set, or kExitUsage with the message printed.
int PrepareServe(CommandContext& context, CommandAction* action) {
  ServeOptions options;
  std::vector<std::string>& args = context.args;
  // A repeated option overrides the earlier one: "--port 80 --port 90" listens on 90. A "--port"
  // that is the last word has no value and ends up in the unexpected-argument message.
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--open") {
      options.open = true;
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      const long port = std::strtol(args[i + 1].c_str(), &end, 10);
      // For an empty string strtol leaves end on the terminator, so emptiness needs its own test.
      // "80x" stops at the x and is refused, and a number too big for long is clamped by strtol
      // and then fails the range test.
      if (args[i + 1].empty() || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "mervale: --port takes a number from 0 to 65535\n");
        return kExitUsage;
      }
      options.port = static_cast<int>(port);
      // Steps over the value, which would otherwise be read as an argument of its own and refused.
      i++;
    } else {
      std::fprintf(stderr, "mervale: serve: unexpected '%s' (see 'mervale serve --help')\n",
                   args[i].c_str());
      return kExitUsage;
    }
  }
  // The action captures this pointer, not a copy of the entries, so they must stay valid until it
  // runs.
  const ServeEntries* module = LoadServeModule();
  if (module == nullptr) return kExitFailure;
  *action = [options, module](LibrarySession& session, Reply& reply) -> int {
    return module->serve(session, options.port, options.open, reply);
  };
  return kExitOk;
}

}  // namespace

// The help text spells out the default port, so it must change together with kDefaultServePort.
Command ServeCommand() {
  return {"serve",
          "serve the library as a web page on this machine",
          "",
          kServeDescription,
          {{"--port", "N", "listen on port N (default 8642; 0 takes a free one)"},
           {"--open", nullptr, "open the page in your browser (xdg-open)"}},
          PrepareServe,
          true,
          Forwarding::kCommand};  // the server answers a new address of its page
}
