// The commands that sum the library up: artists, albums, genres and stats.

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/FileSystem.h"

#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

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

}  // namespace

std::vector<Command> CatalogueCommands() {
  return {
      {"artists", "artists with their song counts", "", "", ShownOptions(),
       PrepareGroups<ArtistOf>},
      {"albums", "albums with their song counts", "", "", ShownOptions(), PrepareGroups<AlbumOf>},
      {"genres", "genres with their song counts", "", "", ShownOptions(), PrepareGroups<GenreOf>},
      {"stats", "songs, length, formats and the library file", "", "", ShownOptions(),
       PrepareStats},
  };
}
