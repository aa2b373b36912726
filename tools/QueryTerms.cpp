// Command-line query terms: "field<op>value" words become WDB_Query terms on the song table.

#include "tools/QueryTerms.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AudioFormats.h"

#include "tools/Suggest.h"

namespace {

struct FieldAlias {
  const char* alias;
  const char* field;
  bool isText;
};

// Text fields take text terms ("genre" compares the genre's name); numbers take number terms.
constexpr FieldAlias kFields[] = {
    {"title", "Title", true},        {"artist", "Artist", true},
    {"album", "Album", true},        {"trackname", "TrackName", true},
    {"path", "FilePath", true},      {"comment", "Comment", true},
    {"genre", "Genre", true},        {"id", "SongID", false},
    {"year", "Year", false},         {"plays", "Plays", false},
    {"length", "Length", false},     {"format", "Format", false},
    {"bpm", "BPM", false},           {"track", "TrackNum", false},
    {"tracknum", "TrackNum", false}, {"size", "FileSize", false},
};

struct OperatorToken {
  const char* token;
  int32_t op;
};

// Longest tokens first, so ">=" is not read as ">".
constexpr OperatorToken kOperators[] = {{"!=", opIsNot},   {">=", opGE}, {"<=", opLE},
                                        {":", opContains}, {"=", opIs},  {">", opGT},
                                        {"<", opLT}};

const FieldAlias* FindAlias(const std::string& name) {
  for (const FieldAlias& alias : kFields) {
    if (SameName(alias.alias, name.c_str())) return &alias;
  }
  return nullptr;
}

// Splits "name<op>value" at the first operator character; false when there is none.
bool SplitTerm(const std::string& word, std::string* name, int32_t* op, std::string* value) {
  size_t at = word.find_first_of(":=!<>");
  if (at == std::string::npos || at == 0) return false;
  for (const OperatorToken& token : kOperators) {
    size_t length = std::strlen(token.token);
    if (word.compare(at, length, token.token) == 0) {
      *name = word.substr(0, at);
      *op = token.op;
      *value = word.substr(at + length);
      return true;
    }
  }
  return false;
}

// Reads a number value; lengths are given in seconds and formats may be named.
bool ParseNumber(const FieldAlias& alias, const std::string& value, int32_t* number) {
  if (std::strcmp(alias.field, "Format") == 0) {
    const platform::AudioFormat* format = platform::AudioFormatByName(value.c_str());
    if (format != nullptr) {
      *number = format->code;
      return true;
    }
  }
  char* end = nullptr;
  long long parsed = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0') return false;
  if (std::strcmp(alias.field, "Length") == 0) parsed *= 1000;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *number = static_cast<int32_t>(parsed);
  return true;
}

// Paths are stored as library paths: slashes typed by the user become backslashes.
std::string StoredText(const FieldAlias& alias, std::string value) {
  if (std::strcmp(alias.field, "FilePath") == 0) {
    for (char& c : value) {
      if (c == '/') c = '\\';
    }
  }
  return value;
}

struct Bound {
  int32_t op;
  int32_t number;
};

// The tests of a number term: one for "year>=1990", two for the range "year:1990..1999", one
// for an open range ("year:1990..", "year:..1999"), the shell leaving ranges alone. False when
// a value is not a number or a range has neither end.
bool NumberBounds(const FieldAlias& alias, int32_t op, const std::string& value,
                  std::vector<Bound>* bounds) {
  const size_t dots = value.find("..");
  if (op != opContains || dots == std::string::npos) {
    int32_t number = 0;
    if (!ParseNumber(alias, value, &number)) return false;
    bounds->push_back({op, number});
    return true;
  }
  const std::string low = value.substr(0, dots), high = value.substr(dots + 2);
  int32_t number = 0;
  if (!low.empty()) {
    if (!ParseNumber(alias, low, &number)) return false;
    bounds->push_back({opGE, number});
  }
  if (!high.empty()) {
    if (!ParseNumber(alias, high, &number)) return false;
    bounds->push_back({opLE, number});
  }
  return !bounds->empty();
}

}  // namespace

SongQuery::~SongQuery() {
  for (int32_t i = 0; i < terms.count; i++) delete terms.items[i];
}

bool SongQuery::Parse(const std::vector<std::string>& args, std::string* error) {
  for (const std::string& word : args) {
    std::string name, value;
    int32_t op = 0;
    if (!SplitTerm(word, &name, &op, &value)) {
      if (!text.empty()) text += ' ';
      text += word;
      continue;
    }
    const FieldAlias* alias = FindAlias(name);
    if (alias == nullptr) {
      std::vector<std::string> names;
      for (const FieldAlias& known : kFields) names.push_back(known.alias);
      *error = "unknown field '" + name + "' in '" + word + "'" + DidYouMean(name, names) +
               "; fields: " + SongQueryFieldHelp();
      return false;
    }
    if (alias->isText) {
      if (!AddTerm(WDB_Query::Text(alias->field, op, StoredText(*alias, value).c_str()), error))
        return false;
      continue;
    }
    std::vector<Bound> bounds;
    if (!NumberBounds(*alias, op, value, &bounds)) {
      *error = "'" + name + "' needs a number or a range A..B in '" + word + "'";
      return false;
    }
    for (const Bound& bound : bounds) {
      if (!AddTerm(WDB_Query::Number(alias->field, bound.op, bound.number), error)) return false;
    }
  }
  return ExcludeUnknownYears(error);
}

bool SongQuery::AddTerm(WDB_Query* term, std::string* error) {
  if (term != nullptr && terms.Add(term)) return true;
  delete term;
  *error = "out of memory";
  return false;
}

// A song without a year stores 0, which every upper bound takes in; an upper bound on the year
// means songs with a known year unless "year=0" asks for the unknown ones too.
bool SongQuery::ExcludeUnknownYears(std::string* error) {
  bool bounded = false;
  for (int32_t i = 0; i < terms.count; i++) {
    const WDB_Query& term = *terms.items[i];
    if (std::strcmp(term.fieldName, "Year") != 0) continue;
    const int32_t year = term.value.number;
    // Asked for the unknown years, or a lower bound that leaves them out already.
    if ((term.op == opIs && year == 0) || (term.op == opGE && year > 0) ||
        (term.op == opGT && year >= 0)) {
      return true;
    }
    bounded = bounded || (term.op == opLT && year > 1) || (term.op == opLE && year > 0);
  }
  return !bounded || AddTerm(WDB_Query::Number("Year", opGT, 0), error);
}

const char* SongQueryFieldHelp() {
  static const std::string help = [] {
    std::string names;
    for (const platform::AudioFormat& format : platform::AudioFormats()) {
      names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return "title artist album trackname path comment genre (texts); id year plays length "
           "(seconds) format (" +
           names + ") bpm track (or tracknum) size (numbers)";
  }();
  return help.c_str();
}
