// The table of a song's fields.

#include "app/SongFields.h"

#include <climits>
#include <cstdio>

#include "engine/WDB_Query.h"
#include "platform/AudioFormats.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include "app/CatalogueView.h"
#include "app/Suggest.h"

namespace {

// Takes the type of the field it is given: 16-bit fields such as TrackNum are promoted to int and
// print as numbers, while the size row casts to uint32_t first, so a stored FileSize of -1 shows
// as 4294967295.
template <class T>
std::string Decimal(T value) {
  return std::to_string(value);
}

// A stored time as its local day; empty for none (0).
std::string DayText(int32_t unixTime) { return unixTime == 0 ? "" : LocalDateText(unixTime); }

// Bounds for the min and max of the rows, held as int64_t like those members. They follow the
// width of the stored field, so a row whose field changes its type needs the other pair.
constexpr int64_t kShortMin = INT16_MIN, kShortMax = INT16_MAX;
// The length row divides these by its scale of 1000: the largest term is 2147483 seconds, which
// becomes 2147483000 stored milliseconds and still fits 32 bits.
constexpr int64_t kLongMin = INT32_MIN, kLongMax = INT32_MAX;
constexpr FieldKind kText = FieldKind::kText, kNumber = FieldKind::kNumber;

// Text fields take text terms ("genre" compares the genre's name, "format" takes its name or
// code); numbers take number terms within the range of the field that stores them.
const std::vector<SongField> kSongFields = {
    {"id", nullptr, "the song's identifier", [](const TMVR_Song& s) { return Decimal(s.SongID); },
     [](const TMVR_Song& s) -> int64_t { return s.SongID; }, "id", "SongID", kNumber, kLongMin,
     kLongMax, 1, true},
    {"artist", nullptr, "text", [](const TMVR_Song& s) { return std::string(s.Artist); }, nullptr,
     "artist", "Artist", kText, 0, 0, 1, true},
    {"album", nullptr, "text", [](const TMVR_Song& s) { return std::string(s.Album); }, nullptr,
     "album", "Album", kText, 0, 0, 1, true},
    {"title", nullptr, "text", [](const TMVR_Song& s) { return std::string(s.Title); }, nullptr,
     "title", "Title", kText, 0, 0, 1, true},
    {"track", "tracknum", "the track number",
     [](const TMVR_Song& s) { return Decimal(s.TrackNum); },
     [](const TMVR_Song& s) -> int64_t { return s.TrackNum; }, "track", "TrackNum", kNumber,
     kShortMin, kShortMax, 1, true},
    {"disc", "discnum", "the disc number, 0 when unknown",
     [](const TMVR_Song& s) { return Decimal(s.AutoStartMil); },
     [](const TMVR_Song& s) -> int64_t { return s.AutoStartMil; }, "disc", "AutoStartMil", kNumber,
     kLongMin, kLongMax, 1, true},
    {"discs", nullptr, "the album's number of discs, 0 when unknown",
     [](const TMVR_Song& s) { return Decimal(s.AutoEndMil); },
     [](const TMVR_Song& s) -> int64_t { return s.AutoEndMil; }, "discs"},
    {"albumartist", nullptr, "the album's artist (\"Various Artists\" for a compilation)",
     [](const TMVR_Song& s) { return SongAlbumArtist(s); }, nullptr, "albumartist", "Artist", kText,
     0, 0, 1, true, false, AlbumArtistLinks},
    {"tracks", nullptr, "the album's number of tracks, 0 when unknown",
     [](const TMVR_Song& s) { return Decimal(s.TrackCount); },
     [](const TMVR_Song& s) -> int64_t { return s.TrackCount; }, "tracks"},
    {"trackname", nullptr, "text", [](const TMVR_Song& s) { return std::string(s.TrackName); },
     nullptr, "trackname", "TrackName", kText},
    {"year", nullptr, "number, 0 when unknown", [](const TMVR_Song& s) { return Decimal(s.Year); },
     [](const TMVR_Song& s) -> int64_t { return s.Year; }, "year", "Year", kNumber, kShortMin,
     kShortMax, 1, true},
    {"genre", nullptr, "the genre's name (every genre the tags name, \"; \" between them)",
     [](const TMVR_Song& s) { return SongGenreText(s); }, nullptr, "genre", "Genre", kText, 0, 0, 1,
     true, false, GenreLinks},
    {"length", nullptr, "m:ss", [](const TMVR_Song& s) { return FormatLength(s.Length); },
     [](const TMVR_Song& s) -> int64_t { return s.Length; }, "length_ms", "Length", kNumber,
     kLongMin / 1000, kLongMax / 1000, 1000, true},
    {"plays", nullptr, "times played", [](const TMVR_Song& s) { return Decimal(s.Plays); },
     [](const TMVR_Song& s) -> int64_t { return s.Plays; }, "plays", "Plays", kNumber, kLongMin,
     kLongMax, 1, true},
    {"format", nullptr, "the format's name (mp3, flac, ...)",
     [](const TMVR_Song& s) { return std::string(FormatName(s.Format)); }, nullptr, "format",
     "Format", kNumber, kShortMin, kShortMax, 1, true},
    {"size", nullptr, "file size in bytes",
     [](const TMVR_Song& s) { return Decimal(static_cast<uint32_t>(s.FileSize)); },
     [](const TMVR_Song& s) -> int64_t { return static_cast<uint32_t>(s.FileSize); }, "size",
     "FileSize", kNumber, kLongMin, kLongMax, 1, true},
    {"bpm", nullptr, "beats per minute", [](const TMVR_Song& s) { return Decimal(s.BPM); },
     [](const TMVR_Song& s) -> int64_t { return s.BPM; }, "bpm", "BPM", kNumber, kShortMin,
     kShortMax},
    {"imported", nullptr, "the day it was imported (a day, -30d, or Unix seconds in a query)",
     [](const TMVR_Song& s) { return DayText(s.ImportDate); },
     [](const TMVR_Song& s) -> int64_t { return s.ImportDate; }, "imported", "ImportDate", kNumber,
     0, kLongMax, 1, true, true},
    {"played", nullptr, "the day it was last played, empty when never",
     [](const TMVR_Song& s) { return DayText(s.PlayDate); },
     [](const TMVR_Song& s) -> int64_t { return s.PlayDate; }, "played", "PlayDate", kNumber, 0,
     kLongMax, 1, true, true},
    {"comment", nullptr, "text", [](const TMVR_Song& s) { return std::string(s.Comment); }, nullptr,
     "comment", "Comment", kText},
    {"path", nullptr, "the file's path",
     [](const TMVR_Song& s) { return ShownSongPath(s.FilePath); }, nullptr, "path", "FilePath",
     kText},
};

}  // namespace

// The table is filled during static initialisation, so a static initialiser in another source file
// must not rely on it: it may run first and find no rows.
const std::vector<SongField>& SongFields() { return kSongFields; }

// Walks the table in order and returns a pointer into it, valid as long as the table itself, so
// SongListing can keep it in its columns. SongListing uses the result for "id", "artist", "path"
// and its other headings without a null check, so those rows must keep their names. For a name
// typed in a template, null makes CheckTemplate report an unknown field and ExpandTemplate leave
// the braces as text.
const SongField* FindSongField(const std::string& name) {
  // The first match wins, so a name or alias used by two rows would hide the later one.
  for (const SongField& field : kSongFields) {
    if (SameName(field.name, name.c_str())) return &field;
    if (field.alias != nullptr && SameName(field.alias, name.c_str())) return &field;
  }
  return nullptr;
}

std::vector<std::string> SongFieldNames() {
  std::vector<std::string> names;
  for (const SongField& field : kSongFields) {
    names.push_back(field.name);
    if (field.alias != nullptr) names.push_back(field.alias);
  }
  return names;
}

// Built from SongFieldNames, so an alias gets a placeholder of its own right after its field:
// "{track} {tracknum} {disc} {discnum}".
std::string SongTemplateHelp() {
  std::string help;
  for (const std::string& name : SongFieldNames()) {
    if (!help.empty()) help += ' ';
    help += "{" + name + "}";
  }
  return help;
}

// Sorts the fields into two lists in one pass over the table, adding to each name the notes its
// row calls for, such as "track (or tracknum)" or "length (seconds)".
std::string SongQueryFieldHelp() {
  std::string formats;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    formats += (formats.empty() ? "" : ", ") + std::string(format.name);
  }
  std::string texts, numbers;
  for (const SongField& field : kSongFields) {
    // Leaves out discs and tracks, which can be shown but not queried. It also guards the
    // std::string made from `stored` further down, which must not be given null.
    if (field.stored == nullptr) continue;
    // The kind decides, not whether the row has a number function: format has none, yet is listed
    // with the numbers because its stored code is what a term compares.
    std::string& list = field.kind == FieldKind::kText ? texts : numbers;
    list += (list.empty() ? "" : " ") + std::string(field.name);
    if (field.alias != nullptr) list += std::string(" (or ") + field.alias + ")";
    // The note fits a scale of 1000 only; a row with another scale would be listed without its
    // unit.
    if (field.scale == 1000) list += " (seconds)";
    if (field.isTime) list += " (a day 2026-12-01, a time before now -30d, or Unix seconds)";
    // Made a std::string so that the letters are compared; == on two char pointers would compare
    // addresses.
    if (std::string(field.stored) == "Format") list += " (" + formats + ")";
  }
  return texts + " (texts); " + numbers + " (numbers)";
}

// Drops the part of a second instead of rounding, so 187999 still gives "3:07"; a negative length
// gives "0:00".
std::string FormatLength(int64_t milliseconds) {
  int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
  // Ample for any input: the largest int64_t gives 13 digits of hours, 20 bytes with the minutes,
  // seconds and ending NUL.
  char text[32];
  if (seconds >= 3600) {
    // For 3723000 milliseconds, seconds is 3723: 1 hour, 62 % 60 = 2 minutes and 3 seconds,
    // "1:02:03". The casts match %lld, as int64_t is not long long on every platform.
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    // Below an hour the minutes need no remainder and are not padded: 3599 seconds is "59:59", 5
    // seconds "0:05".
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// An empty host path counts as no mapping. `libraryPath` must not be null, since the fallback
// builds a string from it. SongDetails, which prints a single song, uses this one.
std::string DisplayPath(const char* libraryPath) {
  std::string host = platform::HostPath(libraryPath);
  return host.empty() ? std::string(libraryPath) : host;
}

// Serves the path field and SongJsonObject, which run once for each song listed.
std::string ShownSongPath(const char* libraryPath) {
  std::string host = platform::ShownHostPath(libraryPath);
  return host.empty() ? std::string(libraryPath) : host;
}

// Gives "" rather than null for an unknown code, because callers such as the format row and
// SongDetails build a std::string straight from the result.
const char* FormatName(int16_t format) {
  const platform::AudioFormat* row = platform::AudioFormatByCode(format);
  return row != nullptr ? row->name : "";
}
