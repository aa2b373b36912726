// The commands that change songs: played, rm and restore (of songs named or found).

#include <string>
#include <vector>

#include "platform/FileSystem.h"

#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongActions.h"
#include "app/SongOutput.h"
#include "app/TerminalText.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

int PreparePlayed(CommandContext& context, CommandAction* action) {
  Options options(context);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    const SongChange change = CountPlay(session.engine(), named.id, &song);
    if (change == SongChange::kNoSong) return NoSuchSong(named, reply);
    if (change != SongChange::kDone) {
      return Refuse(reply, "storing the play failed" + WriteFailureCause() + "; nothing changed");
    }
    reply.Out("%s: %d %s\n", TerminalText(song.Title).c_str(), song.Plays,
              song.Plays == 1 ? "play" : "plays");
    return kExitOk;
  };
  return kExitOk;
}

// Marks song `named`, or removes it when it is marked (its file to the trash with `trash`). The
// hint after a mark repeats the options given, so that following it does what was asked.
int RemoveNamedSong(LibrarySession& session, const SongArgument& named, bool trash,
                    const std::string& commandStart, Reply& reply) {
  TMVR_Song song;
  bool marked = false;
  const SongChange change = RemoveSong(session.engine(), named.id, trash, &song, &marked);
  if (change == SongChange::kNoSong) return NoSuchSong(named, reply);
  const int32_t id = song.SongID;
  if (change != SongChange::kDone) {
    return Refuse(reply, "deleting song " + std::to_string(id) + " failed" + WriteFailureCause() +
                             "; nothing changed (see the log)");
  }
  const std::string path = TerminalText(DisplayPath(song.FilePath));
  if (!marked) {
    reply.Out(
        "Marked song %d as deleted (%s). Run '%s rm %d%s' again to remove it, or "
        "'%s restore %d' to keep it.\n",
        id, TerminalText(song.Title).c_str(), commandStart.c_str(), id, trash ? " --trash" : "",
        commandStart.c_str(), id);
  } else if (trash) {
    // A removal for good is in the library's file once the library is saved, as it closes.
    bool gone = !platform::FileExists(song.FilePath);
    reply.OutOnceSaved("Removed song %d from the library; %s %s.\n", id, path.c_str(),
                       gone ? "is in the trash" : "could not be moved to the trash and stays");
  } else {
    reply.OutOnceSaved(
        "Removed song %d from the library; its file stays at %s, and no update adds it back "
        "('%s restore FILE' does).\n",
        id, path.c_str(), commandStart.c_str());
  }
  return kExitOk;
}

// More songs than this need --yes for rm --query and restore --query.
constexpr size_t kFewSongs = 5;

// The songs rm and restore act on: the ids given, or the songs of --query TERMS.
struct SongChoice {
  std::vector<SongArgument> named;
  std::string query;  // the terms of --query; empty: the ids
  bool byQuery = false;
  bool yes = false;  // --yes: as many songs as the query finds
};

// The ids or the --query of `options` into `choice`. kExitOk, or kExitUsage with the message
// printed.
int ReadChoice(Options& options, SongChoice* choice) {
  choice->yes = options.Flag("--yes");
  choice->byQuery = options.Value("--query", &choice->query);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (choice->byQuery) {
    if (!rest.empty()) return Fail("give song ids or --query, not both", kExitUsage);
    SongQuery parsed;
    std::string error;
    if (!parsed.Parse(SplitWords(choice->query), &error)) return Fail(error, kExitUsage);
    return kExitOk;
  }
  if (rest.empty()) return Fail("expected song ids, or --query TERMS", kExitUsage);
  for (const std::string& text : rest) {
    SongArgument named;
    if (!ParseId(text, &named.id)) return Fail("expected song ids, not '" + text + "'", kExitUsage);
    named.text = text;
    choice->named.push_back(named);
  }
  return kExitOk;
}

// The songs `choice` names: its ids, or those of its query that `shown` names, in table order.
// kExitOk, or the exit code with the message in the reply (more than a few found without --yes:
// none).
int ChosenSongs(LibrarySession& session, const SongChoice& choice, Shown shown, const char* verb,
                std::vector<SongArgument>* songs, Reply& reply) {
  *songs = choice.named;
  if (!choice.byQuery) return kExitOk;
  SongQuery query;
  std::string error;
  if (!query.Parse(SplitWords(choice.query), &error)) return Refuse(reply, error, kExitUsage);
  VisitEach collect([songs](const TMVR_Song& song) {
    songs->push_back({song.SongID, std::to_string(song.SongID)});
    return true;
  });
  if (!VisitQuery(session.engine(), query, shown, collect)) return NoSongTable(reply);
  if (songs->size() > kFewSongs && !choice.yes) {
    const size_t found = songs->size();
    songs->clear();
    return Refuse(reply, std::string(verb) + " --query would act on " +
                             Counted(static_cast<int64_t>(found), "song", "songs") +
                             "; add --yes to go ahead ('mervale ls' with the same terms lists "
                             "them)");
  }
  return kExitOk;
}

// Does `one` to each song of `choice`: each told when named by id, counted when found by a query
// (then `done` words the count, told only once the library is saved when `doneOnceSaved`). The
// exit code of the last song that failed, else kExitOk.
template <class One>
int EachChosen(const SongChoice& choice, const std::vector<SongArgument>& songs, One one,
               const char* failed, const std::string& done, bool doneOnceSaved, Reply& reply) {
  int result = kExitOk;
  int64_t count = 0;
  for (const SongArgument& named : songs) {
    Reply quiet;
    const int code = one(named, choice.byQuery ? quiet : reply);
    if (code == kExitOk) {
      count++;
      continue;
    }
    if (choice.byQuery) reply.Error(std::string(failed) + " " + named.text);
    result = code;
  }
  if (choice.byQuery) {
    const std::string told = FormatText(done.c_str(), Counted(count, "song", "songs").c_str());
    if (doneOnceSaved) {
      reply.OutOnceSaved("%s\n", told.c_str());
    } else {
      reply.Out("%s\n", told.c_str());
    }
  }
  return result;
}

int PrepareRemove(CommandContext& context, CommandAction* action) {
  Options options(context);
  bool trash = options.Flag("--trash");
  // With --query, the marked songs it finds are removed; without, the unmarked ones marked.
  bool marked = options.Flag("--marked");
  SongChoice choice;
  if (int code = ReadChoice(options, &choice); code != kExitOk) return code;
  if (marked && !choice.byQuery) return Fail("--marked goes with --query", kExitUsage);
  const std::string commandStart = CommandLineStart(context);
  *action = [choice, trash, marked, commandStart](LibrarySession& session, Reply& reply) -> int {
    std::vector<SongArgument> songs;
    const Shown shown = marked ? Shown::kMarked : Shown::kUnmarked;
    if (int code = ChosenSongs(session, choice, shown, "rm", &songs, reply); code != kExitOk) {
      return code;
    }
    return EachChosen(
        choice, songs,
        [&](const SongArgument& named, Reply& told) {
          return RemoveNamedSong(session, named, trash, commandStart, told);
        },
        "deleting failed for song",
        marked ? "Removed %s from the library."
               : "Marked %s as deleted ('mervale ls --marked' lists them).",
        marked, reply);
  };
  return kExitOk;
}

// Clears the deleted mark of song `named`, telling it in `reply`. kExitOk, or the exit code.
int RestoreNamedSong(LibrarySession& session, const SongArgument& named, Reply& reply) {
  TMVR_Song song;
  switch (RestoreSong(session.engine(), named.id, &song)) {
    case SongChange::kNoSong:
      return NoSuchSong(named, reply);
    case SongChange::kUnchanged:
      return Refuse(reply, "song " + named.text + " is not marked as deleted");
    case SongChange::kFailed:
      return Refuse(reply, "restoring song " + named.text + " failed" + WriteFailureCause() +
                               "; nothing changed");
    case SongChange::kDone:
      break;
  }
  reply.Out("Song %d is no longer marked as deleted.\n", named.id);
  return kExitOk;
}

// Whether `args` name files rather than songs: no option, no id, and one of them a file.
bool NamesFiles(const CommandContext& context) {
  bool file = false;
  for (const std::string& arg : context.args) {
    int32_t id = 0;
    if (arg.empty() || arg[0] == '-' || ParseId(arg, &id)) return false;
    platform::FileStatus status;
    file = file ||
           (platform::GetFileStatus(UserPath(context, arg).c_str(), &status) && status.isRegular);
  }
  return file;
}

int PrepareRestore(CommandContext& context, CommandAction* action) {
  // The files of songs removed from the library are imported again, which takes them off the
  // list of removed songs.
  if (NamesFiles(context)) return PrepareFileImport(context, context.args, action);
  Options options(context);
  SongChoice choice;
  if (int code = ReadChoice(options, &choice); code != kExitOk) return code;
  *action = [choice](LibrarySession& session, Reply& reply) -> int {
    std::vector<SongArgument> songs;
    if (int code = ChosenSongs(session, choice, Shown::kMarked, "restore", &songs, reply);
        code != kExitOk) {
      return code;
    }
    return EachChosen(
        choice, songs,
        [&](const SongArgument& named, Reply& told) {
          return RestoreNamedSong(session, named, told);
        },
        "restoring failed for song", "Restored %s.", false, reply);
  };
  return kExitOk;
}

}  // namespace

std::vector<Command> SongCommands() {
  return {
      {"played", "count a play of a song", "ID", "", {}, PreparePlayed},
      {"rm",
       "mark songs as deleted; again: remove them",
       "ID... | --query TERMS",
       "The first rm marks a song (hidden from listings from then on); a second one removes it "
       "from the library. --query marks the songs 'mervale ls TERMS' lists (TERMS one argument, "
       "quoted for the shell), or with --marked removes the marked songs it finds; more than a "
       "few need --yes.",
       {{"--trash", nullptr, "with the removal, send the songs' files to the trash"},
        {"--query", "TERMS", "the songs these query terms find"},
        {"--marked", nullptr, "with --query: remove the marked songs it finds"},
        {"--yes", nullptr, "with --query: act on however many songs it finds"}},
       PrepareRemove},
      {"restore",
       "clear songs' deleted marks, or add removed songs back",
       "ID... | --query TERMS | FILE...",
       "--query restores the marked songs its terms find; more than a few need --yes. Music "
       "files given instead bring back songs removed from the library whose files stayed "
       "(which no update adds back): they are imported as 'mervale import FILE' does.",
       {{"--query", "TERMS", "the marked songs these query terms find"},
        {"--yes", nullptr, "with --query: act on however many songs it finds"}},
       PrepareRestore},
  };
}
