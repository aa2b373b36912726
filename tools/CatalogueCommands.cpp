// The commands that sum the library up: artists, albums, genres and stats.

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/FileSystem.h"

#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongActions.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "app/TerminalText.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

// The name of a group as the text listing shows it, which is also the listing's order.
std::string ShownName(const SongGroup& group) {
  // An album by a known artist reads "Help! (The Beatles)"; one without a name gives an empty
  // string whoever its artist is.
  return group.artist.empty() || group.name.empty() ? group.name
                                                    : group.name + " (" + group.artist + ")";
}

// The distinct artists, albums or genres with their song counts, a line each, or one JSON object
// a line ({"album":"Help!","artist":"The Beatles","songs":14}). Groups shown alike are one line.
int ListGroups(LibrarySession& session, GroupKind kind, Shown shown, bool json, Reply& reply) {
  std::vector<SongGroup> groups;
  if (!CountGroups(session.engine(), kind, shown, &groups)) return NoSongTable(reply);
  // The map merges groups with equal shown names and sorts the lines by byte order, which puts the
  // empty name, printed as "(unknown)", first.
  std::map<std::string, SongGroup> lines;
  for (const SongGroup& group : groups) {
    auto [line, added] = lines.try_emplace(ShownName(group), group);
    // The first group keeps its fields and a later one adds its count, so two groups shown alike
    // with 3 and 2 songs make one line of 5.
    if (!added) line->second.songs += group.songs;
  }
  const char* key = kind == GroupKind::kArtist  ? "artist"
                    : kind == GroupKind::kAlbum ? "album"
                                                : "genre";
  for (const auto& [name, group] : lines) {
    if (!json) {
      reply.Out("%6d  %s\n", group.songs, name.empty() ? "(unknown)" : TerminalText(name).c_str());
      continue;
    }
    // Built from the group's own fields rather than the map key, so an album's artist stays out of
    // its name. ordered_json prints the members in the order they are set.
    nlohmann::ordered_json line{{key, ShownUtf8(group.name)}};
    if (kind == GroupKind::kAlbum) line["artist"] = ShownUtf8(group.artist);
    line["songs"] = group.songs;
    reply.Out("%s\n", JsonText(line).c_str());
  }
  return kExitOk;
}

// No arguments but --marked or --all and --json. kExitOk, or kExitUsage with the message
// printed.
int ReadShownOnly(CommandContext& context, Shown* shown, bool* json) {
  // Options works on the context's own argument list, so the flags must be taken out before
  // ReadNothing, which refuses whatever is left.
  Options options(context);
  *json = options.Flag("--json");
  if (int code = ReadShown(options, shown); code != kExitOk) return code;
  return ReadNothing(options);
}

// The kind is a template parameter because Command::prepare is a plain function pointer, which
// cannot carry captured state.
template <GroupKind kind>
int PrepareGroups(CommandContext& context, CommandAction* action) {
  Shown shown = Shown::kUnmarked;
  bool json = false;
  if (int code = ReadShownOnly(context, &shown, &json); code != kExitOk) return code;
  *action = [shown, json](LibrarySession& session, Reply& reply) -> int {
    // This runs after PrepareGroups has returned, hence the copies of shown and json in the
    // capture; kind is a compile-time constant and needs none.
    return ListGroups(session, kind, shown, json, reply);
  };
  return kExitOk;
}

// The shown songs, their length, size and formats, and the library file; by default also how
// many marked songs it leaves out.
int ReportStats(MVRENG_CMervale& engine, Shown shown, bool json, Reply& reply) {
  LibraryStats stats;
  if (!CountStats(engine, shown, &stats)) return NoSongTable(reply);
  const std::vector<std::pair<std::string, int32_t>> formats = FormatCounts(stats);
  if (json) {
    // An explicit object, since a default-constructed value is null and a library without formats
    // would then print null instead of {}.
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [name, songs] : formats) counts[name] = songs;
    // JSON carries the length and sizes as plain numbers and gives the hidden count in every mode,
    // where the text below rounds sizes and leaves a zero count out.
    const nlohmann::ordered_json summary{{"songs", stats.songs},
                                         {"marked", stats.marked},
                                         {"hidden", stats.hidden},
                                         {"length_ms", stats.lengthMs},
                                         {"bytes", stats.bytes},
                                         {"formats", std::move(counts)},
                                         {"library", ShownUtf8(stats.library)},
                                         {"library_bytes", stats.libraryBytes}};
    reply.Out("%s\n", JsonText(summary).c_str());
    return kExitOk;
  }
  reply.Out("songs:        %d (%d marked as deleted)\n", stats.songs, stats.marked);
  if (shown == Shown::kUnmarked && stats.hidden > 0) {
    reply.Out("not counted:  %d marked as deleted (--marked or --all shows them)\n", stats.hidden);
  }
  // Sizes are in decimal megabytes: 3,456,789 bytes print as "3.5 MB".
  reply.Out("total length: %s\nmusic files:  %.1f MB\n", FormatLength(stats.lengthMs).c_str(),
            static_cast<double>(stats.bytes) / 1e6);
  std::string counts;
  for (const auto& [name, songs] : formats) {
    counts += (counts.empty() ? "" : ", ") + name + " " + std::to_string(songs);
  }
  reply.Out("formats:      %s\n", counts.c_str());
  reply.Out("library file: %s (%.1f MB)\n", stats.library.c_str(),
            static_cast<double>(stats.libraryBytes) / 1e6);
  return kExitOk;
}

int PrepareStats(CommandContext& context, CommandAction* action) {
  Shown shown = Shown::kUnmarked;
  bool json = false;
  if (int code = ReadShownOnly(context, &shown, &json); code != kExitOk) return code;
  *action = [shown, json](LibrarySession& session, Reply& reply) -> int {
    // The engine is asked for here and not in PrepareStats, because the library is not open yet
    // while the arguments are read.
    return ReportStats(session.engine(), shown, json, reply);
  };
  return kExitOk;
}

}  // namespace

std::vector<Command> CatalogueCommands() {
  // The rows leave usesLibrary and forwarding at their defaults, so the library is opened for them
  // and, while a server holds it, the server runs them. The two empty strings are the arguments
  // and the description.
  return {
      {"artists", "artists with their song counts", "", "", ShownOptions(),
       PrepareGroups<GroupKind::kArtist>},
      {"albums", "albums with their song counts", "", "", ShownOptions(),
       PrepareGroups<GroupKind::kAlbum>},
      {"genres", "genres with their song counts", "", "", ShownOptions(),
       PrepareGroups<GroupKind::kGenre>},
      {"stats", "songs, length, formats and the library file", "", "", ShownOptions(),
       PrepareStats},
  };
}
