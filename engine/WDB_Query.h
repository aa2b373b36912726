// WDB_Query: one query term (field, operator, number or text value) and the genre name table.
// A term owns its text and releases it with free() when destroyed. Plain data, no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Export.h"

// Operator codes of a term.
enum WDB_Operator : int32_t {
  opContains = 1,
  opIs = 2,
  opIsNot = 3,
  opLT = 4,
  opGT = 5,
  opLE = 6,
  opGE = 7,
};

// The texts that the values of a number field name (a catalogue's names by record identifier),
// shared read-only by the terms that use them.
using WDB_LinkedNames = std::unordered_map<int32_t, std::string>;

// A number field of the same record whose value may name a text (a song's "GenreID" naming its
// "Genres" record's name).
struct WDB_TextLink {
  char fieldName[16] = {};
  std::shared_ptr<const WDB_LinkedNames> names;
};
using WDB_TextLinks = std::vector<WDB_TextLink>;

// One term: the field by position (or -1: by name), the operator and the comparison value,
// a signed 32-bit number or, when isString is true, a NUL-terminated text made with malloc or
// strdup that the term owns. Terms are handled by pointer; a term cannot be copied.
struct MERVALE_API WDB_Query {
  int32_t fieldIndex = -1;
  char fieldName[16] = {};
  int32_t op = 0;
  union Value {
    int32_t number;
    char* text;
  } value{};
  bool isString = false;
  // For a text term: the text compared is that of the first link whose field's value names a
  // non-empty text, else the field's own. A linked text may hold several values separated by
  // ';' ("Rock; Post-Rock"): opContains tests the whole text, opIs holds when one value is the
  // term's text, opIsNot when none is. Empty: the field's own text, as ever.
  WDB_TextLinks links;

  WDB_Query() = default;
  WDB_Query(const WDB_Query&) = delete;
  WDB_Query& operator=(const WDB_Query&) = delete;
  ~WDB_Query();

  // A number term on `field` (fieldIndex -1). Null when no memory is left.
  static WDB_Query* Number(const char* field, int32_t op, int32_t number);
  // A text term on `field` holding its own copy of `text` (fieldIndex -1). Null when no memory
  // is left for the term or the copy.
  static WDB_Query* Text(const char* field, int32_t op, const char* text);
  // Appends a link through the number field `field` to `names`; false, nothing added, when the
  // name does not fit 15 characters, `names` is null or no memory is left.
  bool AddLink(const char* field, std::shared_ptr<const WDB_LinkedNames> names);
};

// The 126 genre names, numbered 0 to 125, each NUL-terminated in 32 bytes.
inline constexpr int kGenreCount = 126;
MERVALE_API extern const char GenreNames[kGenreCount][32];

// The name of genre number `genre`, or "" when it lies outside 0 to 125.
MERVALE_API const char* GenreName(int32_t genre);
