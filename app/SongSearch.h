// The song searches of a command-line query, shared by the commands and the web server: the
// songs of its field terms, of its free text, or of both, with or without the songs marked as
// deleted, handed to a visitor, all of them or one sorted page of them. Runs on the caller's
// thread under the library lock the engine's streaming searches take.
#pragma once

#include <memory>
#include <utility>

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "library/MVRENG_CMervale.h"

#include "app/QueryTerms.h"

// A song visitor that hands each song to `visit` and goes on while it answers true.
template <class Function>
class VisitEach final : public MVRENG_CMervale::SongVisitor {
 public:
  explicit VisitEach(Function visit) : visit_(std::move(visit)) {}
  bool Visit(const TMVR_Song& song) override { return visit_(song); }

 private:
  Function visit_;
};

// Which songs a command shows by their deleted mark.
enum class Shown { kUnmarked, kMarked, kAll };

// True when `song` is one of the songs `shown` names.
bool IsShown(Shown shown, const TMVR_Song& song);

// The field terms of a query with the test of the deleted mark that `shown` asks for (the mark
// is the sign bit of "Flags"). Lends the query's terms; owns only its own.
class ShownTerms {
 public:
  // Links the query's terms to the catalogues first (SongQuery::LinkToCatalogues). False (the
  // terms unusable) when no memory is left.
  bool Make(SongQuery& query, Shown shown) {
    query.LinkToCatalogues();
    for (int32_t i = 0; i < query.terms.count; i++) {
      if (!terms_.Add(query.terms.items[i])) return false;
    }
    if (shown == Shown::kAll) return true;
    mark_.reset(WDB_Query::Number("Flags", shown == Shown::kMarked ? opLT : opGE, 0));
    return mark_ != nullptr && terms_.Add(mark_.get());
  }
  VXList<WDB_Query*>& terms() { return terms_; }

 private:
  VXList<WDB_Query*> terms_;
  std::unique_ptr<WDB_Query> mark_;
};

// Hands `visitor` the shown songs of a command-line query in table order: those of its field
// terms, of its free text (searched as the application does, in the genre as SongGenreText shows
// it), or of both (the songs the terms find that the text finds too). False when a search did not
// run.
bool VisitQuery(MVRENG_CMervale& engine, SongQuery& query, Shown shown,
                MVRENG_CMervale::SongVisitor& visitor);

// The songs VisitQuery would hand over, `order`ed, counted into `total`, and only those at
// places `offset` to `offset + limit - 1` handed to `visitor` (a page of a long list; only
// those songs are read whole). False, nothing visited, when the search did not run (no song
// table, an order field the table lacks, no memory).
bool VisitQueryPage(MVRENG_CMervale& engine, SongQuery& query, Shown shown,
                    const MVRENG_CMervale::PageOrder& order, int32_t offset, int32_t limit,
                    MVRENG_CMervale::SongVisitor& visitor, int32_t* total);
