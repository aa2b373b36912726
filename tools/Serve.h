// `mervale serve`: the library held open by one process and served on the loopback interface as
// a web page and a JSON API until Ctrl-C or SIGTERM, after which the request in hand is finished,
// the library saved and closed, and the program exits 0.
#pragma once

#include "tools/Commands.h"

// The port `mervale serve` listens on unless --port says otherwise.
inline constexpr int kDefaultServePort = 8642;

// serve's row of the command table. Its arguments ([--port N] [--open]) read, the web server's
// module is loaded, which serves the library.
Command ServeCommand();
