// One process of record: while `mervale serve` holds a library, the other commands send their
// arguments to it and print what it answers, instead of being refused. The server leaves a note
// beside the library's lock file (its process id, port and token, readable by the user alone);
// a command refused the lock reads it, and when the note's process is the lock's holder, posts
// the command to the server on loopback, which runs it over its open library exactly as the
// command would have run alone. Thread-safe: the server runs forwarded commands on its request
// threads, each with a reply of its own.
#pragma once

#include <string>
#include <vector>

#include "tools/Commands.h"

class LibrarySession;

// Records the serving process for the library in `hostFolder`. False when the note cannot be
// written (commands are then refused while the server runs, as without one).
bool WriteServeNote(const std::string& hostFolder, int port, const std::string& token);
// Takes the note away again.
void RemoveServeNote(const std::string& hostFolder);

// Sends command `name` with its arguments `args` (as given, before they were read) to the
// server that holds the library in `hostFolder` as process `holder`, and prints its output and
// messages to the standard output and error. True with `*code` set to the command's exit code when
// the server ran it; false, nothing printed, when no server of that process is noted or it cannot
// be reached.
bool ForwardToServer(const std::string& hostFolder, long holder, const char* name,
                     const std::vector<std::string>& args, const std::string& startFolder,
                     int* code);

// The server's side: runs the forwarded command of the JSON `body` over the open library of
// `session` and answers the JSON of its exit code, output and messages; `*status` is the HTTP
// status (400 for a body that is no command that may be forwarded).
std::string RunForwardedCommand(LibrarySession& session, const std::string& body, int* status);
