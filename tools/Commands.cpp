// The commands of the mervale application.

#include "tools/Commands.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include "tools/DemoMusic.h"
#include "tools/ImportRun.h"
#include "tools/LibrarySession.h"
#include "tools/QueryTerms.h"
#include "tools/SongOutput.h"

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

int Fail(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "mervale: %s\n", message.c_str());
  return code;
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

bool ParseId(const std::string& text, int32_t* id) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

// The one song id argument of show, played, rm and restore.
bool TakeId(const std::vector<std::string>& rest, int32_t* id) {
  if (rest.size() != 1 || !ParseId(rest[0], id)) {
    std::fprintf(stderr, "mervale: expected one song id\n");
    return false;
  }
  return true;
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

// A free text searched as the application does: a query of one term with no field name.
VXList<TMVR_Song>* FindByText(MVRENG_CMervale& engine, const std::string& text) {
  VXList<WDB_Query*> marker;
  std::unique_ptr<WDB_Query> term(WDB_Query::Text("", opContains, text.c_str()));
  if (!term || !marker.Add(term.get())) return nullptr;
  return engine.FindSongsBySQL(marker);
}

// The songs of a command-line query: field terms, free text, or both (songs found by both).
VXList<TMVR_Song>* FindSongs(MVRENG_CMervale& engine, SongQuery& query) {
  if (query.text.empty()) return engine.FindSongsBySQL(query.terms);
  if (query.terms.count == 0) return FindByText(engine, query.text);
  SongList byText(engine, FindByText(engine, query.text));
  VXList<TMVR_Song>* byTerms = engine.FindSongsBySQL(query.terms);
  if (byText.get() == nullptr || byTerms == nullptr) return byTerms;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < byText.get()->count; i++) ids.push_back(byText.get()->items[i].SongID);
  std::sort(ids.begin(), ids.end());
  auto* both = new VXList<TMVR_Song>();
  for (int32_t i = 0; i < byTerms->count; i++) {
    if (std::binary_search(ids.begin(), ids.end(), byTerms->items[i].SongID)) {
      both->Add(byTerms->items[i]);
    }
  }
  engine.DeallocSongList(byTerms, true);
  return both;
}

int ListCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  SongOutputOptions output;
  ReadOutputOptions(options, &output);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  SongQuery query;
  std::string error;
  if (!query.Parse(rest, &error)) return Fail(error, kExitUsage);
  SongList songs(session.engine(), FindSongs(session.engine(), query));
  if (songs.get() == nullptr) return Fail("the library has no song table");
  PrintSongs(*songs.get(), output, stdout);
  return kExitOk;
}

int CountCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  SongQuery query;
  std::string error;
  if (!query.Parse(rest, &error)) return Fail(error, kExitUsage);
  MVRENG_CMervale& engine = session.engine();
  int32_t count = 0;
  if (!query.text.empty() && query.terms.count == 0) {
    VXList<WDB_Query*> marker;
    std::unique_ptr<WDB_Query> term(WDB_Query::Text("", opContains, query.text.c_str()));
    if (!term || !marker.Add(term.get())) return Fail("out of memory");
    count = engine.GetSongCount(marker);
  } else if (query.text.empty()) {
    count = engine.GetSongCount(query.terms);
  } else {
    SongList songs(engine, FindSongs(engine, query));
    count = songs.get() == nullptr ? 0 : songs.get()->count;
  }
  std::printf("%d\n", count);
  return kExitOk;
}

int TopCommand(CommandContext& context, LibrarySession& session) {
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
  SongList songs(session.engine(), session.engine().FindSongsByFaves(limit));
  if (songs.get() == nullptr) {
    std::printf("The library holds no songs yet.\n");
    return kExitOk;
  }
  PrintSongs(*songs.get(), output, stdout);
  return kExitOk;
}

// The stored song named by the command's one id argument. kExitOk when found; otherwise the
// exit code, with the message printed.
int TakeSong(Options& options, LibrarySession& session, TMVR_Song* song) {
  std::vector<std::string> rest;
  int32_t id = 0;
  if (!options.Rest(&rest) || !TakeId(rest, &id)) return kExitUsage;
  if (!session.engine().GetSong(id, *song, false)) return Fail("no song with id " + rest[0]);
  return kExitOk;
}

int ShowCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  TMVR_Song song;
  if (int code = TakeSong(options, session, &song); code != kExitOk) return code;
  PrintSongDetails(song, stdout);
  return kExitOk;
}

int PlayedCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  TMVR_Song song;
  if (int code = TakeSong(options, session, &song); code != kExitOk) return code;
  song.Plays++;
  song.PlayDate = CurrentUnixTime();
  if (!session.engine().UpdateSong(song)) return Fail("could not store the play");
  std::printf("%s: %d plays\n", song.Title, song.Plays);
  return kExitOk;
}

int RemoveCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  bool trash = options.Flag("--trash");
  TMVR_Song song;
  if (int code = TakeSong(options, session, &song); code != kExitOk) return code;
  MVRENG_CMervale& engine = session.engine();
  const int32_t id = song.SongID;
  bool marked = (song.Flags & kDeletedMark) != 0;
  std::string path = DisplayPath(song.FilePath);
  if (!engine.DeleteSong(id, trash)) return Fail("could not delete song " + std::to_string(id));
  if (!marked) {
    std::printf(
        "Marked song %d as deleted (%s). Run 'mervale rm %d' again to remove it, or "
        "'mervale restore %d' to keep it.\n",
        id, song.Title, id, id);
  } else if (trash) {
    bool gone = !platform::FileExists(song.FilePath);
    std::printf("Removed song %d from the library; %s %s.\n", id, path.c_str(),
                gone ? "is in the trash" : "could not be moved to the trash and stays");
  } else {
    std::printf("Removed song %d from the library; its file stays at %s.\n", id, path.c_str());
  }
  return kExitOk;
}

int RestoreCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  int32_t id = 0;
  if (!options.Rest(&rest) || !TakeId(rest, &id)) return kExitUsage;
  if (!session.engine().UndeleteSong(id)) return Fail("no song with id " + rest[0]);
  std::printf("Song %d is no longer marked as deleted.\n", id);
  return kExitOk;
}

// Distinct values of one song text (artist, album or genre) with their song counts.
int GroupCommand(CommandContext& context, LibrarySession& session,
                 std::string (*key)(const TMVR_Song&)) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  VXList<WDB_Query*> all;
  SongList songs(session.engine(), session.engine().FindSongsBySQL(all));
  if (songs.get() == nullptr) return Fail("the library has no song table");
  std::map<std::string, int> counts;
  for (int32_t i = 0; i < songs.get()->count; i++) counts[key(songs.get()->items[i])]++;
  for (const auto& [name, count] : counts) {
    std::printf("%6d  %s\n", count, name.empty() ? "(unknown)" : name.c_str());
  }
  return kExitOk;
}

int ArtistsCommand(CommandContext& context, LibrarySession& session) {
  return GroupCommand(context, session,
                      [](const TMVR_Song& song) { return std::string(song.Artist); });
}

int AlbumsCommand(CommandContext& context, LibrarySession& session) {
  return GroupCommand(context, session, [](const TMVR_Song& song) {
    std::string album = song.Album;
    return album.empty() ? album : album + " (" + song.Artist + ")";
  });
}

int GenresCommand(CommandContext& context, LibrarySession& session) {
  return GroupCommand(context, session,
                      [](const TMVR_Song& song) { return std::string(GenreName(song.Genre)); });
}

int StatsCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  MVRENG_CMervale& engine = session.engine();
  VXList<WDB_Query*> all;
  SongList songs(engine, engine.FindSongsBySQL(all));
  if (songs.get() == nullptr) return Fail("the library has no song table");
  int64_t length = 0, bytes = 0;
  int marked = 0;
  std::map<int, int> formats;
  for (int32_t i = 0; i < songs.get()->count; i++) {
    const TMVR_Song& song = songs.get()->items[i];
    length += song.Length;
    bytes += static_cast<uint32_t>(song.FileSize);
    formats[song.Format]++;
    if ((song.Flags & kDeletedMark) != 0) marked++;
  }
  platform::FileStatus file;
  platform::GetFileStatus(engine.path, &file);
  std::printf("songs:        %d (%d marked as deleted)\n", songs.get()->count, marked);
  std::printf("total length: %s\nmusic files:  %.1f MB\n", FormatLength(length).c_str(),
              static_cast<double>(bytes) / 1e6);
  std::string counts;
  int known = 0;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    counts += std::string(format.name) + " " + std::to_string(formats[format.code]) + ", ";
    known += formats[format.code];
  }
  std::printf("formats:      %sother %d\n", counts.c_str(), songs.get()->count - known);
  std::printf("library file: %s (%.1f MB)\n", DisplayPath(engine.path).c_str(),
              static_cast<double>(file.size) / 1e6);
  return kExitOk;
}

int SaveCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (!session.engine().WriteDB()) return Fail("saving the library failed (see wdb.log)");
  std::printf("Saved %s\n", DisplayPath(session.engine().path).c_str());
  return kExitOk;
}

int PathCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  std::printf("%s\n", DisplayPath(session.engine().path).c_str());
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

int ImportCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  ImportRequest request;
  request.kind = options.Flag("--no-recurse") ? ImportRequest::Kind::kSingleFolder
                                              : ImportRequest::Kind::kTree;
  std::string favorites, formats = FormatNames(",");
  bool fromFavorites = options.Value("--favorites", &favorites);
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
    FILE* list = std::fopen(UserPath(context, favorites).c_str(), "r");
    if (list == nullptr) return Fail("cannot read " + favorites);
    char line[4096];
    while (std::fgets(line, sizeof(line), list) != nullptr) {
      std::string folder = line;
      while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
      if (!folder.empty() && folder[0] != '#') request.folders.push_back(UserPath(context, folder));
    }
    std::fclose(list);
  }
  for (const std::string& folder : rest) request.folders.push_back(UserPath(context, folder));
  if (request.folders.empty()) request.folders.push_back(DefaultMusicFolder());
  request.progress = platform::IsTerminal(stderr);

  ImportSummary summary = RunImport(session.engine(), request);
  for (const std::string& folder : summary.unusable) {
    std::fprintf(stderr, "mervale: passed over %s (its path cannot be stored)\n", folder.c_str());
  }
  std::printf("%s%d songs added, %d already known, %d refused, %d folders, in %.1f s.\n",
              summary.stopped ? "Stopped. " : "", summary.added, summary.known, summary.refused,
              summary.folders, summary.seconds);
  return summary.stopped ? kExitInterrupted : kExitOk;
}

// The library file's header and table definitions, as the open database holds them.
int DumpCommand(CommandContext& context, LibrarySession& session) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  const CDBWexbridge& database = *session.engine().database;
  std::printf("file:        %s\ncreated:     %08d %04d\ndescription: %.28s\ntables:      %d\n",
              DisplayPath(database.path).c_str(), database.header.creationDate,
              database.header.creationTime, database.header.description, database.tables.count);
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    std::printf("\n%s: %d records of %d bytes at 0x%08x, next id %d, margin %d\n", table.name,
                table.recordCount, table.recordSize, static_cast<unsigned>(table.dataOffset),
                table.nextID, table.margin);
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      std::printf("  %-14s type %d  width %4d  offset %4d%s\n", field.name, field.type, field.width,
                  field.offset, indexed ? "  indexed" : "");
    }
  }
  return kExitOk;
}

int DemoCommand(CommandContext& context, LibrarySession&) {
  Options options(context.args);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1) return Fail("expected one folder", kExitUsage);
  int written = WriteDemoMusic(rest[0]);
  if (written == 0) return Fail("cannot write demo songs into " + rest[0]);
  std::printf("Wrote %d demo songs into %s\n", written, rest[0].c_str());
  return kExitOk;
}

const std::string kImportHelp =
    "usage: mervale import [PATH ...] [--no-recurse] [--favorites FILE] [--skip DIR]...\n"
    "                      [--formats LIST] [--min-length FORMAT=SECONDS]...\n"
    "Imports every folder tree given (default: your music folder). --no-recurse imports\n"
    "only the folders themselves; --favorites reads a list of folders, one a line. LIST names\n"
    "the formats to import, separated by commas (default: all of " +
    FormatNames(",") +
    ").\nSECONDS is 0, 15, 30 or 60. Ctrl-C stops the import and keeps what it stored.";

const std::vector<Command> kCommands = {
    {"import", "import music folders into the library", kImportHelp.c_str(), ImportCommand},
    {"ls", "list songs matching a query",
     "usage: mervale ls [QUERY ...] [--json | --format TEMPLATE]\n"
     "QUERY words are terms such as artist:beatles (contains), title=yesterday (is),\n"
     "genre!=rock, year>=1990, plays>0; bare words search every text of a song.",
     ListCommand},
    {"count", "count songs matching a query", "usage: mervale count [QUERY ...]", CountCommand},
    {"top", "the most played songs", "usage: mervale top [N] [--json | --format TEMPLATE]",
     TopCommand},
    {"show", "every detail of one song", "usage: mervale show ID", ShowCommand},
    {"played", "count a play of a song", "usage: mervale played ID", PlayedCommand},
    {"rm", "mark a song as deleted; again: remove it",
     "usage: mervale rm ID [--trash]\nThe first rm marks the song; a second one removes it from "
     "the library\n(with --trash, its file goes to the trash).",
     RemoveCommand},
    {"restore", "clear a song's deleted mark", "usage: mervale restore ID", RestoreCommand},
    {"artists", "artists with their song counts", "usage: mervale artists", ArtistsCommand},
    {"albums", "albums with their song counts", "usage: mervale albums", AlbumsCommand},
    {"genres", "genres with their song counts", "usage: mervale genres", GenresCommand},
    {"stats", "songs, length, formats and the library file", "usage: mervale stats", StatsCommand},
    {"save", "save the library now", "usage: mervale save", SaveCommand},
    {"path", "the library file", "usage: mervale path", PathCommand},
    {"dump", "the library file's header and table definitions", "usage: mervale dump", DumpCommand},
    {"demo", "write generated, tagged demo songs into a folder",
     "usage: mervale demo DIR\nWrites a small Artist/Album tree of generated MP3 files (silence, "
     "with tags) for\ntrying the import without music of your own.",
     DemoCommand, false},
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
  LibrarySession session;
  if (!command.usesLibrary) return command.run(context, session);
  std::string error;
  if (!session.Open(context.libraryFolder, &error)) {
    return Fail(error, session.heldElsewhere() ? kExitBusy : kExitFailure);
  }
  int result = command.run(context, session);
  if (!session.Close(&error)) return Fail(error);
  return result;
}
