// Song output of the command-line application: table, template and JSON lines.

#include "tools/SongOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/AudioFormats.h"
#include "platform/Paths.h"

namespace {

const char* FormatName(int16_t format) {
  const platform::AudioFormat* row = platform::AudioFormatByCode(format);
  return row != nullptr ? row->name : "";
}

// Length of a UTF-8 sequence starting with `lead`, or 0 when it cannot start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Length of the valid UTF-8 sequence at `text`, or 0 when it is not one.
int ValidSequence(const unsigned char* text) {
  int length = SequenceLength(text[0]);
  for (int i = 1; i < length; i++) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Characters shown on a terminal (one per UTF-8 sequence or stray byte).
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) width++;
  }
  return width;
}

// `text` cut to `width` characters on a character boundary, with "…" when cut.
std::string Fit(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  size_t kept = 0, at = 0;
  while (at < text.size() && kept + 1 < width) {
    at++;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at++;
    kept++;
  }
  return text.substr(0, at) + "\xE2\x80\xA6";
}

std::string Pad(const std::string& text, size_t width) {
  size_t shown = DisplayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

// The value of placeholder `name` for `song`; false for an unknown name.
bool FieldText(const TMVR_Song& song, const std::string& name, std::string* value) {
  if (name == "id")
    *value = std::to_string(song.SongID);
  else if (name == "artist")
    *value = song.Artist;
  else if (name == "album")
    *value = song.Album;
  else if (name == "title")
    *value = song.Title;
  else if (name == "length")
    *value = FormatLength(song.Length);
  else if (name == "path")
    *value = DisplayPath(song.FilePath);
  else if (name == "year")
    *value = std::to_string(song.Year);
  else if (name == "genre")
    *value = GenreName(song.Genre);
  else if (name == "plays")
    *value = std::to_string(song.Plays);
  else if (name == "track")
    *value = std::to_string(song.TrackNum);
  else if (name == "comment")
    *value = song.Comment;
  else if (name == "format")
    *value = FormatName(song.Format);
  else
    return false;
  return true;
}

std::string ExpandTemplate(const TMVR_Song& song, const std::string& format) {
  std::string line;
  for (size_t at = 0; at < format.size();) {
    size_t close = format[at] == '{' ? format.find('}', at) : std::string::npos;
    std::string value;
    if (close != std::string::npos &&
        FieldText(song, format.substr(at + 1, close - at - 1), &value)) {
      line += value;
      at = close + 1;
    } else {
      line += format[at++];
    }
  }
  return line;
}

struct Column {
  const char* heading;
  const char* field;
  size_t limit;
};

void PrintTable(const VXList<TMVR_Song>& songs, bool showPlays, FILE* out) {
  std::vector<Column> columns = {{"ID", "id", 8},
                                 {"ARTIST", "artist", 24},
                                 {"ALBUM", "album", 24},
                                 {"TITLE", "title", 32},
                                 {"LENGTH", "length", 8}};
  if (showPlays) columns.push_back({"PLAYS", "plays", 8});
  columns.push_back({"PATH", "path", 4096});
  std::vector<std::vector<std::string>> cells(static_cast<size_t>(songs.count));
  std::vector<size_t> widths;
  for (const Column& column : columns) widths.push_back(std::strlen(column.heading));
  for (int32_t i = 0; i < songs.count; i++) {
    for (size_t c = 0; c < columns.size(); c++) {
      std::string value;
      FieldText(songs.items[i], columns[c].field, &value);
      cells[static_cast<size_t>(i)].push_back(Fit(value, columns[c].limit));
      widths[c] = std::max(widths[c], DisplayWidth(cells[static_cast<size_t>(i)].back()));
    }
  }
  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t c = 0; c < row.size(); c++) {
      line += c + 1 == row.size() ? row[c] : Pad(row[c], widths[c]) + "  ";
    }
    std::fprintf(out, "%s\n", line.c_str());
  };
  std::vector<std::string> headings;
  for (const Column& column : columns) headings.push_back(column.heading);
  printRow(headings);
  for (const auto& row : cells) printRow(row);
}

void PrintJsonLine(const TMVR_Song& song, FILE* out) {
  std::fprintf(out,
               "{\"id\":%d,\"artist\":%s,\"album\":%s,\"title\":%s,\"track\":%d,\"year\":%d,"
               "\"genre\":%s,\"length_ms\":%d,\"plays\":%d,\"format\":%s,\"deleted\":%s,"
               "\"path\":%s}\n",
               song.SongID, JsonString(song.Artist).c_str(), JsonString(song.Album).c_str(),
               JsonString(song.Title).c_str(), song.TrackNum, song.Year,
               JsonString(GenreName(song.Genre)).c_str(), song.Length, song.Plays,
               JsonString(FormatName(song.Format)).c_str(),
               (song.Flags & kDeletedMark) != 0 ? "true" : "false",
               JsonString(DisplayPath(song.FilePath).c_str()).c_str());
}

}  // namespace

void PrintSongs(const VXList<TMVR_Song>& songs, const SongOutputOptions& options, FILE* out) {
  switch (options.layout) {
    case SongLayout::kTable:
      PrintTable(songs, options.showPlays, out);
      break;
    case SongLayout::kTemplate:
      for (int32_t i = 0; i < songs.count; i++) {
        std::fprintf(out, "%s\n", ExpandTemplate(songs.items[i], options.format).c_str());
      }
      break;
    case SongLayout::kJson:
      for (int32_t i = 0; i < songs.count; i++) PrintJsonLine(songs.items[i], out);
      break;
  }
}

void PrintSongDetails(const TMVR_Song& song, FILE* out) {
  std::fprintf(out, "id:        %d%s\n", song.SongID,
               (song.Flags & kDeletedMark) != 0 ? " (marked as deleted)" : "");
  std::fprintf(out, "title:     %s\nartist:    %s\nalbum:     %s\n", song.Title, song.Artist,
               song.Album);
  std::fprintf(out, "track:     %d of %d\nyear:      %d\ngenre:     %s\n", song.TrackNum,
               song.TrackCount, song.Year, GenreName(song.Genre));
  std::fprintf(out, "length:    %s\nformat:    %s\nplays:     %d\n",
               FormatLength(song.Length).c_str(), FormatName(song.Format), song.Plays);
  std::fprintf(out, "comment:   %s\nfile size: %d bytes\npath:      %s\n", song.Comment,
               song.FileSize, DisplayPath(song.FilePath).c_str());
}

std::string FormatLength(int64_t milliseconds) {
  int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string DisplayPath(const char* libraryPath) {
  std::string host = platform::HostPath(libraryPath);
  return host.empty() ? std::string(libraryPath) : host;
}

std::string JsonString(const char* text) {
  std::string json = "\"";
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  while (*at != '\0') {
    unsigned char c = *at;
    int length = ValidSequence(at);
    if (length == 0) {
      json += "\\ufffd";
      at++;
    } else if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
      at++;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      json += escaped;
      at++;
    } else {
      json.append(reinterpret_cast<const char*>(at), static_cast<size_t>(length));
      at += length;
    }
  }
  return json + "\"";
}

const char* SongTemplateHelp() {
  return "{id} {artist} {album} {title} {length} {path} {year} {genre} {plays} {track} "
         "{comment} {format}";
}
