// The fields of a song as the user names them: one table, read by the query terms, the --format
// templates, the --sort keys, the table's columns, the web server's sort keys and its field list
// (GET /api/fields), the `fields` command and the shell completions. A new field is one row here.
// Constant data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/WDB_Query.h"
#include "schema/LibraryRecords.h"

// How a query term compares a field.
enum class FieldKind {
  kText,   // contains, is, is not, on the shown text ("genre" on the genre's name)
  kNumber  // is, is not, <, >, <=, >= and ranges, within the field's range
};

// One field of a song.
struct SongField {
  const char* name;   // as written in {name}, --sort, query terms and the API's sort keys
  const char* alias;  // another name for the same field ("tracknum"); null for none
  const char* about;  // a few words for the help
  // The value as shown ("3:07" for a length, the host path for a path).
  std::string (*text)(const TMVR_Song& song);
  // The value to sort by for number fields; null for texts, which sort by their letters.
  int64_t (*number)(const TMVR_Song& song);
  const char* json;  // its key in a song's JSON object (SongJson)
  // The song table's field a query term tests; null when queries do not take the field.
  const char* stored = nullptr;
  FieldKind kind = FieldKind::kText;
  int64_t min = 0, max = 0;  // the values a number term may give, in the user's unit
  int32_t scale = 1;         // stored value per unit given (lengths are typed in seconds)
  bool pageSort = false;     // the web server's pages sort by its stored value
  // A time (Unix seconds): a term may also give a day ("2026-12-01", the local day's start) or
  // a time before now ("-30d", "-12h", "-2w").
  bool isTime = false;
  // The links through which the shown text is found from the stored field (a genre named in the
  // "Genres" catalogue, an album's artist), for a query term and the web server's sort; null when
  // the stored text is the shown one.
  WDB_TextLinks (*links)() = nullptr;
};

// Every field, in the order the help lists them.
const std::vector<SongField>& SongFields();
// The field called `name` or by its alias (letters in any case); null when there is none.
const SongField* FindSongField(const std::string& name);
// Every field's name, each followed by its alias when it has one, in the table's order.
std::vector<std::string> SongFieldNames();
// "{id} {artist} ...": every field as a placeholder, for help texts.
std::string SongTemplateHelp();
// The fields a query term may use, for help texts: "artist album ... (texts); id track (or
// tracknum) ... length (seconds) format (mp3, ...) ... (numbers)".
std::string SongQueryFieldHelp();

// "3:07" for 187000 milliseconds; "1:02:03" from an hour on.
std::string FormatLength(int64_t milliseconds);
// The host path of a stored library path (the stored text when it cannot be mapped).
std::string DisplayPath(const char* libraryPath);
// As DisplayPath for a song in a listing: the host path as its folder maps it (the folder
// checked once), the file's own name not looked up, so a listing costs no system call per song.
std::string ShownSongPath(const char* libraryPath);
// The name of format `format` ("mp3"), or "" for a code the format table does not hold.
const char* FormatName(int16_t format);
