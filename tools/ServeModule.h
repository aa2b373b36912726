// The web server's module (mervale-serve.so): the code that speaks HTTP, `mervale serve` itself
// and the client that sends a command to a running server, kept out of the program so that the
// other commands start without loading the HTTP library and what it links. The program loads it
// from beside itself (the build tree) or from its library folder (../lib/mervale/ of an install),
// found from the running program's own path, hands it the program's entries and calls it through
// the module's table (app/ServeEntries.h).
#pragma once

#include "app/ServeEntries.h"

// The module's table, loading the module on the first call; nullptr when it cannot be loaded,
// said on the standard error ("mervale: the web server's module PATH cannot be loaded: WHY")
// once. Called from the command's own thread only.
const ServeEntries* LoadServeModule();
