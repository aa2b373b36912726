// How the command-line application shows songs: an aligned table for people, a --format
// template, or one JSON object a line for scripts. Paths are shown as host paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "schema/LibraryRecords.h"

#include "app/SongFields.h"

enum class SongLayout { kTable, kTemplate, kJson };

struct SongOutputOptions {
  SongLayout layout = SongLayout::kTable;
  std::string format;        // the template of kTemplate, with {field} placeholders
  bool showPlays = false;    // a plays column in the table
  size_t terminalWidth = 0;  // table lines longer than this many cells are cut; 0: never
  bool colour = false;       // the table's heading in bold (for a terminal)
};

// Songs shown as `options` say, added one at a time and printed afterwards, in the order of their
// sort keys (songs with equal keys in the order they were added). It keeps only the text it will
// print (for the table, each cell already cut to its column, and the column widths) and each
// song's sort key, so it can be filled while a search visits the library and printed once the
// library is closed; its memory grows with that text, never with whole songs.
class SongListing {
 public:
  explicit SongListing(const SongOutputOptions& options);
  SongListing(const SongListing&) = delete;
  SongListing& operator=(const SongListing&) = delete;

  // Adds `song` as a line, placed by `sortKey` (all empty: in the order added).
  void Add(const TMVR_Song& song, std::string sortKey = {});
  // Writes the listing to `out`: the table with its heading (also for no songs), or a line per
  // song. Write errors are left in `out`'s error indicator.
  void Print(FILE* out) const;

 private:
  struct Column {
    const char* heading;
    const SongField* field;  // the field of its cells
    size_t limit;            // cells are cut to this many terminal cells
  };
  // Where one song's text starts: its block and its offset there.
  struct Row {
    uint32_t block;
    uint32_t offset;
  };

  // Appends `piece` to the last block, or to a new one when it would not fit there: a piece never
  // straddles two blocks, and a block never moves, so the text costs its own size and no copy.
  void Append(const std::string& piece);
  // The order rows are printed in.
  std::vector<uint32_t> Order() const;
  void PrintTable(FILE* out, const std::vector<uint32_t>& order) const;
  // `line` cut to the terminal's width, written with its line end (both made in `line`).
  void WriteLine(FILE* out, std::string& line, bool heading) const;

  SongOutputOptions options_;
  std::vector<Column> columns_;      // table: its columns, in order
  std::vector<size_t> widths_;       // table: the widest cell of each column, heading included
  std::vector<std::string> blocks_;  // table: every cell, each ended by a NUL; else the lines
  std::vector<Row> rows_;            // where each song starts, in the order added
  std::vector<std::string> keys_;    // each song's sort key, when any is not empty
};

// Checks the placeholders of a --format template. True when every {name} names a field; false
// with `error` naming the first unknown one, the nearest field and the list of fields.
bool CheckTemplate(const std::string& format, std::string* error);

// `text` cut to at most `cells` terminal cells on a character boundary, ending in "…" when cut.
std::string FitCells(const std::string& text, size_t cells);

// Every field of one song, a line each ("title: Yesterday").
std::string SongDetails(const TMVR_Song& song);

// One song as a JSON object: every field the program shows, the dates as Unix times (0: never),
// its texts with U+FFFD in place of each byte that is not UTF-8. A path that is not valid UTF-8
// is shown so in "path" and kept byte for byte in "path_bytes" (app/ExactText.h); valid paths
// have no "path_bytes".
nlohmann::ordered_json SongJsonObject(const TMVR_Song& song);
// SongJsonObject as JSON text (no line end).
std::string SongJson(const TMVR_Song& song);

// True when `text` is valid UTF-8 (every sequence whole, none overlong from a C0/C1 lead).
bool IsUtf8(const std::string& text);
// `text` with U+FFFD in place of each byte that is not part of a valid UTF-8 sequence.
std::string ShownUtf8(const std::string& text);

// `bytes` as two lower-case hex digits a byte.
std::string HexBytes(const std::string& bytes);
