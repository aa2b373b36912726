// Where a running `mervale serve` is noted for the other commands: its port in the library's lock
// file after its process id ("port N"), its run's token in a file only the user can read,
// $XDG_RUNTIME_DIR/mervale/serve-PID.token, or, when that folder cannot be used (said in the log),
// Wexbridge.wdb.serve beside the lock. For `serve --open`, the page's one-time address is kept the
// same way (serve-PID.open.html, or Wexbridge.wdb.open.html), so that it never shows in the list of
// processes as the browser's argument. The files of a server that was killed are removed when
// the next one notes itself. The server writes the note (serve/) and the commands read it
// (tools/ServeForward.h).
#pragma once

#include <string>

class LibrarySession;

// Records the server of the library `session` holds: the token's file, then the port in the lock.
// False when either cannot be written (commands are then refused while the server runs, as
// without a server); nothing is left recorded then.
bool NoteServer(LibrarySession& session, int port, const std::string& token);
// Takes the port out of the lock file and the token's file and the opening page away again.
void RemoveServerNote(LibrarySession& session);
// Writes a page only the user can read that moves the browser on to `address`; its host path, or
// empty when it cannot be written.
std::string NoteOpeningPage(LibrarySession& session, const std::string& address);

// The port a lock's holder named in its `lines`; 0 when none.
int NotedPort(const std::string& lines);
// The token of the server process `holder` of the library in `hostFolder`; empty when none can
// be read.
std::string NotedToken(const std::string& hostFolder, long holder);
