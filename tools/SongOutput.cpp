// Song output of the command-line application: table, template and JSON lines.

#include "tools/SongOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/AudioFormats.h"
#include "platform/Paths.h"

#include "tools/Reply.h"

namespace {

// A code with no row in the audio format table gives an empty text, so templates, JSON lines and
// song details show a blank format.
const char* FormatName(int16_t format) {
  const platform::AudioFormat* row = platform::AudioFormatByCode(format);
  return row != nullptr ? row->name : "";
}

// Length of a UTF-8 sequence starting with `lead`, or 0 when it cannot start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; 80 to BF are
  // continuation bytes, and a lead above F4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Length of the valid UTF-8 sequence at `text`, or 0 when it is not one.
int ValidSequence(const unsigned char* text) {
  int length = SequenceLength(text[0]);
  for (int i = 1; i < length; i++) {
    // The closing NUL fails this test too, so a sequence cut off at the end of the string is
    // rejected before anything past the NUL is read.
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Characters shown on a terminal (one per UTF-8 sequence or stray byte).
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text) {
    // Continuation bytes add nothing, so "é", stored as C3 A9, counts once.
    if ((c & 0xC0) != 0x80) width++;
  }
  return width;
}

// `text` cut to `width` characters on a character boundary, with "…" when cut.
std::string Fit(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  size_t kept = 0, at = 0;
  // The + 1 keeps a place for the ellipsis: "Yesterday" at a width of 5 keeps four characters and
  // becomes "Yest…".
  while (at < text.size() && kept + 1 < width) {
    at++;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at++;
    kept++;
  }
  return text.substr(0, at) + "\xE2\x80\xA6";
}

// Pads by characters shown, where a printf field width would count bytes and misalign accented
// names. Text at or over the width comes back uncut.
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

// Copies the template, replacing each known {name}. When a brace is unclosed or its name unknown,
// only the "{" is copied and scanning resumes right after it, so for song 7 "{x{id}" gives "{x7".
// Inserted values are not scanned again, so braces in a title stay as they are.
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

// One song as a JSON object on a line.
std::string JsonLine(const TMVR_Song& song) {
  // Texts go through JsonString, which escapes line breaks, so a song stays on one line. The
  // length is the stored number of milliseconds, not the "3:07" form.
  return "{\"id\":" + std::to_string(song.SongID) + ",\"artist\":" + JsonString(song.Artist) +
         ",\"album\":" + JsonString(song.Album) + ",\"title\":" + JsonString(song.Title) +
         ",\"track\":" + std::to_string(song.TrackNum) + ",\"year\":" + std::to_string(song.Year) +
         ",\"genre\":" + JsonString(GenreName(song.Genre)) +
         ",\"length_ms\":" + std::to_string(song.Length) +
         ",\"plays\":" + std::to_string(song.Plays) +
         ",\"format\":" + JsonString(FormatName(song.Format)) +
         ",\"deleted\":" + ((song.Flags & kDeletedMark) != 0 ? "true" : "false") +
         ",\"path\":" + JsonString(DisplayPath(song.FilePath).c_str()) + "}\n";
}

}  // namespace

SongListing::SongListing(const SongOutputOptions& options) : options_(options) {
  if (options_.layout != SongLayout::kTable) return;
  columns_ = {{"ID", "id", 8},
              {"ARTIST", "artist", 24},
              {"ALBUM", "album", 24},
              {"TITLE", "title", 32},
              {"LENGTH", "length", 8}};
  if (options_.showPlays) columns_.push_back({"PLAYS", "plays", 8});
  columns_.push_back({"PATH", "path", 4096});
  // Widths start at the headings, which are ASCII, so their byte length is their width; Add only
  // widens them.
  for (const Column& column : columns_) widths_.push_back(std::strlen(column.heading));
}

void SongListing::Add(const TMVR_Song& song) {
  switch (options_.layout) {
    case SongLayout::kTable:
      for (size_t c = 0; c < columns_.size(); c++) {
        std::string value;
        FieldText(song, columns_[c].field, &value);
        std::string cell = Fit(value, columns_[c].limit);
        // Measured after the cut, so a title of 40 characters widens its column to 32 at most.
        widths_[c] = std::max(widths_[c], DisplayWidth(cell));
        // The NUL is what Print uses to find where a cell ends; an empty value still stores one,
        // which keeps later cells in their columns.
        cell += '\0';
        Append(cell);
      }
      break;
    case SongLayout::kTemplate:
      Append(ExpandTemplate(song, options_.format) + "\n");
      break;
    case SongLayout::kJson:
      Append(JsonLine(song));
      break;
  }
}

void SongListing::Append(const std::string& piece) {
  constexpr size_t kBlockSize = size_t{1} << 20;
  // Tests the block's real capacity, so the append below never reallocates. A piece larger than 1
  // MiB gets a block reserved at its own size.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < piece.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockSize, piece.size()));
  }
  blocks_.back() += piece;
}

void SongListing::Print(FILE* out) const {
  if (options_.layout != SongLayout::kTable) {
    for (const std::string& block : blocks_) std::fwrite(block.data(), 1, block.size(), out);
    return;
  }
  // Every row: its cells padded to their columns, two spaces apart, the last one as it is.
  std::string line;
  auto addCell = [&](const char* cell, size_t column) {
    // The last column ends the row: the line is written and cleared for the next one, without
    // trailing spaces.
    if (column + 1 == columns_.size()) {
      line += cell;
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
      line.clear();
    } else {
      line += Pad(cell, widths_[column]) + "  ";
    }
  };
  for (size_t c = 0; c < columns_.size(); c++) addCell(columns_[c].heading, c);
  // Cells carry no column number, so it is counted round in the order Add stored them. The count
  // lives outside the block loop because a row's cells may continue in the next block.
  size_t column = 0;
  for (const std::string& block : blocks_) {
    for (size_t at = 0; at < block.size(); at += std::strlen(block.data() + at) + 1) {
      addCell(block.data() + at, column);
      column = (column + 1) % columns_.size();
    }
  }
}

// Values are shown whole, not cut as in the table. The temporary strings behind the c_str() calls
// live until the full return expression is done, so the pointers hold while the text is formatted.
std::string SongDetails(const TMVR_Song& song) {
  return FormatText("id:        %d%s\n", song.SongID,
                    (song.Flags & kDeletedMark) != 0 ? " (marked as deleted)" : "") +
         FormatText("title:     %s\nartist:    %s\nalbum:     %s\n", song.Title, song.Artist,
                    song.Album) +
         FormatText("track:     %d of %d\nyear:      %d\ngenre:     %s\n", song.TrackNum,
                    song.TrackCount, song.Year, GenreName(song.Genre)) +
         FormatText("length:    %s\nformat:    %s\nplays:     %d\n",
                    FormatLength(song.Length).c_str(), FormatName(song.Format), song.Plays) +
         FormatText("comment:   %s\nfile size: %d bytes\npath:      %s\n", song.Comment,
                    song.FileSize, DisplayPath(song.FilePath).c_str());
}

// Negative lengths count as 0:00 and part seconds are dropped: 187999 gives 187 seconds, "3:07".
// From 3600 seconds on, minutes wrap at 60: 3723 seconds is 1 hour, 62 % 60 = 2 minutes and 3
// seconds, "1:02:03".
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

// Must list the same names FieldText accepts; nothing ties the two together, so a new placeholder
// has to be added in both.
const char* SongTemplateHelp() {
  return "{id} {artist} {album} {title} {length} {path} {year} {genre} {plays} {track} "
         "{comment} {format}";
}
