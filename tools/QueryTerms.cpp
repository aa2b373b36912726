// Command-line query terms: "field<op>value" words become WDB_Query terms on the song table.

#include "tools/QueryTerms.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/AudioFormats.h"

namespace {

struct FieldAlias {
  const char* alias;
  const char* field;
  bool isText;
  int64_t min = 0;  // the values a number term may give, in the user's unit
  int64_t max = 0;
  int32_t scale = 1;  // stored value per unit given (lengths are typed in seconds)
};

constexpr int64_t kShortMin = INT16_MIN, kShortMax = INT16_MAX;
constexpr int64_t kLongMin = INT32_MIN, kLongMax = INT32_MAX;

// Text fields take text terms ("genre" compares the genre's name); numbers take number terms
// within the range of the field that stores them.
constexpr FieldAlias kFields[] = {
    {"title", "Title", true},
    {"artist", "Artist", true},
    {"album", "Album", true},
    {"track", "TrackName", true},
    {"path", "FilePath", true},
    {"comment", "Comment", true},
    {"genre", "Genre", true},
    {"id", "SongID", false, kLongMin, kLongMax},
    {"year", "Year", false, kShortMin, kShortMax},
    {"plays", "Plays", false, kLongMin, kLongMax},
    {"length", "Length", false, kLongMin / 1000, kLongMax / 1000, 1000},
    {"format", "Format", false, kShortMin, kShortMax},
    {"bpm", "BPM", false, kShortMin, kShortMax},
    {"tracknum", "TrackNum", false, kShortMin, kShortMax},
    {"size", "FileSize", false, kLongMin, kLongMax},
};

struct OperatorToken {
  const char* token;
  int32_t op;
};

// Longest tokens first, so ">=" is not read as ">".
constexpr OperatorToken kOperators[] = {{"!=", opIsNot},   {">=", opGE}, {"<=", opLE},
                                        {":", opContains}, {"=", opIs},  {">", opGT},
                                        {"<", opLT}};

bool SameLetters(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

const FieldAlias* FindAlias(const std::string& name) {
  for (const FieldAlias& alias : kFields) {
    if (SameLetters(alias.alias, name.c_str())) return &alias;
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

enum class NumberRead { kRead, kNotANumber, kOutOfRange };

// Reads a number value: decimal digits with an optional minus sign, within the field's range;
// lengths are given in seconds and formats may be named.
NumberRead ParseNumber(const FieldAlias& alias, const std::string& value, int32_t* number) {
  if (std::strcmp(alias.field, "Format") == 0) {
    const platform::AudioFormat* format = platform::AudioFormatByName(value.c_str());
    if (format != nullptr) {
      *number = format->code;
      return NumberRead::kRead;
    }
  }
  int64_t parsed = 0;
  const char* end = value.data() + value.size();
  const std::from_chars_result read = std::from_chars(value.data(), end, parsed);
  if (value.empty() || read.ptr != end) return NumberRead::kNotANumber;
  // Digits that run on past 64 bits are still a number, only out of range.
  if (read.ec == std::errc::result_out_of_range || parsed < alias.min || parsed > alias.max) {
    return NumberRead::kOutOfRange;
  }
  *number = static_cast<int32_t>(parsed * alias.scale);
  return NumberRead::kRead;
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
      *error = "unknown field '" + name + "' in '" + word + "'; fields: " + SongQueryFieldHelp();
      return false;
    }
    WDB_Query* term = nullptr;
    if (alias->isText) {
      term = WDB_Query::Text(alias->field, op, StoredText(*alias, value).c_str());
    } else {
      int32_t number = 0;
      const NumberRead read = ParseNumber(*alias, value, &number);
      if (read == NumberRead::kNotANumber) {
        *error = "'" + name + "' needs a number in '" + word + "'";
        return false;
      }
      if (read == NumberRead::kOutOfRange) {
        *error = "'" + name + "' takes a number from " + std::to_string(alias->min) + " to " +
                 std::to_string(alias->max) + " in '" + word + "'";
        return false;
      }
      term = WDB_Query::Number(alias->field, op, number);
    }
    if (term == nullptr || !terms.Add(term)) {
      delete term;
      *error = "out of memory";
      return false;
    }
  }
  return true;
}

const char* SongQueryFieldHelp() {
  static const std::string help = [] {
    std::string names;
    for (const platform::AudioFormat& format : platform::AudioFormats()) {
      names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return "title artist album track path comment genre (texts); id year plays length (seconds) "
           "format (" +
           names + ") bpm tracknum size (numbers)";
  }();
  return help.c_str();
}
