// One process of record: while `mervale serve` holds a library, the other commands send their
// arguments to it and print what it answers, instead of being refused; an import or an update is
// started as the server's background run, which the command follows to its end, printing what it
// prints alone, and stops at Ctrl-C. The server notes its port and its run's token
// (app/ServerNote.h). A command refused the lock takes
// the port from what the lock's holder recorded and that holder's token, and posts the command to
// the server on loopback, which runs it over its open library exactly as the command would have
// run alone. Thread-safe: the server runs forwarded commands on its request threads, each with a
// reply of its own.
#pragma once

#include <string>
#include <vector>

#include "app/ImportRun.h"
#include "app/UpdateRun.h"
#include "tools/Commands.h"

class LibrarySession;

// Sends command `name` with its arguments `args` (as given, before they were read), the folder
// it started in and its terminal (of `context`) to the server that holds the library `refused`
// could not open, and prints its output and messages to the standard output and error, through
// the web server's module (tools/ServeModule.h). True with `*code` set to the command's exit code
// when the server ran it; false, nothing printed, when the lock's holder named no port, its token
// cannot be read, or the server cannot be reached or refuses; false, with that said, when the
// module cannot be loaded.
bool ForwardToServer(const LibrarySession& refused, const char* name,
                     const std::vector<std::string>& args, const CommandContext& context,
                     int* code);

// The address of the server that holds the library `refused` could not open
// ("http://127.0.0.1:PORT/"); empty when its holder named no port.
std::string ServerAddress(const LibrarySession& refused);

// Starts `request` as the background run of the server that holds the library `refused` could not
// open, follows it and prints what the command prints alone: the live line on a terminal
// (`request.progress`), else each folder's line, then the report; `*code` is the command's exit
// code. Ctrl-C (also SIGTERM, SIGHUP) asks the server to stop the run; after SIGTERM or SIGHUP
// the program then ends by that signal, as it would alone. A run refused because another is going
// is said, with kExitBusy; a server lost before the run's end is said, with kExitFailure. False
// when no server can be reached or the module cannot be loaded (as ForwardToServer).
bool ImportOnServer(const LibrarySession& refused, const ImportRequest& request, int* code);
bool UpdateOnServer(const LibrarySession& refused, const UpdateRequest& request, int* code);

// The server's side, which the program hands the web server's module when it loads it
// (app/ServeEntries.h): runs the forwarded command of the JSON `body` over the open library of
// `session` and answers the JSON of its exit code, output and messages; `*status` is the HTTP
// status (400 for a body that is no command that may be forwarded).
std::string RunForwardedCommand(LibrarySession& session, const std::string& body, int* status);
