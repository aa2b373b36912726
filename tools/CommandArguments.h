// What the commands share for reading their arguments (options, song ids, output, order, shown
// songs, queries, paths), for their messages, and the option lists several commands take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "app/SongSort.h"
#include "tools/Commands.h"

class LibrarySession;
class Reply;
struct TMVR_Song;

// The options of one command, taken out of its arguments as they are asked for.
class Options {
 public:
  // The arguments of `context` (taken out as they are read), for its command.
  explicit Options(CommandContext& context) : args_(context.args), command_(context.command) {}

  // Takes the flag `name` out; true when it was given.
  bool Flag(const std::string& name);
  // Every value of "--name VALUE" and "--name=VALUE", in order. A "--name" with nothing after it
  // is taken out and reported by Rest.
  std::vector<std::string> Values(const std::string& name);
  // The last value of `name`; false when none was given.
  bool Value(const std::string& name, std::string* value);
  // The arguments left; false (with a message) when an option lacks its value or an unknown
  // option is among them (with the nearest of the command's own options, or where they are
  // listed).
  bool Rest(std::vector<std::string>* rest);

 private:
  std::vector<std::string>& args_;
  const Command* command_;    // whose options an unknown one is compared with; may be null
  std::string missingValue_;  // an option given last without its value
};

// Prints a usage error (or another message) at once; for the reading of arguments.
int Fail(const std::string& message, int code = kExitFailure);
// Puts a message into the command's reply, printed once the library is closed.
int Refuse(Reply& reply, const std::string& message, int code = kExitFailure);
int NoSongTable(Reply& reply);

// A song id or count: digits only, 0 to INT32_MAX.
bool ParseId(const std::string& text, int32_t* id);

// A song named on the command line: its id and the argument as given, for messages.
struct SongArgument {
  int32_t id = 0;
  std::string text;
};

// The one song id argument of show, played, rm and restore, after the options asked for.
// kExitOk when given; otherwise kExitUsage, with the message printed.
int ReadSong(Options& options, SongArgument* song);
// The stored song `named` into `song`. kExitOk when found; otherwise the exit code, with the
// message in the reply.
int TakeSong(LibrarySession& session, const SongArgument& named, TMVR_Song* song, Reply& reply);
// Says in the reply that no song is `named`; answers the exit code.
int NoSuchSong(const SongArgument& named, Reply& reply);

// No arguments at all. kExitOk, or kExitUsage with the message printed.
int ReadNothing(Options& options);
int ReadNothing(CommandContext& context);
// --json or --format TEMPLATE (not both), and how a table fits the terminal of `context`. kExitOk,
// or kExitUsage with the message printed.
int ReadOutputOptions(Options& options, const CommandContext& context, SongOutputOptions* output);
// --sort FIELD[,FIELD...]. kExitOk (an empty order when not given), or kExitUsage with the
// message printed.
int ReadOrder(Options& options, SongOrder* order);
// --marked (only the marked songs) or --all; neither: the songs not marked. kExitOk, or kExitUsage
// with the message printed.
int ReadShown(Options& options, Shown* shown);
// The query made of the arguments left. kExitOk, or kExitUsage with the message printed.
int ReadQuery(Options& options, SongQuery* query);

// A path the user gave, made absolute against the folder the program started in (the program
// works in the library's folder once the library is open).
std::string UserPath(const CommandContext& context, const std::string& path);
std::vector<std::string> UserPaths(const CommandContext& context,
                                   const std::vector<std::string>& paths);
// The start of a command line that reaches the same library: "mervale", with the --library
// option when the user gave one (quoted for the shell when it needs that).
std::string CommandLineStart(const CommandContext& context);

// The options of the commands that list songs, and of those that only count them.
CommandOption JsonOption();
std::vector<CommandOption> ListOptions();
std::vector<CommandOption> ShownOptions();
