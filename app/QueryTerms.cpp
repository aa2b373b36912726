// Command-line query terms: "field<op>value" words become WDB_Query terms on the song table.

#include "app/QueryTerms.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/Clock.h"

#include "app/SongFields.h"
#include "app/Suggest.h"

namespace {

struct OperatorToken {
  const char* token;
  int32_t op;
};

// Longest tokens first, so ">=" is not read as ">".
constexpr OperatorToken kOperators[] = {{"!=", opIsNot},   {">=", opGE}, {"<=", opLE},
                                        {":", opContains}, {"=", opIs},  {">", opGT},
                                        {"<", opLT}};

// The field a query term names; null when no field of that name takes queries.
const SongField* FindQueryField(const std::string& name) {
  const SongField* field = FindSongField(name);
  return field != nullptr && field->stored != nullptr ? field : nullptr;
}

// Every name a query term may use.
std::vector<std::string> QueryFieldNames() {
  std::vector<std::string> names;
  for (const std::string& name : SongFieldNames()) {
    if (FindQueryField(name) != nullptr) names.push_back(name);
  }
  return names;
}

// One character of a query word, and whether quoting or a backslash made it plain text.
struct Lexed {
  char c;
  bool plain;
};

// The characters of `word`: a double quote begins or ends a quoted stretch (and is dropped), a
// backslash makes the next character plain text (and is dropped; one at the end stays).
std::vector<Lexed> Lex(const std::string& word) {
  std::vector<Lexed> chars;
  bool quoted = false;
  for (size_t i = 0; i < word.size(); i++) {
    if (word[i] == '"') {
      quoted = !quoted;
    } else if (word[i] == '\\' && i + 1 < word.size()) {
      chars.push_back({word[++i], true});
    } else {
      chars.push_back({word[i], quoted});
    }
  }
  return chars;
}

std::string TextOf(const std::vector<Lexed>& chars, size_t from = 0) {
  std::string text;
  for (size_t i = from; i < chars.size(); i++) text += chars[i].c;
  return text;
}

// Splits "name<op>value" at the first operator character that is not plain text; false when
// there is none, when a name of plain letters does not come before it, or when a space follows it
// ("Re: Blue" is text, not a term of the field "Re").
bool SplitTerm(const std::vector<Lexed>& chars, std::string* name, int32_t* op,
               std::string* value) {
  size_t at = 0;
  while (at < chars.size() && (chars[at].plain || std::strchr(":=!<>", chars[at].c) == nullptr)) {
    at++;
  }
  if (at == chars.size() || at == 0) return false;
  for (size_t i = 0; i < at; i++) {
    if (chars[i].plain || !std::isalpha(static_cast<unsigned char>(chars[i].c))) return false;
  }
  for (const OperatorToken& token : kOperators) {
    const size_t length = std::strlen(token.token);
    bool matches = at + length <= chars.size();
    for (size_t i = 0; matches && i < length; i++) {
      matches = !chars[at + i].plain && chars[at + i].c == token.token[i];
    }
    if (!matches) continue;
    if (at + length < chars.size() && !chars[at + length].plain &&
        std::isspace(static_cast<unsigned char>(chars[at + length].c))) {
      return false;
    }
    *name = TextOf(chars).substr(0, at);
    *op = token.op;
    *value = TextOf(chars, at + length);
    return true;
  }
  return false;
}

enum class NumberRead { kRead, kNotANumber, kOutOfRange };

// The whole decimal number `text`; false for anything else.
bool Digits(const std::string& text, int64_t* number) {
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, *number);
  return !text.empty() && read.ptr == end && read.ec == std::errc() && *number >= 0;
}

// A time given as a day ("2026-12-01": when that local day begins) or as a span before now
// ("-30d", "-12h", "-2w"), in Unix seconds; false for any other text (a plain number among them).
bool TimeValue(const std::string& value, int64_t* unixTime) {
  int64_t year = 0, month = 0, day = 0, count = 0;
  if (value.size() == 10 && value[4] == '-' && value[7] == '-') {
    return Digits(value.substr(0, 4), &year) && Digits(value.substr(5, 2), &month) &&
           Digits(value.substr(8, 2), &day) &&
           LocalDayStart(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                         unixTime);
  }
  if (value.size() < 3 || value[0] != '-' || !Digits(value.substr(1, value.size() - 2), &count)) {
    return false;
  }
  const char unit = value.back();
  const int64_t seconds = unit == 'h' ? 3600 : unit == 'd' ? 86400 : unit == 'w' ? 604800 : 0;
  if (seconds == 0 || count > INT32_MAX / seconds) return false;
  *unixTime = CurrentUnixTime() - count * seconds;
  return true;
}

// Reads a number value: decimal digits with an optional minus sign, within the field's range;
// lengths are given in seconds and formats may be named.
NumberRead ParseNumber(const SongField& alias, const std::string& value, int32_t* number) {
  if (std::strcmp(alias.stored, "Format") == 0) {
    const platform::AudioFormat* format = platform::AudioFormatByName(value.c_str());
    if (format != nullptr) {
      *number = format->code;
      return NumberRead::kRead;
    }
  }
  int64_t parsed = 0;
  if (alias.isTime && TimeValue(value, &parsed)) {
    if (parsed < alias.min || parsed > alias.max) return NumberRead::kOutOfRange;
    *number = static_cast<int32_t>(parsed);
    return NumberRead::kRead;
  }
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
std::string StoredText(const SongField& alias, std::string value) {
  if (std::strcmp(alias.stored, "FilePath") == 0) {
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

// Reads `text` and adds the test `op` with its number to `bounds` when it is one.
NumberRead AddBound(const SongField& alias, int32_t op, const std::string& text,
                    std::vector<Bound>* bounds) {
  int32_t number = 0;
  const NumberRead read = ParseNumber(alias, text, &number);
  if (read == NumberRead::kRead) bounds->push_back({op, number});
  return read;
}

// The tests of a number term: one for "year>=1990", two for the range "year:1990..1999", one
// for an open range ("year:1990..", "year:..1999"), the shell leaving ranges alone. kNotANumber
// also for a range with neither end.
NumberRead NumberBounds(const SongField& alias, int32_t op, const std::string& value,
                        std::vector<Bound>* bounds) {
  const size_t dots = value.find("..");
  if (op != opContains || dots == std::string::npos) return AddBound(alias, op, value, bounds);
  const std::string low = value.substr(0, dots), high = value.substr(dots + 2);
  if (low.empty() && high.empty()) return NumberRead::kNotANumber;
  NumberRead read = low.empty() ? NumberRead::kRead : AddBound(alias, opGE, low, bounds);
  if (read == NumberRead::kRead && !high.empty()) read = AddBound(alias, opLE, high, bounds);
  return read;
}

}  // namespace

SongQuery::~SongQuery() {
  for (int32_t i = 0; i < terms.count; i++) delete terms.items[i];
}

bool SongQuery::Parse(const std::vector<std::string>& args, std::string* error) {
  for (const std::string& word : args) {
    std::string name, value;
    int32_t op = 0;
    const std::vector<Lexed> chars = Lex(word);
    if (!SplitTerm(chars, &name, &op, &value)) {
      if (!text.empty()) text += ' ';
      text += TextOf(chars);
      continue;
    }
    const SongField* alias = FindQueryField(name);
    if (alias == nullptr) {
      *error = "unknown field '" + name + "' in '" + word + "'" +
               DidYouMean(name, QueryFieldNames()) + "; fields: " + SongQueryFieldHelp() +
               "; to search for the text itself, quote it ('\"" + word +
               "\"') or put a backslash before the '" + word.substr(name.size(), 1) + "'";
      return false;
    }
    if (alias->kind == FieldKind::kText) {
      if (!AddTextTerm(*alias, op, value, error)) return false;
      continue;
    }
    std::vector<Bound> bounds;
    const NumberRead read = NumberBounds(*alias, op, value, &bounds);
    if (read == NumberRead::kNotANumber) {
      *error = "'" + name + "' needs a number in '" + word + "'";
      return false;
    }
    if (read == NumberRead::kOutOfRange) {
      *error = "'" + name + "' takes a number from " + std::to_string(alias->min) + " to " +
               std::to_string(alias->max) + " in '" + word + "'";
      return false;
    }
    for (const Bound& bound : bounds) {
      if (!AddTerm(WDB_Query::Number(alias->stored, bound.op, bound.number), error)) return false;
    }
  }
  return ExcludeUnknownYears(error);
}

void SongQuery::LinkToCatalogues() {
  for (const auto& [index, links] : linked_) terms.items[index]->links = links();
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

bool SongQuery::AddExactText(const std::string& field, const std::string& value,
                             std::string* error) {
  const SongField* alias = FindQueryField(field);
  if (alias == nullptr || alias->kind != FieldKind::kText) {
    *error = "'" + field + "' is no text field";
    return false;
  }
  return AddTextTerm(*alias, opIs, value, error);
}

bool SongQuery::AddTextTerm(const SongField& alias, int32_t op, const std::string& value,
                            std::string* error) {
  if (!AddTerm(WDB_Query::Text(alias.stored, op, StoredText(alias, value).c_str()), error)) {
    return false;
  }
  if (alias.links != nullptr) linked_.push_back({terms.count - 1, alias.links});
  return true;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, started = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
      continue;
    }
    // Quotes and backslashes stay in the word, for the terms to read.
    word += c;
    started = true;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    }
  }
  if (started) words.push_back(word);
  return words;
}
