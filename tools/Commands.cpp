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
#include "platform/Process.h"

#include "tools/DemoMusic.h"
#include "tools/ImportRun.h"
#include "tools/LibrarySession.h"
#include "tools/QueryTerms.h"
#include "tools/Reply.h"
#include "tools/Serve.h"
#include "tools/ServeForward.h"
#include "tools/SongOutput.h"
#include "tools/SongSearch.h"

namespace {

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

  // Every value of "--name VALUE" and "--name=VALUE", in order.
  std::vector<std::string> Values(const std::string& name) {
    std::vector<std::string> values;
    for (size_t i = 0; i < args_.size();) {
      if (args_[i] == name && i + 1 < args_.size()) {
        values.push_back(args_[i + 1]);
        args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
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

  // The arguments left; false (with a message) when an unknown option is among them.
  bool Rest(std::vector<std::string>* rest) {
    for (const std::string& arg : args_) {
      if (arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || !std::isdigit(arg[1]))) {
        std::fprintf(stderr, "mervale: unknown option '%s'\n", arg.c_str());
        return false;
      }
    }
    *rest = args_;
    return true;
  }

 private:
  std::vector<std::string>& args_;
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
int ReadNothing(CommandContext& context) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  return rest.empty() ? kExitOk : Fail("expected no arguments", kExitUsage);
}

bool ReadOutputOptions(Options& options, SongOutputOptions* output) {
  std::string format;
  if (options.Flag("--json")) output->layout = SongLayout::kJson;
  if (options.Value("--format", &format)) {
    output->layout = SongLayout::kTemplate;
    output->format = format;
  }
  return true;
}

// The query made of the arguments left. kExitOk, or kExitUsage with the message printed.
int ReadQuery(Options& options, SongQuery* query) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  std::string error;
  if (!query->Parse(rest, &error)) return Fail(error, kExitUsage);
  return kExitOk;
}

int PrepareList(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongOutputOptions output;
  ReadOutputOptions(options, &output);
  auto query = std::make_shared<SongQuery>();
  if (int code = ReadQuery(options, query.get()); code != kExitOk) return code;
  *action = [output, query](LibrarySession& session, Reply& reply) -> int {
    auto listing = std::make_unique<SongListing>(output);
    VisitEach add([&listing](const TMVR_Song& song) {
      listing->Add(song);
      return true;
    });
    if (!VisitQuery(session.engine(), *query, add)) return NoSongTable(reply);
    reply.Listing(std::move(listing));
    return kExitOk;
  };
  return kExitOk;
}

// The songs a query selects: a free text alone is counted as the application counts it (over
// six fields), terms by the engine's count, both by the songs they find together.
int CountQuery(MVRENG_CMervale& engine, SongQuery& query, Reply& reply) {
  int32_t count = 0;
  if (!query.text.empty() && query.terms.count == 0) {
    VXList<WDB_Query*> marker;
    std::unique_ptr<WDB_Query> term(WDB_Query::Text("", opContains, query.text.c_str()));
    if (!term || !marker.Add(term.get())) return Refuse(reply, "out of memory");
    count = engine.GetSongCount(marker);
  } else if (query.text.empty()) {
    count = engine.GetSongCount(query.terms);
  } else {
    VisitEach tally([&count](const TMVR_Song&) {
      count++;
      return true;
    });
    if (!VisitQuery(engine, query, tally)) count = 0;
  }
  reply.Out("%d\n", count);
  return kExitOk;
}

int PrepareCount(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  auto query = std::make_shared<SongQuery>();
  if (int code = ReadQuery(options, query.get()); code != kExitOk) return code;
  *action = [query](LibrarySession& session, Reply& reply) -> int {
    return CountQuery(session.engine(), *query, reply);
  };
  return kExitOk;
}

int PrepareTop(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongOutputOptions output;
  output.showPlays = true;
  ReadOutputOptions(options, &output);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  int32_t limit = 20;
  if (rest.size() > 1 || (rest.size() == 1 && !ParseId(rest[0], &limit))) {
    return Fail("expected at most one number", kExitUsage);
  }
  *action = [output, limit](LibrarySession& session, Reply& reply) -> int {
    SongList songs(session.engine(), session.engine().FindSongsByFaves(limit));
    if (songs.get() == nullptr) {
      reply.Out("The library holds no songs yet.\n");
      return kExitOk;
    }
    auto listing = std::make_unique<SongListing>(output);
    for (int32_t i = 0; i < songs.get()->count; i++) listing->Add(songs.get()->items[i]);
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
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    TMVR_Song song;
    if (int code = TakeSong(session, named, &song, reply); code != kExitOk) return code;
    reply.Out("%s", SongDetails(song).c_str());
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
    reply.Out("%s: %d plays\n", song.Title, song.Plays);
    return kExitOk;
  };
  return kExitOk;
}

// Marks song `named`, or removes it when it is marked (its file to the trash with `trash`).
int RemoveSong(LibrarySession& session, const SongArgument& named, bool trash, Reply& reply) {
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
        "Marked song %d as deleted (%s). Run 'mervale rm %d' again to remove it, or "
        "'mervale restore %d' to keep it.\n",
        id, song.Title, id, id);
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
  *action = [named, trash](LibrarySession& session, Reply& reply) -> int {
    return RemoveSong(session, named, trash, reply);
  };
  return kExitOk;
}

int PrepareRestore(CommandContext& context, CommandAction* action) {
  Options options(context.args);
  SongArgument named;
  if (int code = ReadSong(options, &named); code != kExitOk) return code;
  *action = [named](LibrarySession& session, Reply& reply) -> int {
    if (!session.engine().UndeleteSong(named.id)) {
      return Refuse(reply, "no song with id " + named.text);
    }
    reply.Out("Song %d is no longer marked as deleted.\n", named.id);
    return kExitOk;
  };
  return kExitOk;
}

// Distinct values of one song text (artist, album or genre) with their song counts.
int CountGroups(LibrarySession& session, std::string (*key)(const TMVR_Song&), Reply& reply) {
  std::map<std::string, int> counts;
  VisitEach group([&counts, key](const TMVR_Song& song) {
    counts[key(song)]++;
    return true;
  });
  VXList<WDB_Query*> all;
  if (!session.engine().VisitSongsBySQL(all, group)) return NoSongTable(reply);
  for (const auto& [name, count] : counts) {
    reply.Out("%6d  %s\n", count, name.empty() ? "(unknown)" : name.c_str());
  }
  return kExitOk;
}

template <std::string (*key)(const TMVR_Song&)>
int PrepareGroups(CommandContext& context, CommandAction* action) {
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    return CountGroups(session, key, reply);
  };
  return kExitOk;
}

std::string ArtistOf(const TMVR_Song& song) { return song.Artist; }

std::string AlbumOf(const TMVR_Song& song) {
  std::string album = song.Album;
  return album.empty() ? album : album + " (" + song.Artist + ")";
}

std::string GenreOf(const TMVR_Song& song) { return GenreName(song.Genre); }

// Songs, their length, size and formats, and the library file.
int ReportStats(MVRENG_CMervale& engine, Reply& reply) {
  int32_t songs = 0;
  int64_t length = 0, bytes = 0;
  int marked = 0;
  std::map<int, int> formats;
  VisitEach add([&](const TMVR_Song& song) {
    songs++;
    length += song.Length;
    bytes += static_cast<uint32_t>(song.FileSize);
    formats[song.Format]++;
    if ((song.Flags & kDeletedMark) != 0) marked++;
    return true;
  });
  VXList<WDB_Query*> all;
  if (!engine.VisitSongsBySQL(all, add)) return NoSongTable(reply);
  platform::FileStatus file;
  platform::GetFileStatus(engine.path, &file);
  reply.Out("songs:        %d (%d marked as deleted)\n", songs, marked);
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
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    return ReportStats(session.engine(), reply);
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
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    reply.Out("%s\n", DisplayPath(session.engine().path).c_str());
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

int RunImportRequest(LibrarySession& session, const ImportRequest& request, Reply& reply) {
  ImportSummary summary = RunImport(session.engine(), request);
  for (const std::string& folder : summary.unusable) {
    reply.Error("passed over " + folder + " (its path cannot be stored)");
  }
  if (request.verbose) {
    for (const std::string& path : summary.passedOver) {
      reply.Error("passed over " + DisplayPath(path.c_str()));
    }
  }
  reply.Out(
      "%s%d songs added, %d already known, %d refused, %zu passed over, %d folders, in "
      "%.1f s.\n",
      summary.stopped ? "Stopped. " : "", summary.added, summary.known, summary.refused,
      summary.passedOver.size(), summary.folders, summary.seconds);
  // An addition is in the library file once AddSong has taken it (the engine keeps it in the
  // file's margin), so the songs added are the songs stored.
  if (summary.notStored > 0) {
    reply.Error(std::to_string(summary.notStored) + " songs found could not be stored, " +
                std::to_string(summary.added) + " were" + WriteFailureCause() +
                " (see wdb.log and the log in " + session.folder() + ")");
    return kExitFailure;
  }
  return summary.stopped ? kExitInterrupted : kExitOk;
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
  for (const std::string& folder : rest) request.folders.push_back(UserPath(context, folder));
  if (request.folders.empty()) request.folders.push_back(DefaultMusicFolder());
  request.progress = platform::IsTerminal(stderr);
  *action = [request](LibrarySession& session, Reply& reply) -> int {
    return RunImportRequest(session, request, reply);
  };
  return kExitOk;
}

// The library file's header and table definitions, as the open database holds them.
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
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    return DumpDatabase(*session.engine().database, reply);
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

// Runs `action`, over the library opened for it when the command uses one, and closes the library
// again. Answers the exit code; messages go into `reply`. While a server holds the library, the
// command's arguments as `given` are run by the server instead, and its output printed at once.
int RunWithLibrary(const Command& command, const CommandAction& action,
                   const CommandContext& context, const std::vector<std::string>& given,
                   Reply& reply) {
  LibrarySession session;
  if (!command.usesLibrary) return action(session, reply);
  std::string error;
  if (!session.Open(context.libraryFolder, &error)) {
    int code = kExitOk;
    if (session.heldElsewhere() && command.forwardable &&
        ForwardToServer(session.folder(), session.holder(), command.name, given,
                        context.startFolder, &code)) {
      return code;
    }
    return Refuse(reply, error, session.heldElsewhere() ? kExitBusy : kExitFailure);
  }
  int result = action(session, reply);
  if (!session.Close(&error)) return Refuse(reply, error);
  return result;
}

const std::string kImportHelp =
    "usage: mervale import [PATH ...] [--no-recurse] [--favorites FILE] [--skip DIR]...\n"
    "                      [--formats LIST] [--min-length FORMAT=SECONDS]... [--verbose]\n"
    "Imports every folder tree given (default: your music folder). --no-recurse imports\n"
    "only the folders themselves; --favorites reads a list of folders, one a line. LIST names\n"
    "the formats to import, separated by commas (default: all of " +
    FormatNames(",") +
    ").\nSECONDS is 0, 15, 30 or 60. --verbose names what was passed over (no music file,\n"
    "unreadable, a link back into the walk). Ctrl-C stops the import and keeps what it stored.";

const std::vector<Command> kCommands = {
    {"import", "import music folders into the library", kImportHelp.c_str(), PrepareImport, true,
     false},
    {"ls", "list songs matching a query",
     "usage: mervale ls [QUERY ...] [--json | --format TEMPLATE]\n"
     "QUERY words are terms such as artist:beatles (contains), title=yesterday (is),\n"
     "genre!=rock, year>=1990, plays>0; bare words search every text of a song.",
     PrepareList},
    {"count", "count songs matching a query", "usage: mervale count [QUERY ...]", PrepareCount},
    {"top", "the most played songs", "usage: mervale top [N] [--json | --format TEMPLATE]",
     PrepareTop},
    {"show", "every detail of one song", "usage: mervale show ID", PrepareShow},
    {"played", "count a play of a song", "usage: mervale played ID", PreparePlayed},
    {"rm", "mark a song as deleted; again: remove it",
     "usage: mervale rm ID [--trash]\nThe first rm marks the song; a second one removes it from "
     "the library\n(with --trash, its file goes to the trash).",
     PrepareRemove},
    {"restore", "clear a song's deleted mark", "usage: mervale restore ID", PrepareRestore},
    {"artists", "artists with their song counts", "usage: mervale artists",
     PrepareGroups<ArtistOf>},
    {"albums", "albums with their song counts", "usage: mervale albums", PrepareGroups<AlbumOf>},
    {"genres", "genres with their song counts", "usage: mervale genres", PrepareGroups<GenreOf>},
    {"stats", "songs, length, formats and the library file", "usage: mervale stats", PrepareStats},
    {"save", "save the library now", "usage: mervale save", PrepareSave},
    {"path", "the library file", "usage: mervale path", PreparePath},
    {"dump", "the library file's header and table definitions", "usage: mervale dump", PrepareDump,
     true, false},
    {"serve", "serve the library as a web page on this machine", kServeHelp, PrepareServe, true,
     false},
    {"demo", "write generated, tagged demo songs into a folder",
     "usage: mervale demo DIR\nWrites a small Artist/Album tree of generated MP3 files (silence, "
     "with tags) for\ntrying the import without music of your own.",
     PrepareDemo, false},
};

}  // namespace

const std::vector<Command>& AllCommands() { return kCommands; }

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int RunCommand(const Command& command, CommandContext& context) {
  Options options(context.args);
  if (options.Flag("--help") || options.Flag("-h")) {
    std::printf("%s\n", command.usage);
    return kExitOk;
  }
  const std::vector<std::string> given = context.args;  // the reading takes them apart
  CommandAction action;
  if (int code = command.prepare(context, &action); code != kExitOk) return code;
  Reply reply;
  int result = RunWithLibrary(command, action, context, given, reply);
  if (!reply.Print(stdout, stderr)) return Fail("the output could not be written");
  return result;
}
