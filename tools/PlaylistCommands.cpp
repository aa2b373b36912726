// The playlist command: one row of the command table whose first argument names what to do with
// the playlists (app/Playlists.h): list, make, fill, reorder, show, rename, delete, export to a
// file another player opens, import one another player wrote.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/TextWidth.h"

#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "app/Playlists.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

// What the playlist command was asked, read before the library is opened.
struct PlaylistRequest {
  // Becomes "ls" when the command is given no word at all.
  std::string what;               // the sub-command
  // Their number is checked against the verb's minimum and maximum before an action is made, so
  // the Run functions index them without a check of their own.
  std::vector<std::string> args;  // its arguments after it
  SongOutputOptions output;
  // Once ReadSearch has passed, true also means that --query was given, since --sort or --limit
  // without it is refused.
  bool searchGiven = false;  // --query, --sort or --limit given
  SavedSearch search;
  bool absolute = false;  // export: absolute paths
  std::string name;       // import: --name
  // Filled for these two verbs alone, from a different argument for each; it stays empty for the
  // others.
  std::string file;       // export, import: the file, absolute
};

using PlaylistAction = int (*)(const PlaylistRequest& request, PlaylistStore& store,
                               LibrarySession& session, Reply& reply);

// One thing the playlist command does.
struct PlaylistVerb {
  const char* name;
  const char* usage;  // its arguments after the verb
  // Both bounds count the words after the verb, with the options already taken out.
  size_t minimum;     // the fewest arguments
  size_t maximum;     // the most (SIZE_MAX: any number)
  PlaylistAction run;
};

// Positions given on the command line. False with `error` set for one that is no number.
bool ParsePositions(const std::vector<std::string>& texts, std::vector<int64_t>* positions,
                    std::string* error) {
  // This checks that each text is a number, not that the playlist has such a place. On failure the
  // positions read so far stay in the vector, and the callers then give up without using them.
  for (const std::string& text : texts) {
    int32_t value = 0;
    if (!ParseId(text, &value)) {
      *error = "not a place in a playlist: " + text;
      return false;
    }
    positions->push_back(value);
  }
  return true;
}

// Opens the playlist `name` for a change: not a saved search. kExitOk or the code, with the
// message in the reply.
int OpenForChange(PlaylistStore& store, const std::string& name, Playlist* playlist, Reply& reply) {
  std::string error;
  // The order matters: CheckChangeable looks at a playlist that Open has filled, and is skipped
  // when Open fails, so `error` holds the message of the step that failed.
  if (!store.Open(name, playlist, &error) || !CheckChangeable(*playlist, &error)) {
    return Refuse(reply, error);
  }
  return kExitOk;
}

// The common last step of add, rm and move. Until this call they have changed a Playlist of their
// own in memory, so a refusal before it leaves the stored one as it was.
int SaveOrRefuse(PlaylistStore& store, Playlist& playlist, Reply& reply) {
  std::string error;
  if (!store.Save(playlist, &error)) return Refuse(reply, error);
  return kExitOk;
}

// The session parameter is unnamed because it is not used, but it must stay: the function has to
// match PlaylistAction to stand in kVerbs.
int RunList(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  std::vector<PlaylistSummary> lists;
  std::string error;
  if (!store.List(&lists, &error)) return Refuse(reply, error);
  const bool json = request.output.layout == SongLayout::kJson;
  // The JSON form prints one object a line and no heading, so that each line can be parsed by
  // itself.
  if (!json) reply.Out("%-31s  %6s  %s\n", "NAME", "SONGS", "KIND");
  for (const PlaylistSummary& list : lists) {
    if (json) {
      // A default ordered_json is null, so a plain playlist shows "search": null rather than
      // lacking the key.
      const nlohmann::ordered_json search =
          list.isSearch ? nlohmann::ordered_json{{"query", ShownUtf8(list.search.query)},
                                                 {"sort", ShownUtf8(list.search.sort)},
                                                 {"limit", list.search.limit}}
                        : nlohmann::ordered_json();
      const nlohmann::ordered_json line{{"id", list.id},           {"name", ShownUtf8(list.name)},
                                        {"songs", list.songs},     {"not_found", list.notFound},
                                        {"damaged", list.damaged}, {"search", search}};
      reply.Out("%s\n", JsonText(line).c_str());
      continue;
    }
    // The parts are added in turn. A search for artist:beatles sorted by year with two songs
    // missing reads "search: artist:beatles (sort year), 2 not found".
    std::string kind = list.isSearch ? "search: " + list.search.query : "playlist";
    if (list.isSearch && !list.search.sort.empty()) kind += " (sort " + list.search.sort + ")";
    if (list.notFound > 0) kind += ", " + std::to_string(list.notFound) + " not found";
    if (list.damaged) kind += ", damaged file";
    // A printf width counts bytes, which would misalign names with multi-byte characters, so the
    // padding is worked out in terminal cells. A name of 5 cells gets 26 spaces. One of 31 or more
    // gets none, and the test also keeps the unsigned subtraction from wrapping.
    const size_t cells = platform::TextCells(list.name);
    reply.Out("%s%s  %6d  %s\n", list.name.c_str(),
              std::string(cells < 31 ? 31 - cells : 0, ' ').c_str(), list.songs, kind.c_str());
  }
  return kExitOk;
}

int RunNew(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  int32_t id = -1;
  std::string error;
  const std::string& name = request.args[0];
  // A null search asks for a plain playlist; a pointer makes the new entry a saved search. The id
  // is taken because Create hands it out, and is not used further.
  if (!store.Create(name, request.searchGiven ? &request.search : nullptr, &id, &error)) {
    return Refuse(reply, error);
  }
  reply.Out("Made the %s '%s'.\n", request.searchGiven ? "saved search" : "playlist", name.c_str());
  return kExitOk;
}

int RunAdd(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  Playlist playlist;
  if (int code = OpenForChange(store, request.args[0], &playlist, reply); code != kExitOk) {
    return code;
  }
  // The songs are gathered here in full before the first is appended, so one bad id refuses the
  // whole command instead of adding a part of the list.
  std::vector<PlaylistItem> added;
  std::string error;
  if (request.searchGiven) {
    // The verb table can only ask for the name, because with --query no ids follow it. The two
    // forms are therefore told apart here, and the usage code is passed explicitly.
    if (request.args.size() > 1) {
      return Refuse(reply, "give song ids or --query, not both", kExitUsage);
    }
    if (!store.Evaluate(request.search, &added, &error)) return Refuse(reply, error);
  } else {
    if (request.args.size() < 2) {
      return Refuse(reply, "name the songs to add (ids or --query)", kExitUsage);
    }
    std::vector<int32_t> ids;
    // Argument 0 is the playlist's name, so the ids start at 1.
    for (size_t i = 1; i < request.args.size(); i++) {
      int32_t id = 0;
      if (!ParseId(request.args[i], &id)) return Refuse(reply, "not a song id: " + request.args[i]);
      ids.push_back(id);
    }
    if (!store.SongItems(ids, &added, &error)) return Refuse(reply, error);
  }
  // The items are moved out, but `added` keeps its size, which the message below still reads.
  for (PlaylistItem& item : added) playlist.items.push_back(std::move(item));
  if (int code = SaveOrRefuse(store, playlist, reply); code != kExitOk) return code;
  reply.Out("Added %zu %s to '%s' (%zu now).\n", added.size(), added.size() == 1 ? "song" : "songs",
            playlist.name.c_str(), playlist.items.size());
  return kExitOk;
}

int RunRemove(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  Playlist playlist;
  if (int code = OpenForChange(store, request.args[0], &playlist, reply); code != kExitOk) {
    return code;
  }
  std::vector<int64_t> positions;
  std::string error;
  const size_t before = playlist.items.size();
  // All positions are parsed before RemovePlaces gets them in one call, so a word that is no
  // number refuses the command before a place is taken out.
  if (!ParsePositions({request.args.begin() + 1, request.args.end()}, &positions, &error) ||
      !RemovePlaces(&playlist, positions, &error)) {
    return Refuse(reply, error);
  }
  // Counted from what the playlist lost, not from how many positions were given.
  const size_t removed = before - playlist.items.size();
  if (int code = SaveOrRefuse(store, playlist, reply); code != kExitOk) return code;
  reply.Out("Removed %zu %s from '%s' (%zu left).\n", removed, removed == 1 ? "place" : "places",
            playlist.name.c_str(), playlist.items.size());
  return kExitOk;
}

int RunMove(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  Playlist playlist;
  if (int code = OpenForChange(store, request.args[0], &playlist, reply); code != kExitOk) {
    return code;
  }
  std::vector<int64_t> places;
  std::string error;
  // The verb table demands exactly three arguments, so 1 and 2 exist. ParsePositions adds one
  // number for each text when it succeeds, which makes places[0] and places[1] valid after it.
  if (!ParsePositions({request.args[1], request.args[2]}, &places, &error) ||
      !MovePlace(&playlist, places[0], places[1], &error)) {
    return Refuse(reply, error);
  }
  if (int code = SaveOrRefuse(store, playlist, reply); code != kExitOk) return code;
  // An int64_t is a long on some platforms and a long long on others, so the casts make the values
  // match %lld.
  reply.Out("Moved place %lld of '%s' to place %lld.\n", static_cast<long long>(places[0]),
            playlist.name.c_str(), static_cast<long long>(places[1]));
  return kExitOk;
}

// One place of a playlist as JSON: its position, the song (null when the library has none) and
// the entry's location and title as the file gives them.
std::string PlaceJson(size_t position, const PlaylistItem& item, const TMVR_Song* song) {
  // The position is printed as given; RunShow passes the index plus one, so the JSON counts from 1
  // as the table does.
  const nlohmann::ordered_json place{
      {"position", position},
      {"song", song != nullptr ? SongJsonObject(*song) : nlohmann::ordered_json()},
      {"location", ShownUtf8(item.hostPath)},
      {"title", ShownUtf8(item.entry.title)}};
  return JsonText(place);
}

// The table of `show`: a place a line, cut to the terminal's width.
void ShowTable(const Playlist& playlist, const std::vector<std::unique_ptr<TMVR_Song>>& songs,
               const SongOutputOptions& output, Reply& reply) {
  // The heading is row 0, so its words take part in the column widths. The widths are sized from
  // this row and indexed by the columns of the others, so no row may have more cells than it.
  std::vector<std::vector<std::string>> rows = {{"#", "ID", "ARTIST", "TITLE", "LENGTH", "PATH"}};
  for (size_t i = 0; i < playlist.items.size(); i++) {
    // `songs` runs parallel to the playlist's items: one entry a place, null where the library has
    // no song.
    const TMVR_Song* song = songs[i].get();
    const PlaylistItem& item = playlist.items[i];
    if (song != nullptr) {
      rows.push_back({std::to_string(i + 1), std::to_string(song->SongID),
                      FitCells(song->Artist, 24), FitCells(song->Title, 32),
                      FormatLength(song->Length), DisplayPath(song->FilePath)});
    } else {
      // Without a song the row falls back on what the playlist file says. Its seconds become the
      // milliseconds FormatLength takes, 215 giving 215000, and are widened to 64 bits before the
      // multiplication so that it cannot overflow. A negative number leaves the length empty.
      rows.push_back(
          {std::to_string(i + 1), "-", "", FitCells(item.entry.title, 32),
           item.entry.seconds >= 0 ? FormatLength(int64_t{item.entry.seconds} * 1000) : "",
           item.hostPath.empty() ? item.entry.location : item.hostPath});
    }
  }
  // The widths need a pass over all rows before the first line can be printed.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); c++) {
      widths[c] = std::max(widths[c], platform::TextCells(row[c]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); c++) {
      line += row[c];
      // Pads to the column's widest cell plus a gap of two: with a width of 10, a text of 7 cells
      // gets 5 spaces. The width is a maximum that includes this cell, so the subtraction cannot
      // go below zero. The last column is left unpadded.
      if (c + 1 < row.size()) line += std::string(widths[c] - platform::TextCells(row[c]) + 2, ' ');
    }
    // A width of 0 leaves the lines uncut.
    if (output.terminalWidth > 0) line = FitCells(line, output.terminalWidth);
    reply.Out("%s\n", line.c_str());
  }
}

int RunShow(const PlaylistRequest& request, PlaylistStore& store, LibrarySession& session,
            Reply& reply) {
  Playlist playlist;
  std::string error;
  if (!store.Open(request.args[0], &playlist, &error)) return Refuse(reply, error);
  std::vector<std::unique_ptr<TMVR_Song>> songs;
  size_t notFound = 0;
  for (const PlaylistItem& item : playlist.items) {
    auto song = std::make_unique<TMVR_Song>();
    // A negative id marks a place with no song, and the engine is then not asked. An id the engine
    // does not find ends the same way, as a null entry.
    if (item.songId < 0 || !session.engine().GetSong(item.songId, *song, false)) {
      song.reset();
      notFound++;
    }
    // Null entries are stored too, because the output below matches songs to places by index.
    songs.push_back(std::move(song));
  }
  switch (request.output.layout) {
    case SongLayout::kJson:
      for (size_t i = 0; i < playlist.items.size(); i++) {
        reply.Out("%s\n", PlaceJson(i + 1, playlist.items[i], songs[i].get()).c_str());
      }
      break;
    case SongLayout::kTemplate: {
      // A template shows songs: the places the library has no song for are left out.
      auto listing = std::make_unique<SongListing>(request.output);
      for (const auto& song : songs) {
        if (song != nullptr) listing->Add(*song);
      }
      reply.Listing(std::move(listing));
      break;
    }
    case SongLayout::kTable:
      ShowTable(playlist, songs, request.output, reply);
      break;
  }
  // Damage and missing songs are reported after the places and do not change the exit code: what
  // could be read has been shown.
  if (playlist.damaged) {
    reply.Error("the file of '" + playlist.name + "' is damaged: it was read up to the damage (" +
                store.FilePath(playlist.id) + ")");
  }
  // The JSON form needs no such line, since a missing song already shows there as null.
  if (notFound > 0 && request.output.layout != SongLayout::kJson) {
    reply.Error(std::to_string(notFound) + " of the places name no song of the library");
  }
  return kExitOk;
}

int RunRename(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  std::string error;
  // Rename and delete hand the name straight to the store without OpenForChange, so saved searches
  // are not turned away here as they are by add, rm and move.
  if (!store.Rename(request.args[0], request.args[1], &error)) return Refuse(reply, error);
  reply.Out("Renamed the playlist '%s' to '%s'.\n", request.args[0].c_str(),
            request.args[1].c_str());
  return kExitOk;
}

int RunDelete(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  std::string error;
  if (!store.Delete(request.args[0], &error)) return Refuse(reply, error);
  reply.Out("Deleted the playlist '%s'.\n", request.args[0].c_str());
  return kExitOk;
}

std::string FolderOf(const std::string& file) {
  // "/music/a.m3u8" gives "/music". For "/a.m3u8" the slash is at 0 and one character is kept,
  // giving "/" instead of an empty text. A name without a slash gives ".".
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
}

int RunExport(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  Playlist playlist;
  std::string error;
  if (!store.Open(request.args[0], &playlist, &error)) return Refuse(reply, error);
  // The entries are laid out against the folder the file will stand in, not the working folder, so
  // that relative paths hold from the file's own place.
  const PlaylistDocument document =
      PlaylistText(playlist, FolderOf(request.file), request.absolute, false);
  if (!WriteFileSafely(request.file, FormatPlaylist(document), &error)) {
    return Refuse(reply, error);
  }
  reply.Out("Wrote %zu %s of '%s' to %s.\n", document.entries.size(),
            document.entries.size() == 1 ? "song" : "songs", playlist.name.c_str(),
            request.file.c_str());
  return kExitOk;
}

// The name of an imported playlist when --name gives none: the file's name without its
// extension.
std::string NameFromFile(const std::string& file) {
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text is taken.
  std::string name = file.substr(file.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "mix.v2.m3u8" becomes "mix.v2". A dot in first place is no
  // extension, so ".m3u8" stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The name of an imported playlist: --name, else the one the file gives (#PLAYLIST) when it can
// name a playlist, else the file's name without its extension.
std::string ImportName(const PlaylistRequest& request, const PlaylistDocument& document) {
  // A given --name is returned unchecked. RunImport then refuses a bad one, rather than a
  // different name being chosen silently.
  if (!request.name.empty()) return request.name;
  std::string given = document.name;
  // Bytes that already form UTF-8 are left alone, since converting them again would garble them.
  // This comes before the name check, so that the check sees the text that would be stored.
  if (LineTextOf(request.file) == LineText::kUtf8OrLatin1 && !IsUtf8(given)) {
    given = Latin1ToUtf8(given);
  }
  std::string unused;
  return !given.empty() && CheckPlaylistName(given, &unused) ? given : NameFromFile(request.file);
}

int RunImport(const PlaylistRequest& request, PlaylistStore& store, LibrarySession&, Reply& reply) {
  std::string bytes, error;
  // Reading, parsing and the name check all come before Create, so a failure in them leaves no
  // playlist behind.
  switch (ReadWholeFile(request.file, kPlaylistFileLimit, &bytes, &error)) {
    case FileRead::kMissing:
      return Refuse(reply, "no file " + request.file);
    case FileRead::kFailed:
      return Refuse(reply, error);
    case FileRead::kRead:
      break;
  }
  PlaylistDocument document;
  // False means that the reading stopped early. The import still goes on with what was read before
  // that point, and says so at the end.
  const bool whole = ParsePlaylist(bytes, &document);
  // A music file or other binary one given by mistake: its first line already holds a NUL.
  if (!whole && document.entries.empty() && !document.isSearch) {
    return Refuse(reply, request.file + " is no playlist: nothing of it could be read");
  }
  const std::string name = ImportName(request, document);
  std::string why;
  if (!CheckPlaylistName(name, &why)) return Refuse(reply, why + " (give one with --name)");
  int32_t id = -1;
  const SavedSearch* search = document.isSearch ? &document.search : nullptr;
  if (!store.Create(name, search, &id, &error)) return Refuse(reply, error);
  Playlist playlist;
  // Create makes the playlist without its places, so it is opened again to be filled. A saved
  // search has none to store and is finished once it opens. `stored` carries the result of the
  // last step taken.
  bool stored = store.Open(name, &playlist, &error);
  if (stored && !document.isSearch) {
    playlist.items = store.Resolve(document, FolderOf(request.file), LineTextOf(request.file));
    stored = store.Save(playlist, &error);
  }
  if (!stored) {
    // The deletion gets a text of its own, so that `error` still holds the reason the import
    // failed.
    std::string unused;
    (void)store.Delete(name, &unused);  // what was made of it goes again
    return Refuse(reply, error);
  }
  // Each place without a song is named, by its host path or else by the location the file gave.
  // Such places stay in the playlist and do not fail the import.
  size_t found = 0;
  for (const PlaylistItem& item : playlist.items) {
    if (item.songId >= 0) {
      found++;
      continue;
    }
    reply.Error("not in the library: " +
                (item.hostPath.empty() ? item.entry.location : item.hostPath));
  }
  reply.Out("Imported '%s': %zu of %zu %s found in the library.\n", name.c_str(), found,
            playlist.items.size(), playlist.items.size() == 1 ? "place" : "places");
  if (!whole) reply.Error(request.file + " is damaged: it was read up to the damage");
  return kExitOk;
}

// No argument count is greater than this, so the check against the maximum cannot fail.
constexpr size_t kAny = SIZE_MAX;

// The minimums guard the handlers: RunMove reads args[2] because its row demands three. A lower
// minimum needs a check in the handler itself.
constexpr PlaylistVerb kVerbs[] = {
    {"ls", "", 0, 0, RunList},
    {"new", "NAME [--query TERMS [--sort FIELDS] [--limit N]]", 1, 1, RunNew},
    {"add", "NAME ID... | NAME --query TERMS [--sort FIELDS] [--limit N]", 1, kAny, RunAdd},
    {"rm", "NAME POSITION...", 2, kAny, RunRemove},
    {"move", "NAME FROM TO", 3, 3, RunMove},
    {"show", "NAME [--json | --format TEMPLATE]", 1, 1, RunShow},
    {"rename", "NAME NEW-NAME", 2, 2, RunRename},
    {"delete", "NAME", 1, 1, RunDelete},
    {"export", "NAME FILE [--absolute]", 2, 2, RunExport},
    {"import", "FILE [--name NAME]", 1, 1, RunImport},
};

// The match is exact, letter case included. The pointer leads into the constant table and stays
// valid; null means an unknown verb.
const PlaylistVerb* FindVerb(const std::string& name) {
  for (const PlaylistVerb& verb : kVerbs) {
    if (name == verb.name) return &verb;
  }
  return nullptr;
}

// Built from the table, so the message for an unknown verb names a newly added one without further
// change.
std::string VerbNames() {
  std::string names;
  for (const PlaylistVerb& verb : kVerbs)
    names += std::string(names.empty() ? "" : ", ") + verb.name;
  return names;
}

// --query, --sort and --limit: a saved search, or the songs add takes. kExitOk, or kExitUsage
// with the message printed.
int ReadSearch(Options& options, PlaylistRequest* request) {
  std::string limit;
  const bool query = options.Value("--query", &request->search.query);
  const bool sort = options.Value("--sort", &request->search.sort);
  const bool limited = options.Value("--limit", &limit);
  // Any of the three options sets this, and the check below then demands --query, so a stray
  // --sort or --limit is refused instead of being ignored.
  request->searchGiven = query || sort || limited;
  if (limited && (!ParseId(limit, &request->search.limit) || request->search.limit == 0)) {
    return Fail("--limit takes a number of songs above 0", kExitUsage);
  }
  if (request->searchGiven && !query) return Fail("--sort and --limit go with --query", kExitUsage);
  std::string error;
  // The parsed order and query are thrown away; the request keeps the texts. Parsing them here
  // brings a mistake to light as a usage error before an action is made.
  SongOrder order;
  if (!request->search.sort.empty() && !order.Parse(request->search.sort, &error)) {
    return Fail(error, kExitUsage);
  }
  SongQuery parsed;
  if (query && !parsed.Parse(SplitWords(request->search.query), &error)) {
    return Fail(error, kExitUsage);
  }
  return kExitOk;
}

int PreparePlaylist(CommandContext& context, CommandAction* action) {
  Options options(context);
  // The action outlives this call, so it shares ownership of the request instead of referring to a
  // local.
  auto request = std::make_shared<PlaylistRequest>();
  if (int code = ReadOutputOptions(options, context, &request->output); code != kExitOk) {
    return code;
  }
  if (int code = ReadSearch(options, request.get()); code != kExitOk) return code;
  request->absolute = options.Flag("--absolute");
  options.Value("--name", &request->name);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  // With no word the arguments stay empty too, which fits the row of ls with its limits of 0 and
  // 0.
  request->what = rest.empty() ? "ls" : rest[0];
  if (!rest.empty()) request->args.assign(rest.begin() + 1, rest.end());
  const PlaylistVerb* verb = FindVerb(request->what);
  if (verb == nullptr) {
    return Fail("playlist does " + VerbNames() + ", not '" + request->what + "'", kExitUsage);
  }
  // This has to come before the file arguments are read below, as those index args without a
  // check.
  if (request->args.size() < verb->minimum || request->args.size() > verb->maximum) {
    return Fail(std::string("usage: mervale playlist ") + verb->name + " " + verb->usage,
                kExitUsage);
  }
  // The file is the second argument of export but the first of import. The path is resolved here,
  // where the context is at hand; the action does not keep it.
  if (request->what == "export") request->file = UserPath(context, request->args[1]);
  if (request->what == "import") request->file = UserPath(context, request->args[0]);
  const PlaylistAction run = verb->run;
  *action = [request, run](LibrarySession& session, Reply& reply) -> int {
    // The lock is held for the whole verb, because a change is an opening, an edit and a save. If
    // another holder of the lock could save in between, this save would overwrite its work.
    std::lock_guard<std::mutex> changing(PlaylistStore::ChangeLock());
    PlaylistStore store(session.engine(), session.folder());
    return run(*request, store, session, reply);
  };
  return kExitOk;
}

}  // namespace

// The verbs share this one row and are told apart by PreparePlaylist. The help text is written by
// hand, not built from kVerbs, so a new verb has to be added in both places.
std::vector<Command> PlaylistCommands() {
  return {
      {"playlist",
       "make, fill, show and export playlists and saved searches",
       "[ls | new | add | rm | move | show | rename | delete | export | import] ...",
       "ls lists the playlists; new NAME makes one (with --query, a saved search: its songs are "
       "what the query finds, in --sort order, at most --limit of them, whenever it is read); "
       "add NAME ID... (or --query TERMS) appends songs; rm NAME POSITION... takes places "
       "out; move NAME FROM TO moves one; show NAME lists its places (#1 first); rename NAME "
       "NEW-NAME; delete NAME; export NAME FILE writes an M3U8 file other players open, paths "
       "relative to it (--absolute: absolute); import FILE makes a playlist of an M3U or M3U8 "
       "file, its paths found among the library's songs (letter case aside; an M3U's may be "
       "Latin-1), and names those that are not. Each playlist is kept in the library's folder as "
       "playlists/ID.m3u8.",
       {JsonOption(),
        {"--format", "TEMPLATE",
         "show: a line per song from a template of {field} "
         "placeholders"},
        {"--query", "TERMS", "new: a saved search of these terms; add: the songs they find"},
        {"--sort", "FIELD[,FIELD...]", "with --query: the order"},
        {"--limit", "N", "with --query: at most N songs"},
        {"--absolute", nullptr, "export: absolute paths"},
        {"--name", "NAME",
         "import: the playlist's name (default: the one the file gives, else the file's name)"}},
       PreparePlaylist}};
}
