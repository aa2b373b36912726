// The client side of a running server, part of the web server's module: what ServeEntries'
// postCommand and followRun do (app/ServeEntries.h). Called from the command's own thread.
#pragma once

#include <string>

#include "app/ServeEntries.h"

// Posts the forwarded command of the JSON `body` to `server` and prints its output and
// messages; as ServeEntries::postCommand.
bool PostCommand(const ServerContact& server, const std::string& body, int* code);
// Starts the background run `kind` of the JSON `body` on `server` and follows it to its end;
// as ServeEntries::followRun.
bool FollowRun(const ServerContact& server, const char* kind, bool progress,
               const std::string& body, int* code);
