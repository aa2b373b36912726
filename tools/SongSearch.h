// The song searches of a command-line query, shared by the commands and the web server: the
// songs of its field terms, of its free text, or of both, handed to a visitor. Runs on the
// caller's thread under the library lock the engine's streaming searches take.
#pragma once

#include <utility>

#include "library/MVRENG_CMervale.h"

#include "tools/QueryTerms.h"

// A song visitor that hands each song to `visit` and goes on while it answers true.
template <class Function>
class VisitEach final : public MVRENG_CMervale::SongVisitor {
 public:
  explicit VisitEach(Function visit) : visit_(std::move(visit)) {}
  bool Visit(const TMVR_Song& song) override { return visit_(song); }

 private:
  Function visit_;
};

// Hands `visitor` the songs of a command-line query in table order: those of its field terms, of
// its free text (searched as the application does), or of both (the songs the terms find that
// the text finds too). False when a search did not run (no song table, no memory).
bool VisitQuery(MVRENG_CMervale& engine, SongQuery& query, MVRENG_CMervale::SongVisitor& visitor);
