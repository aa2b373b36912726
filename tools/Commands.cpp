// The commands of the mervale application: each reads its arguments first, then does its work
// on the open library into a reply that is printed once the library is closed.

#include "tools/Commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include "app/DemoMusic.h"
#include "app/ImportReport.h"
#include "app/ImportRun.h"
#include "app/LibrarySession.h"
#include "app/QueryTerms.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "app/SongSort.h"
#include "app/Suggest.h"
#include "app/UpdateRun.h"
#include "tools/Help.h"
#include "tools/Serve.h"
#include "tools/ServeForward.h"

namespace {

// Every option any command takes, for the "did you mean" of an unknown one.
std::vector<std::string> KnownOptions() {
  std::vector<std::string> known = {"--help"};
  for (const Command& command : AllCommands()) {
    for (const CommandOption& option : command.options) known.push_back(option.name);
  }
  return known;
}

// The options of one command, taken out of its arguments as they are asked for.
class Options {
 public:
  explicit Options(std::vector<std::string>& args) : args_(args) {}

  bool Flag(const std::string& name) {
    auto found = std::find(args_.begin(), args_.end(), name);
    if (found == args_.end()) return false;
    args_.erase(found);
    return true;
  }

  // Every value of "--name VALUE" and "--name=VALUE", in order. A "--name" with nothing after it
  // is taken out and reported by Rest.
  std::vector<std::string> Values(const std::string& name) {
    std::vector<std::string> values;
    for (size_t i = 0; i < args_.size();) {
      if (args_[i] == name && i + 1 < args_.size()) {
        values.push_back(args_[i + 1]);
        args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
      } else if (args_[i] == name) {
        missingValue_ = name;
        args_.erase(args_.begin() + static_cast<long>(i));
      } else if (args_[i].rfind(name + "=", 0) == 0) {
        values.push_back(args_[i].substr(name.size() + 1));
        args_.erase(args_.begin() + static_cast<long>(i));
      } else {
        i++;
      }
    }
    return values;
  }

  bool Value(const std::string& name, std::string* value) {
    std::vector<std::string> values = Values(name);
    if (values.empty()) return false;
    *value = values.back();
    return true;
  }

  // The arguments left; false (with a message) when an option lacks its value or an unknown
  // option is among them.
  bool Rest(std::vector<std::string>* rest) {
    if (!missingValue_.empty()) {
      std::fprintf(stderr, "mervale: %s needs a value\n", missingValue_.c_str());
      return false;
    }
    for (const std::string& arg : args_) {
      if (arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || !std::isdigit(arg[1]))) {
        std::fprintf(stderr, "mervale: unknown option '%s'%s\n", arg.c_str(),
                     DidYouMean(arg, KnownOptions()).c_str());
        return false;
      }
    }
    *rest = args_;
    return true;
  }

 private:
  std::vector<std::string>& args_;
  std::string missingValue_;  // an option given last without its value
};

// Prints a usage error (or another message) at once; for the reading of arguments.
int Fail(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "mervale: %s\n", message.c_str());
  return code;
}

// Puts a message into the command's reply, printed once the library is closed.
int Refuse(Reply& reply, const std::string& message, int code = kExitFailure) {
  reply.Error(message);
  return code;
}

int NoSongTable(Reply& reply) { return Refuse(reply, "the library has no song table"); }

bool ParseId(const std::string& text, int32_t* id) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

// A song named on the command line: its id and the argument as given, for messages.
struct SongArgument {
  int32_t id = 0;
  std::string text;
};

// The one song id argument of show, played, rm and restore, after the options asked for.
// kExitOk when given; otherwise kExitUsage, with the message printed.
int ReadSong(Options& options, SongArgument* song) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1 || !ParseId(rest[0], &song->id)) {
    return Fail("expected one song id", kExitUsage);
  }
  song->text = rest[0];
  return kExitOk;
}

// No arguments at all. kExitOk, or kExitUsage with the message printed.
int ReadNothing(Options& options) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  return rest.empty() ? kExitOk : Fail("expected no arguments", kExitUsage);
}

int ReadNothing(CommandContext& context) {
  Options options(context.args);
  return ReadNothing(options);
}

// --json or --format TEMPLATE (not both), and how a table fits the terminal of `context`. kExitOk,
// or kExitUsage with the message printed.
int ReadOutputOptions(Options& options, const CommandContext& context, SongOutputOptions* output) {
  std::string format, error;
  const bool json = options.Flag("--json");
  if (json) output->layout = SongLayout::kJson;
  if (options.Value("--format", &format)) {
    if (json) return Fail("--json and --format exclude each other", kExitUsage);
    if (!CheckTemplate(format, &error)) return Fail(error, kExitUsage);
    output->layout = SongLayout::kTemplate;
    output->format = format;
  }
  output->terminalWidth = context.terminalWidth;
  output->colour = context.colour;
  return kExitOk;
}

// --sort FIELD[,FIELD...]. kExitOk (an empty order when not given), or kExitUsage with the
// message printed.
int ReadOrder(Options& options, SongOrder* order) {
  std::string sortKeys, error;
  if (options.Value("--sort", &sortKeys) && !order->Parse(sortKeys, &error)) {
    return Fail(error, kExitUsage);
  }
  return kExitOk;
}

// --marked (only the marked songs) or --all; neither: the songs not marked. kExitOk, or kExitUsage
// with the message printed.
int ReadShown(Options& options, Shown* shown) {
  const bool marked = options.Flag("--marked"), all = options.Flag("--all");
  if (marked && all) return Fail("--marked and --all exclude each other", kExitUsage);
  *shown = marked ? Shown::kMarked : all ? Shown::kAll : Shown::kUnmarked;
  return kExitOk;
}

// The query made of the arguments left. kExitOk, or kExitUsage with the message printed.
int ReadQuery(Options& options, SongQuery* query) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  std::string error;
  if (!query->Parse(rest, &error)) return Fail(error, kExitUsage);
  return kExitOk;
}

// True when a term of `query` tests the artist or the album: such a listing is in track order.
bool NamesArtistOrAlbum(const SongQuery& query) {
  for (int32_t i = 0; i < query.terms.count; i++) {
    const char* field = query.terms.items[i]->fieldName;
    if (std::strcmp(field, "Artist") == 0 || std::strcmp(field, "Album") == 0) return true;
  }
  return false;
}

int PrepareList(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongOutputOptions output;
  SongOrder order;
  Shown shown = Shown::kUnmarked;
  auto query = std::make_shared<SongQuery>();
  if (int code = ReadOutputOptions(options, context, &output); code != kExitOk) return code;
  if (int code = ReadOrder(options, &order); code != kExitOk) return code;
  if (int code = ReadShown(options, &shown); code != kExitOk) return code;
  if (int code = ReadQuery(options, query.get()); code != kExitOk) return code;
  if (order.empty() && NamesArtistOrAlbum(*query)) {
    std::string unused;
    order.Parse("artist,album,track", &unused);
  }
  *action = [output, order, shown, query](LibrarySession& session, Reply& reply) -> int {
    auto listing = std::make_unique<SongListing>(output);
    VisitEach add([&listing, &order](const TMVR_Song& song) {
      listing->Add(song, order.Key(song));
      return true;
    });
    if (!VisitQuery(session.engine(), *query, shown, add)) return NoSongTable(reply);
    reply.Listing(std::move(listing));
    return kExitOk;
  };
  return kExitOk;
}

// The shown songs a query selects, as many as `ls` lists for it: terms alone are counted by
// the engine, a free text by the songs the search finds.
int CountQuery(MVRENG_CMervale& engine, SongQuery& query, Shown shown, bool json, Reply& reply) {
  int32_t count = 0;
  if (query.text.empty()) {
    ShownTerms terms;
    if (!terms.Make(query.terms, shown)) return Refuse(reply, "out of memory");
    count = engine.GetSongCount(terms.terms());
  } else {
    VisitEach tally([&count](const TMVR_Song&) {
      count++;
      return true;
    });
    if (!VisitQuery(engine, query, shown, tally)) count = 0;
  }
  reply.Out(json ? "{\"count\":%d}\n" : "%d\n", count);
  return kExitOk;
}

int PrepareCount(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  Shown shown = Shown::kUnmarked;
  auto query = std::make_shared<SongQuery>();
  const bool json = options.Flag("--json");
  if (int code = ReadShown(options, &shown); code != kExitOk) return code;
  if (int code = ReadQuery(options, query.get()); code != kExitOk) return code;
  *action = [query, shown, json](LibrarySession& session, Reply& reply) -> int {
    return CountQuery(session.engine(), *query, shown, json, reply);
  };
  return kExitOk;
}

// A song list handed out by the engine, given back to it when done.
class SongList {
 public:
  SongList(MVRENG_CMervale& engine, VXList<TMVR_Song>* list) : engine_(engine), list_(list) {}
  ~SongList() { engine_.DeallocSongList(list_, true); }
  SongList(const SongList&) = delete;
  SongList& operator=(const SongList&) = delete;
  VXList<TMVR_Song>* get() { return list_; }

 private:
  MVRENG_CMervale& engine_;
  VXList<TMVR_Song>* list_;
};

// The `limit` most played of the shown songs that were played at all, in the engine's order of
// the most played (most plays first), listed in that order or in `order`. The engine's list
// holds every song, so it is asked again for twice as many while songs it left out (marked,
// never played) keep the list short of `limit`. *empty is set when the library holds no songs.
void ListTop(MVRENG_CMervale& engine, int32_t limit, Shown shown, const SongOrder& order,
             SongListing& listing, bool* empty) {
  for (int64_t asked = std::max(limit, 1);; asked *= 2) {
    SongList songs(engine, engine.FindSongsByFaves(static_cast<int32_t>(asked)));
    if (songs.get() == nullptr) {
      *empty = true;
      return;
    }
    std::vector<int32_t> chosen;
    for (int32_t i = 0; i < songs.get()->count && chosen.size() < static_cast<size_t>(limit); i++) {
      const TMVR_Song& song = songs.get()->items[i];
      if (song.Plays > 0 && IsShown(shown, song)) chosen.push_back(i);
    }
    const bool complete =
        songs.get()->count < asked || chosen.size() == static_cast<size_t>(limit) ||
        songs.get()->items[songs.get()->count - 1].Plays <= 0 || asked * 2 > INT32_MAX;
    if (!complete) continue;
    for (size_t rank = 0; rank < chosen.size(); rank++) {
      const TMVR_Song& song = songs.get()->items[chosen[rank]];
      listing.Add(song, order.empty() ? RankKey(static_cast<uint32_t>(rank)) : order.Key(song));
    }
    return;
  }
}

int PrepareTop(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongOutputOptions output;
  output.showPlays = true;
  SongOrder order;
  Shown shown = Shown::kUnmarked;
  if (int code = ReadOutputOptions(options, context, &output); code != kExitOk) return code;
  if (int code = ReadOrder(options, &order); code != kExitOk) return code;
  if (int code = ReadShown(options, &shown); code != kExitOk) return code;
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  int32_t limit = 20;
  if (rest.size() > 1 || (rest.size() == 1 && !ParseId(rest[0], &limit))) {
    return Fail("expected at most one number", kExitUsage);
  }
  *action = [output, order, shown, limit](LibrarySession& session, Reply& reply) -> int {
    auto listing = std::make_unique<SongListing>(output);
    bool empty = false;
    ListTop(session.engine(), limit, shown, order, *listing, &empty);
    if (empty) {
      reply.Out("The library holds no songs yet.\n");
      return kExitOk;
    }
    reply.Listing(std::move(listing));
    return kExitOk;
  };
  return kExitOk;
}

// The stored song `named` into `song`. kExitOk when found; otherwise the exit code, with the
// message in the reply.
int TakeSong(LibrarySession& session, const SongArgument& named, TMVR_Song* song, Reply& reply) {
  if (session.engine().GetSong(named.id, *song, false)) return kExitOk;
  return Refuse(reply, "no song with id " + named.text);
}

int PrepareShow(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  const bool json = options.Flag("--json");
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named, json](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    if (int code = TakeSong(session, named, &song, reply); code != kExitOk) return code;
    reply.Out("%s", json ? (SongJson(song) + "\n").c_str() : SongDetails(song).c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PreparePlayed(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    if (int code = TakeSong(session, named, &song, reply); code != kExitOk) return code;
    song.Plays++;
    song.PlayDate = CurrentUnixTime();
    if (!session.engine().UpdateSong(song)) return Refuse(reply, "could not store the play");
    reply.Out("%s: %d %s\n", song.Title, song.Plays, song.Plays == 1 ? "play" : "plays");
    return kExitOk;
  };
  return kExitOk;
}

// The start of a command line that reaches the same library: "mervale", with the --library
// option when the user gave one (quoted for the shell when it needs that).
std::string CommandLineStart(const CommandContext& context) {
  return context.libraryOption.empty() ? "mervale"
                                       : "mervale --library " + ShellWord(context.libraryOption);
}

// Marks song `named`, or removes it when it is marked (its file to the trash with `trash`). The
// hint after a mark repeats the options given, so that following it does what was asked.
int RemoveSong(LibrarySession& session, const SongArgument& named, bool trash,
               const std::string& commandStart, Reply& reply) {
  TMVR_Song song;
  if (int code = TakeSong(session, named, &song, reply); code != kExitOk) return code;
  const int32_t id = song.SongID;
  bool marked = (song.Flags & kDeletedMark) != 0;
  std::string path = DisplayPath(song.FilePath);
  if (!session.engine().DeleteSong(id, trash)) {
    return Refuse(reply, "could not delete song " + std::to_string(id));
  }
  if (!marked) {
    reply.Out(
        "Marked song %d as deleted (%s). Run '%s rm %d%s' again to remove it, or "
        "'%s restore %d' to keep it.\n",
        id, song.Title, commandStart.c_str(), id, trash ? " --trash" : "", commandStart.c_str(),
        id);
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
    return RemoveSong(session, named, trash, commandStart, reply);
  };
  return kExitOk;
}

int PrepareRestore(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    if (int code = TakeSong(session, named, &song, reply); code != kExitOk) return code;
    if ((song.Flags & kDeletedMark) == 0) {
      return Refuse(reply, "song " + named.text + " is not marked as deleted");
    }
    if (!session.engine().UndeleteSong(named.id)) {
      return Refuse(reply, "could not restore song " + named.text);
    }
    reply.Out("Song %d is no longer marked as deleted.\n", named.id);
    return kExitOk;
  };
  return kExitOk;
}

// One group of songs for artists, albums and genres: its name (and an album's artist).
struct Group {
  const char* kind;  // the name's key in JSON: "artist", "album" or "genre"
  std::string name;
  std::string artist;  // albums only
  // As the text listing shows it, which is also the listing's order.
  std::string Shown() const {
    return artist.empty() || name.empty() ? name : name + " (" + artist + ")";
  }
};

// Distinct values of one song text (artist, album or genre) with their song counts, a line
// each, or one JSON object a line ({"album":"Help!","artist":"The Beatles","songs":14}).
int CountGroups(LibrarySession& session, Group (*key)(const TMVR_Song&), Shown shown, bool json,
                Reply& reply) {
  std::map<std::string, std::pair<Group, int>> counts;
  VisitEach group([&counts, key](const TMVR_Song& song) {
    Group found = key(song);
    auto [entry, added] = counts.try_emplace(found.Shown(), found, 0);
    entry->second.second++;
    return true;
  });
  SongQuery all;
  if (!VisitQuery(session.engine(), all, shown, group)) return NoSongTable(reply);
  for (const auto& [name, entry] : counts) {
    const auto& [found, count] = entry;
    if (!json) {
      reply.Out("%6d  %s\n", count, name.empty() ? "(unknown)" : name.c_str());
      continue;
    }
    const std::string artist = std::strcmp(found.kind, "album") == 0
                                   ? ",\"artist\":" + JsonString(found.artist.c_str())
                                   : "";
    reply.Out("{\"%s\":%s%s,\"songs\":%d}\n", found.kind, JsonString(found.name.c_str()).c_str(),
              artist.c_str(), count);
  }
  return kExitOk;
}

// No arguments but --marked or --all and --json. kExitOk, or kExitUsage with the message
// printed.
int ReadShownOnly(CommandContext& context, Shown* shown, bool* json) {
  Options options(context.args);
  *json = options.Flag("--json");
  if (int code = ReadShown(options, shown); code != kExitOk) return code;
  return ReadNothing(options);
}

template <Group (*key)(const TMVR_Song&)>
int PrepareGroups(CommandContext& context, CommandAction* action) {
  Shown shown = Shown::kUnmarked;
  bool json = false;
  if (int code = ReadShownOnly(context, &shown, &json); code != kExitOk) return code;
  *action = [shown, json](LibrarySession& session, Reply& reply) -> int {
    return CountGroups(session, key, shown, json, reply);
  };
  return kExitOk;
}

Group ArtistOf(const TMVR_Song& song) { return {"artist", song.Artist, ""}; }

Group AlbumOf(const TMVR_Song& song) { return {"album", song.Album, song.Artist}; }

Group GenreOf(const TMVR_Song& song) { return {"genre", GenreName(song.Genre), ""}; }

// The shown songs, their length, size and formats, and the library file; by default also how
// many marked songs it leaves out.
int ReportStats(MVRENG_CMervale& engine, Shown shown, bool json, Reply& reply) {
  int32_t songs = 0, marked = 0, hidden = 0;
  int64_t length = 0, bytes = 0;
  std::map<int, int> formats;
  VisitEach add([&](const TMVR_Song& song) {
    const bool isMarked = (song.Flags & kDeletedMark) != 0;
    if (!IsShown(shown, song)) {
      hidden += isMarked ? 1 : 0;
      return true;
    }
    songs++;
    length += song.Length;
    bytes += static_cast<uint32_t>(song.FileSize);
    formats[song.Format]++;
    marked += isMarked ? 1 : 0;
    return true;
  });
  SongQuery all;
  if (!VisitQuery(engine, all, Shown::kAll, add)) return NoSongTable(reply);
  platform::FileStatus file;
  platform::GetFileStatus(engine.path, &file);
  if (json) {
    std::string counts;
    int known = 0;
    for (const platform::AudioFormat& format : platform::AudioFormats()) {
      counts +=
          "\"" + std::string(format.name) + "\":" + std::to_string(formats[format.code]) + ",";
      known += formats[format.code];
    }
    reply.Out(
        "{\"songs\":%d,\"marked\":%d,\"hidden\":%d,\"length_ms\":%lld,\"bytes\":%lld,"
        "\"formats\":{%s\"other\":%d},\"library\":%s,\"library_bytes\":%lld}\n",
        songs, marked, hidden, static_cast<long long>(length), static_cast<long long>(bytes),
        counts.c_str(), songs - known, JsonString(DisplayPath(engine.path).c_str()).c_str(),
        static_cast<long long>(file.size));
    return kExitOk;
  }
  reply.Out("songs:        %d (%d marked as deleted)\n", songs, marked);
  if (shown == Shown::kUnmarked && hidden > 0) {
    reply.Out("not counted:  %d marked as deleted (--marked or --all shows them)\n", hidden);
  }
  reply.Out("total length: %s\nmusic files:  %.1f MB\n", FormatLength(length).c_str(),
            static_cast<double>(bytes) / 1e6);
  std::string counts;
  int known = 0;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    counts += std::string(format.name) + " " + std::to_string(formats[format.code]) + ", ";
    known += formats[format.code];
  }
  reply.Out("formats:      %sother %d\n", counts.c_str(), songs - known);
  reply.Out("library file: %s (%.1f MB)\n", DisplayPath(engine.path).c_str(),
            static_cast<double>(file.size) / 1e6);
  return kExitOk;
}

int PrepareStats(CommandContext& context, CommandAction* action) {
  Shown shown = Shown::kUnmarked;
  bool json = false;
  if (int code = ReadShownOnly(context, &shown, &json); code != kExitOk) return code;
  *action = [shown, json](LibrarySession& session, Reply& reply) -> int {
    return ReportStats(session.engine(), shown, json, reply);
  };
  return kExitOk;
}

int PrepareSave(CommandContext& context, CommandAction* action) {
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    if (!session.engine().WriteDB())
      return Refuse(reply, "saving the library failed (see wdb.log)");
    reply.Out("Saved %s\n", DisplayPath(session.engine().path).c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PreparePath(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  const bool json = options.Flag("--json");
  if (int code = ReadNothing(options); code != kExitOk) return code;
  *action = [json](LibrarySession& session, Reply& reply) -> int {
    const std::string path = DisplayPath(session.engine().path);
    reply.Out(json ? "{\"path\":%s}\n" : "%s\n",
              json ? JsonString(path.c_str()).c_str() : path.c_str());
    return kExitOk;
  };
  return kExitOk;
}

// The program's names of every format, joined by `separator`.
std::string FormatNames(const char* separator) {
  std::string names;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    if (!names.empty()) names += separator;
    names += format.name;
  }
  return names;
}

// The format named `name` ("mpeg" also names MPEG audio); null for an unknown name.
const platform::AudioFormat* NamedFormat(const std::string& name) {
  return platform::AudioFormatByName(name == "mpeg" ? "mp3" : name.c_str());
}

// "mp3,wav" to the format bits of the import flags; -1 for an unknown name.
int FormatBits(const std::string& list) {
  int bits = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const platform::AudioFormat* format = NamedFormat(name);
    if (format == nullptr) return -1;
    bits |= format->importBit;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return bits;
}

// "mp3=30" to the minimum-length bits of the import flags; -1 when it cannot be expressed.
int MinimumLengthBits(const std::string& setting) {
  size_t equals = setting.find('=');
  if (equals == std::string::npos) return -1;
  const platform::AudioFormat* format = NamedFormat(setting.substr(0, equals));
  const std::string seconds = setting.substr(equals + 1);
  int choice = seconds == "0"    ? 0
               : seconds == "15" ? 1
               : seconds == "30" ? 2
               : seconds == "60" ? 3
                                 : -1;
  if (choice < 0 || format == nullptr) return -1;
  return platform::MinimumLengthBits(*format, choice);
}

// A path the user gave, made absolute against the folder the program started in (the program
// works in the library's folder once the library is open).
std::string UserPath(const CommandContext& context, const std::string& path) {
  std::filesystem::path given(path);
  if (given.is_relative()) given = std::filesystem::path(context.startFolder) / given;
  return given.lexically_normal().string();
}

std::vector<std::string> UserPaths(const CommandContext& context,
                                   const std::vector<std::string>& paths) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) absolute.push_back(UserPath(context, path));
  return absolute;
}

// The folders of a favourites file, one a line ('#' starts a comment line), made absolute.
// False when the file cannot be read.
// Reads the favourites list `file`; false with the reason in `why` when it cannot be read (a
// FIFO, device or socket is refused at once, never waited on).
bool ReadFavorites(const CommandContext& context, const std::string& file,
                   std::vector<std::string>* folders, std::string* why) {
  FILE* list = platform::OpenFile(UserPath(context, file).c_str(), "r");
  if (list == nullptr) {
    const bool notAFile = errno == EINVAL || errno == ENXIO;
    *why = notAFile ? "not a regular file" : std::strerror(errno);
    return false;
  }
  char line[4096];
  while (std::fgets(line, sizeof(line), list) != nullptr) {
    std::string folder = line;
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    if (!folder.empty() && folder[0] != '#') folders->push_back(UserPath(context, folder));
  }
  (void)platform::CloseFile(list);  // read only: nothing to lose
  return true;
}

// Why the host folder `folder` cannot be imported ("no such folder", "not a folder"), or null.
const char* FolderProblem(const std::string& folder) {
  char path[260];
  platform::FileStatus status;
  if (!platform::LibraryPath(folder, path, sizeof(path))) return nullptr;  // told by the import
  if (!platform::GetFileStatus(path, &status)) return "no such folder";
  return status.isDirectory ? nullptr : "not a folder";
}

int RunImportRequest(LibrarySession& session, const ImportRequest& request, Reply& reply) {
  return ReportImport(RunImport(session.engine(), request), request.verbose, session.folder(),
                      reply);
}

int PrepareImport(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  ImportRequest request;
  request.kind = options.Flag("--no-recurse") ? ImportRequest::Kind::kSingleFolder
                                              : ImportRequest::Kind::kTree;
  std::string favorites, formats = FormatNames(",");
  bool fromFavorites = options.Value("--favorites", &favorites);
  request.verbose = options.Flag("--verbose");
  options.Value("--formats", &formats);
  request.skip = UserPaths(context, options.Values("--skip"));
  request.importFlags = FormatBits(formats);
  if (request.importFlags <= 0)
    return Fail("--formats takes a list of " + FormatNames(", "), kExitUsage);
  for (const std::string& setting : options.Values("--min-length")) {
    int bits = MinimumLengthBits(setting);
    if (bits < 0)
      return Fail("--min-length takes FORMAT=SECONDS with 0, 15, 30 or 60 seconds", kExitUsage);
    request.importFlags |= bits;
  }
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (fromFavorites) {
    request.kind = ImportRequest::Kind::kFavorites;
    std::string why;
    if (!ReadFavorites(context, favorites, &request.folders, &why)) {
      return Fail("cannot read " + favorites + ": " + why);
    }
  }
  for (const std::string& folder : rest) {
    request.folders.push_back(UserPath(context, folder));
    if (const char* why = FolderProblem(request.folders.back()); why != nullptr) {
      return Fail("cannot import " + folder + ": " + why);
    }
  }
  if (request.folders.empty()) request.folders.push_back(DefaultMusicFolder());
  request.progress = platform::IsTerminal(stderr);
  *action = [request](LibrarySession& session, Reply& reply) -> int {
    return RunImportRequest(session, request, reply);
  };
  context.runOnServer = [request](const LibrarySession& refused, int* code) {
    return ImportOnServer(refused, request, code);
  };
  return kExitOk;
}

int PrepareUpdate(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  UpdateRequest request;
  request.prune = options.Flag("--prune");
  request.verbose = options.Flag("--verbose");
  std::string formats = FormatNames(",");
  options.Value("--formats", &formats);
  request.importFlags = FormatBits(formats);
  if (request.importFlags <= 0)
    return Fail("--formats takes a list of " + FormatNames(", "), kExitUsage);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  for (const std::string& folder : rest) {
    request.folders.push_back(UserPath(context, folder));
    // A folder that is gone is checked for its songs; anything else must be a folder.
    const char* why = FolderProblem(request.folders.back());
    if (why != nullptr && std::strcmp(why, "no such folder") != 0) {
      return Fail("cannot update " + folder + ": " + why);
    }
  }
  request.progress = platform::IsTerminal(stderr);
  *action = [request](LibrarySession& session, Reply& reply) -> int {
    return RunUpdateRequest(session, request, reply);
  };
  context.runOnServer = [request](const LibrarySession& refused, int* code) {
    return UpdateOnServer(refused, request, code);
  };
  return kExitOk;
}

// The library file's header and table definitions, as the open database holds them.
// The header and table definitions as one JSON object (doc/json.md).
int DumpDatabaseJson(const CDBWexbridge& database, Reply& reply) {
  std::string out =
      "{\"file\":" + JsonString(DisplayPath(database.path).c_str()) +
      ",\"created_date\":" + std::to_string(database.header.creationDate) +
      ",\"created_time\":" + std::to_string(database.header.creationTime) + ",\"description\":" +
      JsonString(
          std::string(database.header.description,
                      strnlen(database.header.description, sizeof(database.header.description)))
              .c_str()) +
      ",\"tables\":[";
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    if (t > 0) out += ",";
    out += "{\"name\":" + JsonString(table.name) +
           ",\"records\":" + std::to_string(table.recordCount) +
           ",\"record_size\":" + std::to_string(table.recordSize) +
           ",\"data_offset\":" + std::to_string(table.dataOffset) +
           ",\"next_id\":" + std::to_string(table.nextID) +
           ",\"margin\":" + std::to_string(table.margin) + ",\"fields\":[";
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      if (f > 0) out += ",";
      out += "{\"name\":" + JsonString(field.name) + ",\"type\":" + std::to_string(field.type) +
             ",\"width\":" + std::to_string(field.width) +
             ",\"offset\":" + std::to_string(field.offset) +
             ",\"indexed\":" + (indexed ? "true" : "false") + "}";
    }
    out += "]}";
  }
  out += "]}\n";
  reply.Out("%s", out.c_str());
  return kExitOk;
}

int DumpDatabase(const CDBWexbridge& database, Reply& reply) {
  reply.Out("file:        %s\ncreated:     %08d %04d\ndescription: %.28s\ntables:      %d\n",
            DisplayPath(database.path).c_str(), database.header.creationDate,
            database.header.creationTime, database.header.description, database.tables.count);
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    reply.Out("\n%s: %d records of %d bytes at 0x%08x, next id %d, margin %d\n", table.name,
              table.recordCount, table.recordSize, static_cast<unsigned>(table.dataOffset),
              table.nextID, table.margin);
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      reply.Out("  %-14s type %d  width %4d  offset %4d%s\n", field.name, field.type, field.width,
                field.offset, indexed ? "  indexed" : "");
    }
  }
  return kExitOk;
}

int PrepareDump(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  const bool json = options.Flag("--json");
  if (int code = ReadNothing(options); code != kExitOk) return code;
  *action = [json](LibrarySession& session, Reply& reply) -> int {
    const CDBWexbridge& database = *session.engine().database;
    return json ? DumpDatabaseJson(database, reply) : DumpDatabase(database, reply);
  };
  return kExitOk;
}

int PrepareDemo(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1) return Fail("expected one folder", kExitUsage);
  const std::string folder = rest[0];
  *action = [folder](LibrarySession&, Reply& reply) -> int {
    int written = WriteDemoMusic(folder);
    if (written == 0) return Refuse(reply, "cannot write demo songs into " + folder);
    reply.Out("Wrote %d demo songs into %s\n", written, folder.c_str());
    return kExitOk;
  };
  return kExitOk;
}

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
  if (!session.Close(&error)) return Refuse(reply, error);
  return result;
}

int PrepareHelp(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  const bool man = options.Flag("--man");
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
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
    text = CommandHelp(*command);
  }
  *action = [text](LibrarySession&, Reply& reply) -> int {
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
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1 || (rest[0] != "bash" && rest[0] != "zsh")) {
    return Fail("expected bash or zsh", kExitUsage);
  }
  const std::string script = rest[0] == "bash" ? BashCompletion() : ZshCompletion();
  *action = [script](LibrarySession&, Reply& reply) -> int {
    reply.Out("%s", script.c_str());
    return kExitOk;
  };
  return kExitOk;
}

const std::string kImportHelp =
    "Imports every folder tree given (default: your music folder). --formats takes any of " +
    FormatNames(",") +
    " (default: all). The files refused are named with the reason (the first ten; "
    "--verbose names them all, and what was passed over: no music file, unreadable, a link back "
    "into the walk), and the files of formats left out are counted. Ctrl-C stops the import "
    "and keeps what it stored.";

const CommandOption kJsonOption = {"--json", nullptr, "one JSON object a line (doc/json.md)"};
const std::vector<CommandOption> kListOptions = {
    kJsonOption,
    {"--format", "TEMPLATE", "a line per song from a template of {field} placeholders"},
    {"--sort", "FIELD[,FIELD...]", "the order; '-' before a field sorts it descending"},
    {"--marked", nullptr, "only the songs marked as deleted"},
    {"--all", nullptr, "the marked songs too"}};
const std::vector<CommandOption> kShownOptions = {
    kJsonOption,
    {"--marked", nullptr, "only the songs marked as deleted"},
    {"--all", nullptr, "the marked songs too"}};

const std::vector<Command> kCommands = {
    {"import",
     "import music folders into the library",
     "[PATH ...]",
     kImportHelp.c_str(),
     {{"--no-recurse", nullptr, "only the folders themselves, not their subfolders"},
      {"--favorites", "FILE", "import the folders listed in FILE, one a line"},
      {"--skip", "DIR", "leave DIR out (may be given again)"},
      {"--formats", "LIST", "the formats to import, separated by commas"},
      {"--min-length", "FORMAT=SECONDS", "refuse shorter files; SECONDS is 0, 15, 30 or 60"},
      {"--verbose", nullptr, "name every file refused or passed over"}},
     PrepareImport,
     true,
     Forwarding::kRun},
    {"update",
     "follow changes of the music files on disk",
     "[PATH ...]",
     "Reads again the songs under each folder given whose files changed size or date, marks as "
     "deleted the songs whose files are gone, and imports the new files. Without a folder every "
     "song of the library is checked and new files are looked for in the folders that hold its "
     "songs. Music files are only read.",
     {{"--prune", nullptr, "remove the songs whose files are gone instead of marking them"},
      {"--formats", "LIST", "the formats of new files to import, separated by commas"},
      {"--verbose", nullptr, "name every song changed, gone and added"}},
     PrepareUpdate,
     true,
     Forwarding::kRun},
    {"ls", "list songs matching a query", "[QUERY ...]",
     "QUERY words are terms such as artist:beatles (contains), title=yesterday (is), "
     "'genre!=rock', 'year>=1990', 'plays>0' (quote the terms with < > ! for the shell); bare "
     "words search every text of a song. A query naming an artist or an album lists in track "
     "order, any other by id. 'mervale fields' lists the fields.",
     kListOptions, PrepareList},
    {"count", "count songs matching a query", "[QUERY ...]",
     "Counts the songs 'mervale ls' lists for the same query.", kShownOptions, PrepareCount},
    {"top", "the most played songs", "[N]",
     "The N (default 20) most played songs, most plays first; songs never played are left out.",
     kListOptions, PrepareTop},
    {"show", "every detail of one song", "ID", "", {kJsonOption}, PrepareShow},
    {"played", "count a play of a song", "ID", "", {}, PreparePlayed},
    {"rm",
     "mark a song as deleted; again: remove it",
     "ID",
     "The first rm marks the song (hidden from listings from then on); a second one removes it "
     "from the library.",
     {{"--trash", nullptr, "with the removal, send the song's file to the trash"}},
     PrepareRemove},
    {"restore", "clear a song's deleted mark", "ID", "", {}, PrepareRestore},
    {"artists", "artists with their song counts", "", "", kShownOptions, PrepareGroups<ArtistOf>},
    {"albums", "albums with their song counts", "", "", kShownOptions, PrepareGroups<AlbumOf>},
    {"genres", "genres with their song counts", "", "", kShownOptions, PrepareGroups<GenreOf>},
    {"stats", "songs, length, formats and the library file", "", "", kShownOptions, PrepareStats},
    {"save", "save the library now", "", "", {}, PrepareSave},
    {"path", "the library file", "", "", {kJsonOption}, PreparePath},
    {"dump", "the library file's header and table definitions", "", "", {kJsonOption}, PrepareDump},
    {"serve",
     "serve the library as a web page on this machine",
     "",
     kServeDescription,
     {{"--port", "N", "listen on port N (default 8642; 0 takes a free one)"},
      {"--open", nullptr, "open the page in your browser (xdg-open)"}},
     PrepareServe,
     true,
     Forwarding::kRefused},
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

}  // namespace

const std::vector<Command>& AllCommands() { return kCommands; }

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.push_back(command.name);
  return names;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int RunCommand(const Command& command, CommandContext& context) {
  Options options(context.args);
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
