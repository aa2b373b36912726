// The commands that need no library: demo, help, fields and completion.

#include <string>
#include <vector>

#include "app/DemoMusic.h"
#include "app/Reply.h"
#include "app/Suggest.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"
#include "tools/Help.h"

namespace {

// Each command here is split in two: a Prepare function checks the arguments at once, and only
// when they hold does it store in action a lambda that does the work later, writing through the
// Reply it is given. Bad arguments return an error code with action left unset. The lambdas
// capture their strings by value, so they need neither the context nor the Prepare function's
// locals when they run, and none of them touches the session. ProgramCommands ties these functions
// to their rows of names and help texts.
int PrepareDemo(CommandContext& context, CommandAction* action) {
  Options options(context);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1) return Fail("expected one folder", kExitUsage);
  const std::string folder = rest[0];
  *action = [folder](LibrarySession&, Reply& reply) -> int {
    // Only a count of zero is refused; any other count is reported as it stands, even if fewer
    // songs than usual were written.
    int written = WriteDemoMusic(folder);
    if (written == 0) return Refuse(reply, "cannot write demo songs into " + folder);
    reply.Out("Wrote %d demo songs into %s\n", written, folder.c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PrepareHelp(CommandContext& context, CommandAction* action) {
  Options options(context);
  const bool man = options.Flag("--man");
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  // "help demo" passes with one word; "help demo fields" fails on the count, and "help --man demo"
  // fails because the manual page takes no command.
  if (rest.size() > 1 || (man && !rest.empty())) {
    return Fail("expected at most one command", kExitUsage);
  }
  std::string text = man ? ManualPage(MERVALE_VERSION) : ProgramUsage();
  if (!rest.empty()) {
    const Command* command = FindCommand(rest[0]);
    if (command == nullptr) {
      return Fail("unknown command '" + rest[0] + "'" + DidYouMean(rest[0], CommandNames()),
                  kExitUsage);
    }
    // The text is built now and copied into the action, so the pointer from FindCommand isn't
    // kept.
    text = CommandHelp(*command);
  }
  *action = [text](LibrarySession&, Reply& reply) -> int {
    // Passing the text through "%s" keeps a percent sign in it from being read as a format
    // directive.
    reply.Out("%s", text.c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PrepareFields(CommandContext& context, CommandAction* action) {
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession&, Reply& reply) -> int {
    reply.Out("%s", FieldsHelp().c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PrepareCompletion(CommandContext& context, CommandAction* action) {
  Options options(context);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1 || (rest[0] != "bash" && rest[0] != "zsh")) {
    return Fail("expected bash or zsh", kExitUsage);
  }
  // The check above lets through just two words, so whatever isn't bash here is zsh.
  const std::string script = rest[0] == "bash" ? BashCompletion() : ZshCompletion();
  *action = [script](LibrarySession&, Reply& reply) -> int {
    reply.Out("%s", script.c_str());
    return kExitOk;
  };
  return kExitOk;
}

}  // namespace

// The rows are filled by position, so their values must stay in the order of Command's fields.
std::vector<Command> ProgramCommands() {
  return {
      {"demo",
       "write generated, tagged demo songs into a folder",
       "DIR",
       "Writes a small Artist/Album tree of generated MP3 files (silence, with tags) for trying "
       "the import without music of your own.",
       {},
       PrepareDemo,
       false},
      {"help",
       "describe the program or one command",
       "[COMMAND]",
       "",
       {{"--man", nullptr, "the manual page, in roff"}},
       PrepareHelp,
       false},
      {"fields", "the query fields and the template fields", "", "", {}, PrepareFields, false},
      {"completion",
       "a completion script for bash or zsh",
       "bash|zsh",
       "Prints the script; for bash: source <(mervale completion bash).",
       {},
       PrepareCompletion,
       false},
  };
}
