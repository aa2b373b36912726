// `mervale serve`'s server, part of the web server's module: the library held open by the command
// and served on the loopback interface until a stop signal (tools/Serve.h says what it does).
#pragma once

#include <string>

class LibrarySession;
class Reply;

// Runs a forwarded command over the served library (the program's, app/ServeEntries.h).
using ForwardedCommandRunner = std::string (*)(LibrarySession& session, const std::string& body,
                                               int* status);

// Serves the library `session` holds on `requestedPort` (0: a free one) until Ctrl-C or SIGTERM,
// opening the page in the browser when `open`, running the commands forwarded to it with
// `runCommand`; then saves the library. kExitOk; kExitFailure with the message in `reply` when
// the port cannot be bound.
int ServeLibrary(LibrarySession& session, int requestedPort, bool open,
                 ForwardedCommandRunner runCommand, Reply& reply);
