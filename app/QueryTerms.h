// Turns the words of a command line ("artist:beatles", "year>=1990", "year:1990..1999", "love")
// into query terms for the song searches and a free text made of the bare words; the fields a
// term may name, their kinds and ranges are those of the field table (app/SongFields.h).
// Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/VXList.h"
#include "engine/WDB_Query.h"

struct SongField;

// The terms and the free text of one command line. Owns its terms.
class SongQuery {
 public:
  SongQuery() = default;
  SongQuery(const SongQuery&) = delete;
  SongQuery& operator=(const SongQuery&) = delete;
  ~SongQuery();

  // Parses `args`: a word "field<op>value" is a term, any other word free text. Double quotes
  // make what they hold plain text, and so does a backslash the character after it: the value of
  // 'title:"Re: Blue"' is Re: Blue, '"Re: Blue"' and 'Re\: Blue' are free text, and an operator
  // followed by a space ("Re: Blue" as one word) makes no term either. An upper bound on the year
  // leaves out songs without one (year 0) unless a term "year=0" asks for them. False with `error`
  // set when a term names an unknown field (with the nearest known one), gives a text where a
  // number is needed, or a number beyond the range of the field (the error names the term).
  bool Parse(const std::vector<std::string>& args, std::string* error);

  // Gives the terms on a field shown through the catalogues ("genre", "albumartist") the
  // catalogues' names as the program holds them now (CatalogueView), for a search about to run.
  void LinkToCatalogues();
  // Adds the term "`field` is `value`" with `value` taken as it is (no quotes or operators read
  // in it), as the page's picked artist or album. False with `error` set when `field` names no
  // text field queries take, or no memory is left.
  bool AddExactText(const std::string& field, const std::string& value, std::string* error);

  VXList<WDB_Query*> terms;  // field tests, all of which must hold
  std::string text;          // the bare words, space-separated; empty when none

 private:
  // Appends `term` (taking it); false with `error` set when it is null or cannot be added.
  bool AddTerm(WDB_Query* term, std::string* error);
  // Appends the text term "`alias` `op` `value`", noting it for LinkToCatalogues when the field
  // is shown through a catalogue; false with `error` set as AddTerm.
  bool AddTextTerm(const SongField& alias, int32_t op, const std::string& value,
                   std::string* error);
  bool ExcludeUnknownYears(std::string* error);

  // The terms LinkToCatalogues links, by place in `terms`, with the field table's link.
  std::vector<std::pair<int32_t, WDB_TextLinks (*)()>> linked_;
};

// The words of a query written as one text, as the command line would have them: split at
// spaces, with double quotes (artist="Ada Quartet") and a backslash before a space keeping spaces
// inside a word. The quotes and backslashes stay in the words: Parse reads them.
std::vector<std::string> SplitWords(const std::string& text);
