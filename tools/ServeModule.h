// The web server's module (mervale-serve.so): the code that speaks HTTP, `mervale serve` itself
// and the client that sends a command to a running server, kept out of the program so that the
// other commands start without loading the HTTP library and what it links. The program loads it
// from beside itself (the build tree) or from its library folder (../lib/mervale/ of an install),
// found from the running program's own path, and calls it through one table of entries.
#pragma once

#include <string>

class LibrarySession;
class Reply;

// A running server of a library, as the lock's holder noted it.
struct ServerContact {
  int port = 0;
  std::string token;
  std::string address;  // "http://127.0.0.1:PORT/"
};

// What the module gives the program. The module, and so the table, stays loaded to the end.
struct ServeEntries {
  // Serves the library `session` holds on `port` (0: a free one) until a stop signal, opening
  // the page in the browser when `open`; answers the exit code, messages in `reply`.
  int (*serve)(LibrarySession& session, int port, bool open, Reply& reply);
  // Posts the forwarded command of the JSON `body` to `server` and prints its output and
  // messages. True with `*code` its exit code when the server ran it; false, nothing printed,
  // when the server cannot be reached or refuses.
  bool (*postCommand)(const ServerContact& server, const std::string& body, int* code);
  // Starts the background run `kind` ("import", "update") of the JSON `body` on `server` and
  // follows it to its end, printing what the command prints alone (the live line when
  // `progress`); answers as postCommand.
  bool (*followRun)(const ServerContact& server, const char* kind, bool progress,
                    const std::string& body, int* code);
};

// The name of the function of the module that answers its table.
inline constexpr const char kServeEntriesName[] = "MervaleServeEntries";
// The module's file name.
inline constexpr const char kServeModuleName[] = "mervale-serve.so";

// The module's table, loading the module on the first call; nullptr when it cannot be loaded,
// said on the standard error ("mervale: the web server's module PATH cannot be loaded: WHY")
// once. Called from the command's own thread only.
const ServeEntries* LoadServeModule();
