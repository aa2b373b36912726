// The extended M3U8 playlist file: its reading, line by line as far as the text goes, its
// writing, the locations of its songs, and the whole-file reads and safe writes it is kept by.

#include "app/PlaylistFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kSongLine = "#MERVALE-SONG:";
constexpr std::string_view kQueryLine = "#MERVALE-QUERY:";
constexpr std::string_view kSortLine = "#MERVALE-SORT:";
constexpr std::string_view kLimitLine = "#MERVALE-LIMIT:";
constexpr std::string_view kNameLine = "#PLAYLIST:";
constexpr std::string_view kInfoLine = "#EXTINF:";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The decimal number at the start of `text` (a sign allowed, a fraction ignored); `fallback`
// when there is none or it leaves the 32-bit range.
int32_t LeadingNumber(std::string_view text, int32_t fallback) {
  const std::string copy(Trimmed(text));
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (end == copy.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

// "#EXTINF:215 tvg-id="x,y",Artist - Title": the length before the attributes and the title
// after the first comma outside quotes.
void ReadInfo(std::string_view info, PlaylistEntry* entry) {
  bool quoted = false;
  size_t comma = std::string_view::npos;
  for (size_t i = 0; i < info.size(); i++) {
    if (info[i] == '"') quoted = !quoted;
    if (info[i] == ',' && !quoted) {
      comma = i;
      break;
    }
  }
  // Any negative length is the "-1" of a length not known, as the writer writes it.
  entry->seconds = std::max(LeadingNumber(info.substr(0, comma), -1), -1);
  entry->title =
      comma == std::string_view::npos ? "" : std::string(Trimmed(info.substr(comma + 1)));
}

// `text` with each line end replaced by a space, for a one-line field.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each %XX replaced by its byte.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// True when `text` begins with a URL scheme ("http://").
bool HasScheme(std::string_view text) {
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; i++) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return std::isalpha(static_cast<unsigned char>(text[0]));
}

// True for "C:\..." or "C:/...": a path with a drive letter.
bool HasDriveLetter(std::string_view text) {
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

// The file:// URL of the absolute host path `path`: '%', blanks and control bytes as %XX.
std::string FileUrl(const std::string& path) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7F || c == '%') {
      url += '%';
      url += kDigits[c >> 4];
      url += kDigits[c & 0xF];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

std::string Cause(int error) { return error != 0 ? std::strerror(error) : "failed"; }

}  // namespace

bool ParsePlaylist(std::string_view bytes, PlaylistDocument* document) {
  *document = PlaylistDocument();
  if (StartsWith(bytes, kBom)) bytes.remove_prefix(kBom.size());
  PlaylistEntry pending;
  while (!bytes.empty()) {
    const size_t end = bytes.find_first_of("\r\n");
    const std::string_view raw = bytes.substr(0, end);
    if (raw.size() > kPlaylistLineLimit || raw.find('\0') != std::string_view::npos) return false;
    size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end != std::string_view::npos && bytes[end] == '\r' && next < bytes.size() &&
        bytes[next] == '\n') {
      next++;
    }
    bytes.remove_prefix(next);
    const std::string_view line = Trimmed(raw);
    if (line.empty()) continue;
    if (line[0] != '#') {
      pending.location = std::string(line);
      document->entries.push_back(std::move(pending));
      pending = PlaylistEntry();
    } else if (StartsWith(line, kInfoLine)) {
      ReadInfo(line.substr(kInfoLine.size()), &pending);
    } else if (StartsWith(line, kSongLine)) {
      pending.songId = std::max(LeadingNumber(line.substr(kSongLine.size()), -1), -1);
    } else if (StartsWith(line, kNameLine)) {
      document->name = std::string(Trimmed(line.substr(kNameLine.size())));
    } else if (StartsWith(line, kQueryLine)) {
      document->isSearch = true;
      document->search.query = std::string(Trimmed(line.substr(kQueryLine.size())));
    } else if (StartsWith(line, kSortLine)) {
      document->isSearch = true;
      document->search.sort = std::string(Trimmed(line.substr(kSortLine.size())));
    } else if (StartsWith(line, kLimitLine)) {
      document->isSearch = true;
      document->search.limit = std::max(LeadingNumber(line.substr(kLimitLine.size()), 0), 0);
    }
    // Any other line starting with '#' is a comment or a directive of another player.
  }
  return true;
}

std::string FormatPlaylist(const PlaylistDocument& document) {
  std::string text = "#EXTM3U\n";
  if (!document.name.empty()) text += std::string(kNameLine) + OneLine(document.name) + "\n";
  if (document.isSearch) {
    text += std::string(kQueryLine) + OneLine(document.search.query) + "\n";
    if (!document.search.sort.empty()) {
      text += std::string(kSortLine) + OneLine(document.search.sort) + "\n";
    }
    if (document.search.limit > 0) {
      text += std::string(kLimitLine) + std::to_string(document.search.limit) + "\n";
    }
    return text;
  }
  for (const PlaylistEntry& entry : document.entries) {
    if (entry.songId >= 0) text += std::string(kSongLine) + std::to_string(entry.songId) + "\n";
    if (entry.seconds >= 0 || !entry.title.empty()) {
      text += std::string(kInfoLine) + std::to_string(entry.seconds) + "," + OneLine(entry.title) +
              "\n";
    }
    text += OneLine(entry.location) + "\n";
  }
  return text;
}

std::string LocationHostPath(const std::string& location, const std::string& folder,
                             bool windowsSeparators) {
  std::string path = location;
  if (StartsWithNoCase(path, "file://")) {
    path = PercentDecoded(std::string_view(path).substr(7));
    if (StartsWithNoCase(path, "localhost/")) path.erase(0, 9);
    // A NUL names no file: the path would end before it.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "";
  } else if (HasScheme(path)) {
    return "";
  } else if (HasDriveLetter(path)) {
    // A Windows path names a file of one of the library's drives (platform/Paths.h).
    path = platform::HostPath(path.c_str());
    if (path.empty()) return "";
  }
  if (windowsSeparators) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
  }
  std::filesystem::path full(path);
  if (full.is_relative()) full = std::filesystem::path(folder) / full;
  return full.lexically_normal().string();
}

LineText LineTextOf(const std::string& fileName) {
  constexpr std::string_view kPlainExtension = ".m3u";
  const bool plain =
      fileName.size() >= kPlainExtension.size() &&
      StartsWithNoCase(std::string_view(fileName).substr(fileName.size() - kPlainExtension.size()),
                       kPlainExtension);
  return plain ? LineText::kUtf8OrLatin1 : LineText::kUtf8;
}

std::string Latin1ToUtf8(std::string_view text) {
  // The characters Windows-1252 gives the bytes 0x80 to 0x9F; 0 where it gives none.
  static constexpr char16_t kWindows1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string utf8;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t character = byte;
    if (byte >= 0x80 && byte < 0xA0 && kWindows1252[byte - 0x80] != 0) {
      character = kWindows1252[byte - 0x80];
    }
    if (character < 0x80) {
      utf8 += static_cast<char>(character);
    } else if (character < 0x800) {
      utf8 += static_cast<char>(0xC0 | (character >> 6));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (character >> 12));
      utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return utf8;
}

std::string LocationFor(const std::string& hostPath, const std::string& folder, bool absolute) {
  std::string location = hostPath;
  if (!absolute && !folder.empty()) {
    const std::string relative =
        std::filesystem::path(hostPath).lexically_relative(folder).string();
    // A path line that starts with '#' would be read as a comment, one that starts with "X:/" as
    // a path of a drive.
    if (!relative.empty()) {
      location = relative[0] == '#' || HasDriveLetter(relative) ? "./" + relative : relative;
    }
  }
  // A path line is read trimmed, up to its line end: one that would lose a byte so is written as
  // a file:// URL, those bytes escaped.
  if (location.empty() || Trimmed(location).size() != location.size() ||
      location.find_first_of("\r\n") != std::string::npos) {
    return FileUrl(hostPath);
  }
  return location;
}

FileRead ReadWholeFile(const std::string& path, size_t limit, std::string* bytes,
                       std::string* error) {
  bytes->clear();
  platform::FileStatus status;
  FILE* file = platform::OpenFile(path.c_str(), "rb", &status);
  if (file == nullptr) {
    const int cause = errno;
    if (platform::IsMissing(path.c_str())) return FileRead::kMissing;
    *error = "cannot read " + path + ": " + Cause(cause);
    return FileRead::kFailed;
  }
  FileRead result = FileRead::kRead;
  if (status.size < 0 || static_cast<uint64_t>(status.size) > limit) {
    *error = path + " is larger than " + std::to_string(limit >> 20) + " MiB";
    result = FileRead::kFailed;
  } else {
    bytes->resize(static_cast<size_t>(status.size));
    const size_t got = platform::ReadBytes(file, bytes->data(), bytes->size());
    // A file that grew since its status was read is read to the size it had then.
    if (got != bytes->size()) {
      *error = "cannot read " + path + ": " + Cause(errno);
      result = FileRead::kFailed;
    }
  }
  (void)platform::CloseFile(file);  // read only: nothing to lose at the close
  if (result != FileRead::kRead) bytes->clear();
  return result;
}

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".tmp";
  FILE* file = platform::OpenFile(temporary.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + temporary + ": " + Cause(errno);
    return false;
  }
  bool written = platform::WriteBytes(file, bytes.data(), bytes.size()) && platform::SyncFile(file);
  int cause = errno;
  if (!platform::CloseFile(file) && written) {
    written = false;
    cause = errno;
  }
  if (written && !platform::RenameFile(temporary.c_str(), path.c_str())) {
    written = false;
    cause = errno;
  }
  if (!written) {
    *error = "cannot write " + path + ": " + Cause(cause);
    (void)platform::RemoveFile(temporary.c_str());  // may be gone already; nothing else to do
    return false;
  }
  if (!platform::SyncFolderOf(path.c_str())) {
    *error = "cannot make " + path + " durable: " + Cause(errno);
    return false;
  }
  return true;
}
