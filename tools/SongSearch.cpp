// The song searches of a command-line query.

#include "tools/SongSearch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Runs one engine search for terms or text alone. For both, the text search first collects song
// IDs, then the term search hands on the songs among them, sorted for the binary search.
bool VisitQuery(MVRENG_CMervale& engine, SongQuery& query, MVRENG_CMervale::SongVisitor& visitor) {
  if (query.text.empty()) return engine.VisitSongsBySQL(query.terms, visitor);
  if (query.terms.count == 0) return engine.VisitSongsByText(query.text.c_str(), visitor);
  std::vector<int32_t> ids;
  VisitEach collect([&ids](const TMVR_Song& song) {
    ids.push_back(song.SongID);
    return true;
  });
  const bool byText = engine.VisitSongsByText(query.text.c_str(), collect);
  std::sort(ids.begin(), ids.end());
  VisitEach both([&ids, &visitor](const TMVR_Song& song) {
    // A song the text missed answers true to keep the search going.
    return !std::binary_search(ids.begin(), ids.end(), song.SongID) || visitor.Visit(song);
  });
  const bool byTerms = engine.VisitSongsBySQL(query.terms, both);
  return byText && byTerms;
}
