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

#include "app/Suggest.h"
#include "tools/Commands.h"
#include "tools/Help.h"

namespace {

void PrintUsage(FILE* out) { std::fputs(ProgramUsage().c_str(), out); }

}  // namespace

int main(int argc, char** argv) {
  platform::FlushLogOnFatalSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandContext context;
  std::error_code unknown;
  context.startFolder = std::filesystem::current_path(unknown).string();
  if (const char* folder = std::getenv("MERVALE_LIBRARY")) context.libraryFolder = folder;
  size_t at = 0;
  while (at < args.size() && args[at].size() > 1 && args[at][0] == '-') {
    if (args[at] == "--library" && at + 1 < args.size()) {
      context.libraryFolder = args[at + 1];
      context.libraryOption = args[at + 1];
      at += 2;
    } else if (args[at].rfind("--library=", 0) == 0 && args[at].size() > 10) {
      context.libraryFolder = args[at].substr(10);
      context.libraryOption = context.libraryFolder;
      at++;
    } else if (args[at] == "--help" || args[at] == "-h") {
      PrintUsage(stdout);
      return kExitOk;
    } else if (args[at] == "--version") {
      std::printf("mervale %s\n", MERVALE_VERSION);
      return kExitOk;
    } else {
      if (args[at] == "--library") {
        std::fprintf(stderr, "mervale: --library needs a folder\n");
      } else {
        std::fprintf(stderr, "mervale: unknown option '%s'%s\n", args[at].c_str(),
                     DidYouMean(args[at], {"--library", "--help", "--version"}).c_str());
      }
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
    std::fprintf(stderr, "mervale: unknown command '%s'%s\n", args[at].c_str(),
                 DidYouMean(args[at], CommandNames()).c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  context.args.assign(args.begin() + static_cast<long>(at) + 1, args.end());
  return RunCommand(*command, context);
}
