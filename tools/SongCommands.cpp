// The commands that change one song: played, rm and restore.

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
  Options options(context.args);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    const SongChange change = CountPlay(session.engine(), named.id, &song);
    if (change == SongChange::kNoSong) return NoSuchSong(named, reply);
    if (change != SongChange::kDone) return Refuse(reply, "could not store the play");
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
    return Refuse(reply, "could not delete song " + std::to_string(id));
  }
  const std::string path = TerminalText(DisplayPath(song.FilePath));
  if (!marked) {
    reply.Out(
        "Marked song %d as deleted (%s). Run '%s rm %d%s' again to remove it, or "
        "'%s restore %d' to keep it.\n",
        id, TerminalText(song.Title).c_str(), commandStart.c_str(), id, trash ? " --trash" : "",
        commandStart.c_str(), id);
  } else if (trash) {
    bool gone = !platform::FileExists(song.FilePath);
    reply.Out("Removed song %d from the library; %s %s.\n", id, path.c_str(),
              gone ? "is in the trash" : "could not be moved to the trash and stays");
  } else {
    reply.Out("Removed song %d from the library; its file stays at %s.\n", id, path.c_str());
  }
  return kExitOk;
}

int PrepareRemove(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  bool trash = options.Flag("--trash");
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  const std::string commandStart = CommandLineStart(context);
  *action = [named, trash, commandStart](LibrarySession& session, Reply& reply) -> int {
    return RemoveNamedSong(session, named, trash, commandStart, reply);
  };
  return kExitOk;
}

int PrepareRestore(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    switch (RestoreSong(session.engine(), named.id, &song)) {
      case SongChange::kNoSong:
        return NoSuchSong(named, reply);
      case SongChange::kUnchanged:
        return Refuse(reply, "song " + named.text + " is not marked as deleted");
      case SongChange::kFailed:
        return Refuse(reply, "could not restore song " + named.text);
      case SongChange::kDone:
        break;
    }
    reply.Out("Song %d is no longer marked as deleted.\n", named.id);
    return kExitOk;
  };
  return kExitOk;
}

}  // namespace

std::vector<Command> SongCommands() {
  return {
      {"played", "count a play of a song", "ID", "", {}, PreparePlayed},
      {"rm",
       "mark a song as deleted; again: remove it",
       "ID",
       "The first rm marks the song (hidden from listings from then on); a second one removes it "
       "from the library.",
       {{"--trash", nullptr, "with the removal, send the song's file to the trash"}},
       PrepareRemove},
      {"restore", "clear a song's deleted mark", "ID", "", {}, PrepareRestore},
  };
}
