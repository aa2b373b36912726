// The web server's module's one entry point: its table for the program (tools/ServeModule.h).

#include "tools/ServeClient.h"
#include "tools/ServeListen.h"
#include "tools/ServeModule.h"

extern "C" __attribute__((visibility("default"))) const ServeEntries* MervaleServeEntries() {
  static const ServeEntries entries{ServeLibrary, PostCommand, FollowRun};
  return &entries;
}
