// mervale: the music library on the command line. Every command opens the user's library through
// the engine facade exactly as an application does (one database object, Initialize, the
// operations, Shutdown), holding an exclusive lock on it from opening to closing: its arguments
// are read before, its output is printed after. A signal that ends the program writes the log's
// waiting lines first.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"

#include "tools/Commands.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: mervale [--library DIR] COMMAND [ARGS]\n\n"
               "Commands:\n");
  for (const Command& command : AllCommands()) {
    std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
  }
  std::fprintf(out,
               "\nThe library lives in the folder the settings name (first run: a data folder\n"
               "under $XDG_DATA_HOME). --library DIR or MERVALE_LIBRARY=DIR use another folder\n"
               "for one run. 'mervale COMMAND --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  platform::FlushLogOnFatalSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandContext context;
  std::error_code unknown;
  context.startFolder = std::filesystem::current_path(unknown).string();
  if (const char* folder = std::getenv("MERVALE_LIBRARY")) context.libraryFolder = folder;
  size_t at = 0;
  while (at < args.size() && args[at].rfind("--", 0) == 0) {
    if (args[at] == "--library" && at + 1 < args.size()) {
      context.libraryFolder = args[at + 1];
      at += 2;
    } else if (args[at] == "--help" || args[at] == "-h") {
      PrintUsage(stdout);
      return kExitOk;
    } else {
      std::fprintf(stderr, "mervale: unknown option '%s'\n", args[at].c_str());
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  if (at == args.size()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const Command* command = FindCommand(args[at]);
  if (command == nullptr) {
    std::fprintf(stderr, "mervale: unknown command '%s'\n", args[at].c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  context.args.assign(args.begin() + static_cast<long>(at) + 1, args.end());
  return RunCommand(*command, context);
}
