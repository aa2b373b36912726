// The web server's module's one entry point: its table for the program (app/ServeEntries.h).

#include "app/ServeEntries.h"

#include "serve/ServeClient.h"
#include "serve/ServeListen.h"

namespace {

const ProgramEntries* program = nullptr;  // set once, by the loading program, before any use

int Serve(LibrarySession& session, int port, bool open, Reply& reply) {
  return ServeLibrary(session, port, open, program->runForwardedCommand, reply);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const ServeEntries* MervaleServeEntries(
    const ProgramEntries* programEntries) {
  program = programEntries;
  static const ServeEntries entries{Serve, PostCommand, FollowRun};
  return &entries;
}
