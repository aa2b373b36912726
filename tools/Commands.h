// The commands of the mervale application, each a function over an open library session.
#pragma once

#include <string>
#include <vector>

class LibrarySession;

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,       // the command could not do what was asked
  kExitUsage = 2,         // wrong arguments
  kExitBusy = 3,          // another process holds the library
  kExitInterrupted = 130  // an import stopped by Ctrl-C (what it stored is saved)
};

struct CommandContext {
  std::string libraryFolder;      // host folder from --library or MERVALE_LIBRARY; empty: settings
  std::vector<std::string> args;  // the command's own arguments
  std::string startFolder;        // the working folder the program started in
};

struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // the --help text
  int (*run)(CommandContext& context, LibrarySession& session);
  bool usesLibrary = true;  // false: runs without opening the library
};

const std::vector<Command>& AllCommands();
const Command* FindCommand(const std::string& name);

// Prints the command's help for --help; otherwise opens the library, runs the command and saves.
int RunCommand(const Command& command, CommandContext& context);
