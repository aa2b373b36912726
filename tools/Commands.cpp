// The commands of the mervale application: each reads its arguments first, then does its work
// on the open library into a reply that is printed once the library is closed.

#include "tools/Commands.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"

#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"
#include "tools/Help.h"
#include "tools/Serve.h"
#include "tools/ServeForward.h"

namespace {

// Runs the command whose library `refused` could not open, because a server holds it, on that
// server. True with `*code` set when the server ran it (its output printed at once).
bool RunOnServer(const Command& command, const CommandContext& context,
                 const std::vector<std::string>& given, const LibrarySession& refused, int* code) {
  switch (command.forwarding) {
    case Forwarding::kCommand:
      return ForwardToServer(refused, command.name, given, context, code);
    case Forwarding::kRun:
      return context.runOnServer && context.runOnServer(refused, code);
    case Forwarding::kRefused:
      break;
  }
  return false;
}

// Why the library could not be opened, for a command not run by the server that holds it: the
// server's address when a server does.
std::string RefusedBy(const LibrarySession& refused, const std::string& error) {
  const std::string address = ServerAddress(refused);
  if (address.empty()) return error;
  return "the library is served by process " + std::to_string(refused.holder()) + " at " + address +
         " (stop it first: Ctrl-C where it runs)";
}

// Runs `action`, over the library opened for it when the command uses one, and closes the library
// again. Answers the exit code; messages go into `reply`. While a server holds the library, the
// command is run by the server instead (its arguments as `given`), and its output printed at once.
int RunWithLibrary(const Command& command, const CommandAction& action,
                   const CommandContext& context, const std::vector<std::string>& given,
                   Reply& reply) {
  LibrarySession session;
  if (!command.usesLibrary) return action(session, reply);
  std::string error;
  if (!session.Open(context.libraryFolder, &error)) {
    if (!session.heldElsewhere()) return Refuse(reply, error);
    int code = kExitOk;
    if (RunOnServer(command, context, given, session, &code)) return code;
    const bool refusedHere = command.forwarding == Forwarding::kRefused;
    return Refuse(reply, refusedHere ? RefusedBy(session, error) : error, kExitBusy);
  }
  int result = action(session, reply);
  if (!session.Close(&error)) {
    reply.LeaveOutUnsaved();
    return Refuse(reply, error);
  }
  if (!session.closeNote().empty()) reply.Error(session.closeNote());
  return result;
}

// The table: each subject's commands in the order the help lists them.
std::vector<Command> MakeCommands() {
  std::vector<Command> commands;
  for (std::vector<Command> group :
       {ImportCommands(), ListCommands(), SongCommands(), PlaylistCommands(), CatalogueCommands(),
        LibraryCommands(), std::vector<Command>{ServeCommand()}, ProgramCommands()}) {
    for (Command& command : group) commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = MakeCommands();
  return commands;
}
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& command : AllCommands()) names.push_back(command.name);
  return names;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : AllCommands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int RunCommand(const Command& command, CommandContext& context) {
  context.command = &command;
  Options options(context);
  if (options.Flag("--help") || options.Flag("-h")) {
    std::printf("%s", CommandHelp(command).c_str());
    return kExitOk;
  }
  const std::vector<std::string> given = context.args;  // the reading takes them apart
  if (platform::IsTerminal(stdout)) {
    context.terminalWidth = static_cast<size_t>(platform::TerminalColumns());
    context.colour = platform::ColourWanted(stdout);
  }
  CommandAction action;
  if (int code = command.prepare(context, &action); code != kExitOk) return code;
  Reply reply;
  int result = RunWithLibrary(command, action, context, given, reply);
  if (!reply.Print(stdout, stderr)) return Fail("the output could not be written");
  return result;
}
