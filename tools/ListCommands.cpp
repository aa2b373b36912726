// The commands that list and count songs: ls, count, top and show.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "app/QueryTerms.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "app/SongSearch.h"
#include "app/SongSort.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

// True when a term of `query` tests the artist or the album: such a listing is in track order.
bool NamesArtistOrAlbum(const SongQuery& query) {
  for (int32_t i = 0; i < query.terms.count; i++) {
    const char* field = query.terms.items[i]->fieldName;
    if (std::strcmp(field, "Artist") == 0 || std::strcmp(field, "Album") == 0) return true;
  }
  return false;
}

int PrepareList(CommandContext& context, CommandAction* action) {
  Options options(context);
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
    // An album in its order: disc, track, then file name; a compilation under its album artist.
    order.Parse("albumartist,album,disc,track,path", &unused);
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
    if (!terms.Make(query, shown)) return Refuse(reply, "out of memory");
    count = engine.GetSongCount(terms.terms());
  } else {
    VisitEach tally([&count](const TMVR_Song&) {
      count++;
      return true;
    });
    if (!VisitQuery(engine, query, shown, tally)) count = 0;
  }
  if (json) {
    reply.Out("%s\n", JsonText(nlohmann::ordered_json{{"count", count}}).c_str());
  } else {
    reply.Out("%d\n", count);
  }
  return kExitOk;
}

int PrepareCount(CommandContext& context, CommandAction* action) {
  Options options(context);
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
  Options options(context);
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

int PrepareShow(CommandContext& context, CommandAction* action) {
  Options options(context);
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

}  // namespace

std::vector<Command> ListCommands() {
  return {
      {"ls", "list songs matching a query", "[QUERY ...]",
       "QUERY words are terms such as artist:beatles (contains), title=yesterday (is), "
       "'genre!=rock', 'year>=1990', 'plays>0' (quote the terms with < > ! for the shell); bare "
       "words search every text of a song. A query naming an artist or an album lists in track "
       "order, any other by id. 'mervale fields' lists the fields.",
       ListOptions(), PrepareList},
      {"count", "count songs matching a query", "[QUERY ...]",
       "Counts the songs 'mervale ls' lists for the same query.", ShownOptions(), PrepareCount},
      {"top", "the most played songs", "[N]",
       "The N (default 20) most played songs, most plays first; songs never played are left out.",
       ListOptions(), PrepareTop},
      {"show", "every detail of one song", "ID", "", {JsonOption()}, PrepareShow},
  };
}
