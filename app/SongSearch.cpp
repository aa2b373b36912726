// The song searches of a command-line query.

#include "app/SongSearch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/WDB_Query.h"

#include "app/CatalogueView.h"

// Comparing two truth values covers both remaining cases: for kUnmarked the right side is false,
// so only songs without the mark pass.
bool IsShown(Shown shown, const TMVR_Song& song) {
  const bool marked = (song.Flags & kDeletedMark) != 0;
  return shown == Shown::kAll || marked == (shown == Shown::kMarked);
}

bool VisitQuery(MVRENG_CMervale& engine, SongQuery& query, Shown shown,
                MVRENG_CMervale::SongVisitor& visitor) {
  const WDB_TextLinks genres = GenreLinks();
  if (query.terms.count == 0 && !query.text.empty()) {
    // A song left out answers true, since false would end the search; for a shown song the
    // visitor's own answer decides.
    VisitEach shownOnly([shown, &visitor](const TMVR_Song& song) {
      return !IsShown(shown, song) || visitor.Visit(song);
    });
    return engine.VisitSongsByText(query.text.c_str(), shownOnly, &genres);
  }
  ShownTerms terms;
  if (!terms.Make(query, shown)) return false;
  if (query.text.empty()) return engine.VisitSongsBySQL(terms.terms(), visitor);
  // Text and terms are two searches joined by SongID. The text search runs first and only collects
  // identifiers, marked songs included, because the mark test among the terms drops those later.
  std::vector<int32_t> ids;
  VisitEach collect([&ids](const TMVR_Song& song) {
    ids.push_back(song.SongID);
    return true;
  });
  const bool byText = engine.VisitSongsByText(query.text.c_str(), collect, &genres);
  // binary_search below needs the identifiers in ascending order.
  std::sort(ids.begin(), ids.end());
  VisitEach both([&ids, &visitor](const TMVR_Song& song) {
    return !std::binary_search(ids.begin(), ids.end(), song.SongID) || visitor.Visit(song);
  });
  const bool byTerms = engine.VisitSongsBySQL(terms.terms(), both);
  // A failed text search still lets the term search run, so songs may have been visited although
  // the result is false.
  return byText && byTerms;
}

bool VisitQueryPage(MVRENG_CMervale& engine, SongQuery& query, Shown shown,
                    const MVRENG_CMervale::PageOrder& order, int32_t offset, int32_t limit,
                    MVRENG_CMervale::SongVisitor& visitor, int32_t* total) {
  *total = 0;
  ShownTerms terms;
  if (!terms.Make(query, shown)) return false;
  // Points into `query.text`, which must stay unchanged until the search returns.
  const char* text = query.text.empty() ? nullptr : query.text.c_str();
  const WDB_TextLinks genres = GenreLinks();
  return engine.VisitSongPage(terms.terms(), text, order, offset, limit, visitor, *total, &genres);
}
