// `mervale serve`: the library held open by one process and served on the loopback interface as
// a web page and a JSON API until Ctrl-C or SIGTERM, after which the request in hand is finished,
// the library saved and closed, and the program exits 0.
#pragma once

#include "tools/Commands.h"

// The port `mervale serve` listens on unless --port says otherwise.
inline constexpr int kDefaultServePort = 8642;

// What serve does, for its help and the manual page.
extern const char kServeDescription[];

// Reads serve's arguments ([--port N] [--open]): kExitOk with `action` set, or kExitUsage with
// the message printed.
int PrepareServe(CommandContext& context, CommandAction* action);
