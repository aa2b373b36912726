// How the command-line application shows songs: an aligned table for people, a --format
// template, or one JSON object a line for scripts. Paths are shown as host paths.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "schema/LibraryRecords.h"

enum class SongLayout { kTable, kTemplate, kJson };

struct SongOutputOptions {
  SongLayout layout = SongLayout::kTable;
  std::string format;      // the template of kTemplate, with {field} placeholders
  bool showPlays = false;  // a plays column in the table
};

// Songs shown as `options` say, added one at a time and printed afterwards. It keeps only the text
// it will print (for the table, each cell already cut to its column, and the column widths), so
// it can be filled while a search visits the library and printed once the library is closed; its
// memory grows with that text, never with whole songs.
class SongListing {
 public:
  explicit SongListing(const SongOutputOptions& options);
  SongListing(const SongListing&) = delete;
  SongListing& operator=(const SongListing&) = delete;

  // Adds `song` as the next line.
  void Add(const TMVR_Song& song);
  // Writes the listing to `out`: the table with its heading (also for no songs), or a line per
  // song. Write errors are left in `out`'s error indicator.
  void Print(FILE* out) const;

 private:
  struct Column {
    const char* heading;
    const char* field;  // the placeholder of its cells
    size_t limit;       // cells are cut to this many characters
  };

  // Appends `piece` to the last block, or to a new one when it would not fit there: a piece never
  // straddles two blocks, and a block never moves, so the text costs its own size and no copy.
  void Append(const std::string& piece);

  SongOutputOptions options_;
  std::vector<Column> columns_;      // table: its columns, in order
  std::vector<size_t> widths_;       // table: the widest cell of each column, heading included
  std::vector<std::string> blocks_;  // table: every cell, each ended by a NUL; else the lines
};

// Every field of one song, a line each ("title: Yesterday").
std::string SongDetails(const TMVR_Song& song);

// "3:07" for 187000 milliseconds; "1:02:03" from an hour on.
std::string FormatLength(int64_t milliseconds);

// The host path of a stored library path (the stored text when it cannot be mapped).
std::string DisplayPath(const char* libraryPath);

// `text` as a JSON string literal; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(const char* text);

// The placeholders a --format template may use, for help texts.
const char* SongTemplateHelp();
