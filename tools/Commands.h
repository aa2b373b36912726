// The commands of the mervale application. A command first reads its arguments, touching no
// library, then runs over the open library, collecting what it has to say; the library is closed
// and its lock released before that is printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ExitCode.h"

class LibrarySession;
class Reply;

struct CommandContext {
  std::string libraryFolder;      // host folder from --library or MERVALE_LIBRARY; empty: settings
  std::string libraryOption;      // the folder of a --library option as given; empty: none
  std::vector<std::string> args;  // the command's own arguments
  std::string startFolder;        // the working folder the program started in
  // The terminal the standard output shows: its width in cells (0: the output is no terminal),
  // and whether colour is wanted there. Taken by RunCommand.
  size_t terminalWidth = 0;
  bool colour = false;
  // Set by a command the server runs in its background (import, update): runs it on the server
  // that holds the library `refused` could not open, as ImportOnServer; false when none can be
  // reached.
  std::function<bool(const LibrarySession& refused, int* code)> runOnServer;
  // The command being run, whose options its arguments may hold; set before its prepare runs.
  const struct Command* command = nullptr;
};

// What a command does once its arguments are read: its work on the library `session` holds open
// (not open for a command that does not use the library), with its output and messages put into
// `reply`. Answers the exit code.
using CommandAction = std::function<int(LibrarySession& session, Reply& reply)>;

// One option of a command, for its help, the manual page and shell completion.
struct CommandOption {
  const char* name;   // "--sort"
  const char* value;  // what its value is ("FIELD[,FIELD...]"); null for a flag
  const char* about;
};

// What a command does while `mervale serve` holds the library.
enum class Forwarding {
  kRefused,  // refused, as by any process holding the library
  kCommand,  // its arguments are run by the server over its library
  kRun       // started as the server's background run, which the command follows
};

// One row of the command table: everything the help, the manual page, the shell completions and
// the run of a command need.
struct Command {
  const char* name;
  const char* summary;
  const char* arguments;    // its arguments in the synopsis ("[QUERY ...]"), "" for none
  const char* description;  // what it does, in full sentences, "" when the summary says it all
  std::vector<CommandOption> options;
  // Reads the command's arguments from `context`: kExitOk with `action` set, or the exit code of
  // a usage error, its message already printed.
  int (*prepare)(CommandContext& context, CommandAction* action);
  bool usesLibrary = true;  // false: runs without opening the library
  Forwarding forwarding = Forwarding::kCommand;
};

const std::vector<Command>& AllCommands();
// The names of every command, in the table's order.
std::vector<std::string> CommandNames();
const Command* FindCommand(const std::string& name);

// Prints the command's help for --help. Otherwise reads its arguments (a usage error ends the run
// before the library is opened), opens the library, runs the command, closes the library
// (saving what changed) and releases its lock, and only then prints what the command said.
int RunCommand(const Command& command, CommandContext& context);
