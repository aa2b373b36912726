// The facade's song matching: whether one song the caller holds satisfies an or-list and an
// and-list of query terms, or one term. This evaluation is the library's own, not the table
// query's: a given or-list decides alone, only seven text fields can be named, "Genre" is the
// name of the song's genre number, and opContains looks for the whole comparison text.
// MatchesQuery holds the library lock; MatchesSingleQuery touches nothing shared.

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/WDB_Query.h"
#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "platform/AsciiCase.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/TextFolding.h"
#include "schema/FixedText.h"

namespace {

// The text of the field `fieldName` (compared exactly) of `song`; false for any other name.
bool SongFieldText(const TMVR_Song& song, const char* fieldName, std::string& text) {
  struct Field {
    const char* name;
    const char* text;
    size_t size;
  };
  const Field fields[] = {
      {"Title", song.Title, sizeof(song.Title)},
      {"Artist", song.Artist, sizeof(song.Artist)},
      {"Album", song.Album, sizeof(song.Album)},
      {"TrackName", song.TrackName, sizeof(song.TrackName)},
      {"FilePath", song.FilePath, sizeof(song.FilePath)},
      {"Comment", song.Comment, sizeof(song.Comment)},
  };
  for (const Field& field : fields) {
    if (std::strcmp(fieldName, field.name) == 0) {
      text.assign(field.text, FixedTextLength(field.text, field.size));
      return true;
    }
  }
  if (std::strcmp(fieldName, "Genre") == 0) {
    text = GenreName(song.Genre);
    return true;
  }
  return false;
}

// Reads `text` as a decimal integer when the whole text is one (an optional sign and digits,
// within the signed 32-bit range). False otherwise.
bool WholeDecimal(const std::string& text, int32_t& number) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (text[0] == '-') value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  number = static_cast<int32_t>(value);
  return true;
}

const char* OperatorLine(int32_t op) {
  switch (op) {
    case opContains:
      return "CMervale::MatchesSingleQuery - Operator 'opContains'";
    case opIs:
      return "CMervale::MatchesSingleQuery - Operator 'opIs'";
    case opIsNot:
      return "CMervale::MatchesSingleQuery - Operator 'opIsNot'";
    case opLT:
      return "CMervale::MatchesSingleQuery - Operator 'opLT'";
    case opGT:
      return "CMervale::MatchesSingleQuery - Operator 'opGT'";
    case opLE:
      return "CMervale::MatchesSingleQuery - Operator 'opLE'";
    case opGE:
      return "CMervale::MatchesSingleQuery - Operator 'opGE'";
    default:
      return nullptr;
  }
}

// A text comparison value against the lower-cased field text.
bool TextMatches(int32_t op, const std::string& field, const std::string& value) {
  switch (op) {
    case opContains:
      return field.find(value) != std::string::npos;
    case opIs:
      return field == value;
    case opIsNot:
      return field != value;
    default:
      return false;
  }
}

// A number comparison value against the field text read as a whole decimal integer, the field
// on the left; no match when the text is not one.
bool NumberMatches(int32_t op, const std::string& field, int32_t value) {
  int32_t number = 0;
  if (op == opContains || !WholeDecimal(field, number)) return false;
  switch (op) {
    case opIs:
      return number == value;
    case opIsNot:
      return number != value;
    case opLT:
      return number < value;
    case opGT:
      return number > value;
    case opLE:
      return number <= value;
    case opGE:
      return number >= value;
    default:
      return false;
  }
}

// Logs each term of `terms` under its header: its text, or its number.
void LogTerms(const VXList<WDB_Query*>* terms) {
  if (terms == nullptr) {
    Log("      None.");
    return;
  }
  for (int32_t i = 0; i < terms->count; i++) {
    const WDB_Query* term = terms->items[i];
    if (term != nullptr && !term->isString) {
      LogLine(kLogBufferBytes, "      %ld", static_cast<long>(term->value.number));
    } else {
      const char* text = term == nullptr || term->value.text == nullptr ? "" : term->value.text;
      LogLine(kLogBufferBytes, "      %s", text);
    }
  }
}

}  // namespace

bool MVRENG_CMervale::MatchesQuery(TMVR_Song& song, VXList<WDB_Query*>* orQuery,
                                   VXList<WDB_Query*>* andQuery) {
  LockGuard guard(*this);
  LogLine(kLogBufferBytes, "CMervale::MatchesQuery - Matching song %s, %s, %s",
          FixedTextString(song.Artist).c_str(), FixedTextString(song.Album).c_str(),
          FixedTextString(song.Title).c_str());
  Log("   orQuery:");
  LogTerms(orQuery);
  Log("   andQuery:");
  LogTerms(andQuery);
  if (orQuery != nullptr) {
    for (int32_t i = 0; i < orQuery->count; i++) {
      WDB_Query* term = orQuery->items[i];
      if (term != nullptr && MatchesSingleQuery(song, *term)) return true;
    }
    Log("CMervale::MatchesQuery - orQuery failed, no match.");
    return false;
  }
  if (andQuery == nullptr) return true;
  for (int32_t i = 0; i < andQuery->count; i++) {
    WDB_Query* term = andQuery->items[i];
    if (term == nullptr || !MatchesSingleQuery(song, *term)) {
      Log("CMervale::MatchesQuery - andQuery failed, no match.");
      return false;
    }
  }
  return true;
}

bool MVRENG_CMervale::MatchesSingleQuery(TMVR_Song& song, WDB_Query& term) {
  char fieldName[sizeof(term.fieldName) + 1] = {};
  std::memcpy(fieldName, term.fieldName, sizeof(term.fieldName));
  std::string field;
  if (!SongFieldText(song, fieldName, field)) return false;
  LogLine(kMatchLogBufferBytes, "CMervale::MatchesSingleQuery - Field value is %s", field.c_str());
  std::string value;
  if (term.isString) {
    value = term.value.text == nullptr ? "" : term.value.text;
    if (database != nullptr && database->foldForMatching) {
      std::string folded;
      platform::FoldForMatching(field.data(), field.size(), &folded);
      field.swap(folded);
      platform::FoldForMatching(value.data(), value.size(), &folded);
      value.swap(folded);
    } else {
      field = platform::AsciiLowered(field);
      value = platform::AsciiLowered(value);
    }
    LogLine(kMatchLogBufferBytes,
            "CMervale::MatchesSingleQuery - Comparing string field value %s against comparison "
            "value %s",
            field.c_str(), value.c_str());
  }
  const char* operatorLine = OperatorLine(term.op);
  bool match = false;
  if (operatorLine != nullptr) {
    Log(operatorLine);
    match = term.isString ? TextMatches(term.op, field, value)
                          : NumberMatches(term.op, field, term.value.number);
  }
  LogLine(kMatchLogBufferBytes, "CMervale::MatchesSingleQuery - Returning %d", match ? 1 : 0);
  return match;
}
