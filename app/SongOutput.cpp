// Song output of the command-line application: table, template and JSON lines.

#include "app/SongOutput.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/TextWidth.h"

#include "app/CatalogueView.h"
#include "app/ExactText.h"
#include "app/JsonText.h"
#include "app/Reply.h"
#include "app/Suggest.h"
#include "app/TerminalText.h"

namespace {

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

// Appends `text` to `line`, padded with spaces to `width` terminal cells.
void AppendPadded(std::string& line, const std::string_view& text, size_t width) {
  line.append(text);
  const size_t shown = platform::TextCells(text);
  if (shown < width) line.append(width - shown, ' ');
}

// One placeholder of a template: "{name}" or "{name:SHAPE}", SHAPE being [[FILL]ALIGN][0][WIDTH]
// [.MOST]: ALIGN `<` (left, texts' default), `>` (right, numbers' default) or `^` (centred), FILL
// any character but a brace (a space unless given), `0` fills numbers with zeros, WIDTH the
// fewest terminal cells, MOST the most (a longer value is cut, ending in "…").
struct Placeholder {
  std::string name;
  std::string shape;  // what follows the colon; empty without one
  size_t length = 0;  // of the whole placeholder, braces included
  char align = 0;     // 0: the field's default
  std::string fill = " ";
  size_t width = 0;
  size_t most = 0;  // 0: no limit
};

// The placeholder starting at format[at] into `placeholder`; false when none starts there (a
// brace, letters, an optional colon with a shape, a closing brace; other braces are
// text).
bool PlaceholderAt(const std::string& format, size_t at, Placeholder* placeholder) {
  if (format[at] != '{') return false;
  size_t close = at + 1;
  while (close < format.size() && std::isalpha(static_cast<unsigned char>(format[close]))) close++;
  if (close == at + 1 || close == format.size()) return false;
  *placeholder = Placeholder{};  // nothing of the template's previous placeholder stays
  placeholder->name = format.substr(at + 1, close - at - 1);
  if (format[close] == ':') {
    const size_t end = format.find('}', close);
    if (end == std::string::npos) return false;
    placeholder->shape = format.substr(close + 1, end - close - 1);
    close = end;
  }
  if (format[close] != '}') return false;
  placeholder->length = close - at + 1;
  return true;
}

// Reads a run of digits at shape[at] into `value`; false when there is none or it is too large.
bool ReadCount(const std::string& shape, size_t* at, size_t* value) {
  const size_t start = *at;
  *value = 0;
  while (*at < shape.size() && std::isdigit(static_cast<unsigned char>(shape[*at]))) {
    *value = *value * 10 + static_cast<size_t>(shape[(*at)++] - '0');
    if (*value > 1000) return false;
  }
  return *at > start;
}

bool IsAlign(char c) { return c == '<' || c == '>' || c == '^'; }

// Reads the placeholder's shape into its members; false when it is not one.
bool ReadShape(Placeholder* placeholder) {
  const std::string& shape = placeholder->shape;
  size_t at = 0;
  if (shape.empty()) return true;
  // A fill is one character (of one or more bytes) before an alignment.
  const int lead = SequenceLength(static_cast<unsigned char>(shape[0]));
  const size_t first = lead > 0 ? static_cast<size_t>(lead) : 1;
  if (shape.size() > first && IsAlign(shape[first])) {
    placeholder->fill = shape.substr(0, first);
    placeholder->align = shape[first];
    at = first + 1;
  } else if (IsAlign(shape[0])) {
    placeholder->align = shape[0];
    at = 1;
  }
  if (at < shape.size() && shape[at] == '0' && placeholder->align == 0) {
    placeholder->fill = "0";
    placeholder->align = '>';
    at++;
  }
  if (at < shape.size() && std::isdigit(static_cast<unsigned char>(shape[at])) &&
      !ReadCount(shape, &at, &placeholder->width)) {
    return false;
  }
  if (at < shape.size() && shape[at] == '.') {
    at++;
    if (!ReadCount(shape, &at, &placeholder->most) || placeholder->most == 0) return false;
  }
  return at == shape.size();
}

// `text` of the placeholder's field, cut and padded as its shape says.
std::string Shaped(const Placeholder& placeholder, const SongField& field, std::string text) {
  if (placeholder.most > 0) text = FitCells(text, placeholder.most);
  const size_t cells = platform::TextCells(text);
  if (cells >= placeholder.width) return text;
  const char align = placeholder.align != 0 ? placeholder.align : field.number ? '>' : '<';
  const size_t room = placeholder.width - cells;
  const size_t before = align == '>' ? room : align == '^' ? room / 2 : 0;
  std::string line;
  for (size_t i = 0; i < before; i++) line += placeholder.fill;
  // Zeros go after a number's sign.
  if (placeholder.fill == "0" && before > 0 && !text.empty() && text[0] == '-') {
    line.insert(0, "-");
    text.erase(0, 1);
  }
  line += text;
  for (size_t i = before; i < room; i++) line += placeholder.fill;
  return line;
}

std::string ExpandTemplate(const TMVR_Song& song, const std::string& format) {
  std::string line;
  Placeholder placeholder;
  for (size_t at = 0; at < format.size();) {
    const SongField* field =
        PlaceholderAt(format, at, &placeholder) ? FindSongField(placeholder.name) : nullptr;
    if (field != nullptr && ReadShape(&placeholder)) {
      line += Shaped(placeholder, *field, TerminalText(field->text(song)));
      at += placeholder.length;
    } else {
      line += format[at++];
    }
  }
  return line;
}

// The numbers of a song that its JSON shows, kept in a packed row.
struct PackedNumbers {
  int32_t id, length, plays, size, imported, played;
  uint32_t flags;
  int16_t track, tracks, year, genre, format, bpm;
};

// The texts of a song that its JSON shows, in the order they are packed.
constexpr struct {
  size_t offset;
  size_t size;
} kPackedTexts[] = {{offsetof(TMVR_Song, Artist), sizeof(TMVR_Song::Artist)},
                    {offsetof(TMVR_Song, Album), sizeof(TMVR_Song::Album)},
                    {offsetof(TMVR_Song, Title), sizeof(TMVR_Song::Title)},
                    {offsetof(TMVR_Song, TrackName), sizeof(TMVR_Song::TrackName)},
                    {offsetof(TMVR_Song, Comment), sizeof(TMVR_Song::Comment)},
                    {offsetof(TMVR_Song, FilePath), sizeof(TMVR_Song::FilePath)}};

// What a song's JSON line needs, packed: its numbers, then its texts each ended by a NUL. A
// fraction of the line's size, so a JSON listing's memory stays near a table's.
std::string PackSong(const TMVR_Song& song) {
  const PackedNumbers numbers{song.SongID,     song.Length,   song.Plays, song.FileSize,
                              song.ImportDate, song.PlayDate, song.Flags, song.TrackNum,
                              song.TrackCount, song.Year,     song.Genre, song.Format,
                              song.BPM};
  std::string packed(reinterpret_cast<const char*>(&numbers), sizeof(numbers));
  for (const auto& text : kPackedTexts) {
    const char* field = reinterpret_cast<const char*>(&song) + text.offset;
    packed.append(field, strnlen(field, text.size - 1));
    packed += '\0';
  }
  return packed;
}

// The song a packed row holds (the fields it does not keep are zero).
TMVR_Song UnpackSong(const char* packed) {
  PackedNumbers numbers;
  std::memcpy(&numbers, packed, sizeof(numbers));
  TMVR_Song song{};
  song.SongID = numbers.id;
  song.Length = numbers.length;
  song.Plays = numbers.plays;
  song.FileSize = numbers.size;
  song.ImportDate = numbers.imported;
  song.PlayDate = numbers.played;
  song.Flags = numbers.flags;
  song.TrackNum = numbers.track;
  song.TrackCount = numbers.tracks;
  song.Year = numbers.year;
  song.Genre = numbers.genre;
  song.Format = numbers.format;
  song.BPM = numbers.bpm;
  const char* at = packed + sizeof(numbers);
  for (const auto& text : kPackedTexts) {
    const size_t length = std::strlen(at);
    std::memcpy(reinterpret_cast<char*>(&song) + text.offset, at, length + 1);
    at += length + 1;
  }
  return song;
}

}  // namespace

SongListing::SongListing(const SongOutputOptions& options) : options_(options) {
  if (options_.layout != SongLayout::kTable) return;
  columns_ = {{"ID", FindSongField("id"), 8},
              {"ARTIST", FindSongField("artist"), 24},
              {"ALBUM", FindSongField("album"), 24},
              {"TITLE", FindSongField("title"), 32},
              {"LENGTH", FindSongField("length"), 8}};
  if (options_.showPlays) columns_.push_back({"PLAYS", FindSongField("plays"), 8});
  columns_.push_back({"PATH", FindSongField("path"), 4096});
  for (const Column& column : columns_) widths_.push_back(std::strlen(column.heading));
}

void SongListing::Add(const TMVR_Song& song, std::string sortKey) {
  if (!sortKey.empty() && keys_.size() < rows_.size()) keys_.resize(rows_.size());
  if (!sortKey.empty() || !keys_.empty()) keys_.push_back(std::move(sortKey));
  switch (options_.layout) {
    case SongLayout::kTable: {
      std::string cells;
      for (size_t c = 0; c < columns_.size(); c++) {
        std::string cell = TerminalText(columns_[c].field->text(song));  // moved when plain
        // Most cells fit their column: their width is measured once.
        size_t shown = platform::TextCells(cell);
        if (shown > columns_[c].limit) {
          cell = FitCells(cell, columns_[c].limit);
          shown = platform::TextCells(cell);
        }
        widths_[c] = std::max(widths_[c], shown);
        cells += cell;
        cells += '\0';
      }
      Append(cells);
      break;
    }
    case SongLayout::kTemplate:
      Append(ExpandTemplate(song, options_.format) + "\n");
      break;
    case SongLayout::kJson:
      Append(PackSong(song));
      break;
  }
}

void SongListing::Append(const std::string& piece) {
  constexpr size_t kBlockSize = size_t{1} << 20;
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < piece.size()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockSize, piece.size()));
  }
  rows_.push_back(
      {static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(blocks_.back().size())});
  blocks_.back() += piece;
}

std::vector<uint32_t> SongListing::Order() const {
  std::vector<uint32_t> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  if (!keys_.empty()) {
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return keys_[a] < keys_[b]; });
  }
  return order;
}

void SongListing::Print(FILE* out) const {
  const std::vector<uint32_t> order = Order();
  if (options_.layout == SongLayout::kTable) {
    PrintTable(out, order);
    return;
  }
  for (uint32_t row : order) {
    const std::string& block = blocks_[rows_[row].block];
    // A row ends where the next one starts in its block, or with the block.
    const bool lastInBlock = row + 1 == rows_.size() || rows_[row + 1].block != rows_[row].block;
    const size_t end = lastInBlock ? block.size() : rows_[row + 1].offset;
    if (options_.layout == SongLayout::kJson) {
      const std::string line = SongJson(UnpackSong(block.data() + rows_[row].offset)) + "\n";
      std::fwrite(line.data(), 1, line.size(), out);
    } else {
      std::fwrite(block.data() + rows_[row].offset, 1, end - rows_[row].offset, out);
    }
  }
}

void SongListing::PrintTable(FILE* out, const std::vector<uint32_t>& order) const {
  // Every row: its cells padded to their columns, two spaces apart, the last one as it is.
  // One line, made anew in the same buffer for each row.
  std::string line;
  auto lineOf = [this, &line](const std::vector<std::string_view>& cells) -> std::string& {
    line.clear();
    for (size_t c = 0; c + 1 < cells.size(); c++) {
      AppendPadded(line, cells[c], widths_[c]);
      line += "  ";
    }
    line += cells.back();
    return line;
  };
  std::vector<std::string_view> cells;
  for (const Column& column : columns_) cells.push_back(column.heading);
  WriteLine(out, lineOf(cells), true);
  for (uint32_t row : order) {
    const char* at = blocks_[rows_[row].block].data() + rows_[row].offset;
    for (size_t c = 0; c < columns_.size(); c++) {
      cells[c] = at;
      at += cells[c].size() + 1;
    }
    WriteLine(out, lineOf(cells), false);
  }
}

void SongListing::WriteLine(FILE* out, std::string& line, bool heading) const {
  if (options_.terminalWidth > 0) line = FitCells(line, options_.terminalWidth);
  if (heading && options_.colour) line = "\x1b[1m" + line + "\x1b[0m";
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
}

bool CheckTemplate(const std::string& format, std::string* error) {
  const std::vector<std::string> names = SongFieldNames();
  for (size_t at = 0; at < format.size(); at++) {
    Placeholder placeholder;
    if (!PlaceholderAt(format, at, &placeholder)) continue;
    if (FindSongField(placeholder.name) == nullptr) {
      *error = "unknown field {" + placeholder.name + "} in the template" +
               DidYouMean(placeholder.name, names) + "; fields: " + SongTemplateHelp();
      return false;
    }
    if (!ReadShape(&placeholder)) {
      *error = "cannot read {" + placeholder.name + ":" + placeholder.shape +
               "} in the template: a field takes {name:SHAPE}, SHAPE being "
               "[[FILL]ALIGN][0][WIDTH][.MOST], ALIGN one of < > ^ (as {track:02}, {title:<30}, "
               "{length:>6}, {artist:.20})";
      return false;
    }
  }
  return true;
}

std::string FitCells(const std::string& text, size_t cells) {
  if (platform::TextCells(text) <= cells) return text;
  // Room for the ellipsis, one cell, at the end.
  size_t kept = 0, at = 0, length = 0;
  while (at < text.size()) {
    const size_t next = static_cast<size_t>(platform::CharacterCells(text, at, &length));
    if (kept + next + 1 > cells) break;
    kept += next;
    at += length;
  }
  return cells == 0 ? "" : text.substr(0, at) + "\xE2\x80\xA6";
}

// A fixed-size text field of a record as the terminal may show it.
template <size_t N>
std::string Shown(const char (&field)[N]) {
  return TerminalText(std::string(field, strnlen(field, N)));
}

std::string SongDetails(const TMVR_Song& song) {
  const std::string track = song.TrackCount > 0
                                ? FormatText("%d of %d", song.TrackNum, song.TrackCount)
                                : std::to_string(song.TrackNum);
  const std::pair<const char*, std::string> lines[] = {
      {"id", std::to_string(song.SongID) +
                 ((song.Flags & kDeletedMark) != 0 ? " (marked as deleted)" : "")},
      {"title", Shown(song.Title)},
      {"artist", Shown(song.Artist)},
      {"album", Shown(song.Album)},
      {"album artist", TerminalText(SongAlbumArtist(song))},
      {"track", track},
      {"disc", std::to_string(song.AutoStartMil)},
      {"year", std::to_string(song.Year)},
      {"genre", TerminalText(SongGenreText(song))},
      {"length", FormatLength(song.Length)},
      {"format", FormatName(song.Format)},
      {"plays", std::to_string(song.Plays)},
      {"comment", Shown(song.Comment)},
      {"file size", std::to_string(song.FileSize) + " bytes"},
      {"path", TerminalText(DisplayPath(song.FilePath))},
  };
  // Every value starts in one column: one past the widest label and its colon.
  size_t widest = 0;
  for (const auto& [label, value] : lines) widest = std::max(widest, std::strlen(label));
  std::string details;
  for (const auto& [label, value] : lines) {
    details += label;
    details += ':';
    details.append(widest - std::strlen(label) + 1, ' ');
    details += value + "\n";
  }
  return details;
}

nlohmann::ordered_json SongJsonObject(const TMVR_Song& song) {
  nlohmann::ordered_json json{{"id", song.SongID},
                              {"artist", ShownUtf8(song.Artist)},
                              {"album", ShownUtf8(song.Album)},
                              {"title", ShownUtf8(song.Title)},
                              {"track", song.TrackNum},
                              {"year", song.Year},
                              {"genre", ShownUtf8(SongGenreText(song))},
                              {"disc", song.AutoStartMil},
                              {"discs", song.AutoEndMil},
                              {"albumartist", ShownUtf8(SongAlbumArtist(song))},
                              {"length_ms", song.Length},
                              {"plays", song.Plays},
                              {"format", ShownUtf8(FormatName(song.Format))},
                              {"deleted", (song.Flags & kDeletedMark) != 0}};
  PutExactText(json, "path", ShownSongPath(song.FilePath));
  json["tracks"] = song.TrackCount;
  json["trackname"] = ShownUtf8(song.TrackName);
  json["comment"] = ShownUtf8(song.Comment);
  json["size"] = static_cast<uint32_t>(song.FileSize);
  json["bpm"] = song.BPM;
  json["imported"] = song.ImportDate;
  json["played"] = song.PlayDate;
  return json;
}

std::string SongJson(const TMVR_Song& song) { return JsonText(SongJsonObject(song)); }

namespace {

// The length of the valid UTF-8 sequence at `at` of `text`: a NUL is one byte of its own (a text
// may hold one); 0 when what is there is not a sequence. The text's own NUL ends a cut sequence.
int ValidSequenceAt(const std::string& text, size_t at) {
  if (text[at] == '\0') return 1;
  return ValidSequence(reinterpret_cast<const unsigned char*>(text.c_str()) + at);
}

}  // namespace

bool IsUtf8(const std::string& text) {
  for (size_t at = 0, length; at < text.size(); at += length) {
    length = static_cast<size_t>(ValidSequenceAt(text, at));
    if (length == 0) return false;
  }
  return true;
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::string ShownUtf8(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    const size_t length = static_cast<size_t>(ValidSequenceAt(text, at));
    if (length == 0) {
      shown += "\xEF\xBF\xBD";  // U+FFFD
      at++;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}
