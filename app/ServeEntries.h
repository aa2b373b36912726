// What the web server's module (mervale-serve.so, serve/) and the program that loads it
// (tools/ServeModule.h) give each other: the program hands the module its own entries when it
// loads it, and the module answers its table. Both tables stay valid to the end of the process.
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

// What the program gives the module.
struct ProgramEntries {
  // Runs the forwarded command of the JSON `body` over the open library of `session` and answers
  // the JSON of its exit code, output and messages; `*status` is the HTTP status (400 for a body
  // that is no command that may be forwarded). Called on the server's request threads.
  std::string (*runForwardedCommand)(LibrarySession& session, const std::string& body, int* status);
};

// What the module gives the program.
struct ServeEntries {
  // Serves the library `session` holds on `port` (0: a free one) until a stop signal, opening
  // the page in the browser when `open`; answers the exit code, messages in `reply`.
  int (*serve)(LibrarySession& session, int port, bool open, Reply& reply);
  // Posts the forwarded command of the JSON `body` to `server` and prints its output and
  // messages. True with `*code` its exit code when the server ran it, and true with that said
  // when the server has too many connections (kExitBusy) or the command is too long for a
  // request (kExitUsage); false, nothing printed, when the server cannot be reached or refuses.
  bool (*postCommand)(const ServerContact& server, const std::string& body, int* code);
  // Starts the background run `kind` ("import", "update") of the JSON `body` on `server` and
  // follows it to its end, printing what the command prints alone (the live line when
  // `progress`); answers as postCommand.
  bool (*followRun)(const ServerContact& server, const char* kind, bool progress,
                    const std::string& body, int* code);
};

// The module's one exported function: takes the program's entries (which must outlive the
// module's use) and answers the module's table.
using ServeEntriesFunction = const ServeEntries* (*)(const ProgramEntries* program);
// The name of that function in the module.
inline constexpr const char kServeEntriesName[] = "MervaleServeEntries";
// The module's file name.
inline constexpr const char kServeModuleName[] = "mervale-serve.so";
