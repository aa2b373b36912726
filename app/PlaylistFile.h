// The extended M3U8 file that keeps one playlist: what other players read (#EXTM3U, #PLAYLIST,
// #EXTINF and one path a line, relative to the file's folder where possible) and, in comment
// lines they pass over, the song identifiers that let a moved or renamed file keep its place and
// the query of a saved search. Reads what other players write too: a byte-order mark, CRLF or CR
// line ends, absolute, relative and file:// locations, Windows separators. Files are written
// whole or not at all (a temporary file beside it, synced, renamed over). Pure functions but the
// file operations, which go through the platform layer; single-threaded use of each document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of songs of a playlist file.
struct PlaylistEntry {
  std::string location;  // the path line as written: relative, absolute or a file:// URL
  int32_t songId = -1;   // from "#MERVALE-SONG:ID" before it; -1 when none
  int32_t seconds = -1;  // the length #EXTINF gives; -1 when none or not known
  std::string title;     // the title #EXTINF gives, often "Artist - Title"; may be empty
};

// The query of a saved search, as the command line gives it.
struct SavedSearch {
  std::string query;  // "artist:ada year>=1990"; empty: every song
  std::string sort;   // "-imported,title"; empty: table order
  int32_t limit = 0;  // the most songs; 0: no limit
};

struct PlaylistDocument {
  std::string name;  // from #PLAYLIST; empty when the file gives none
  bool isSearch = false;
  SavedSearch search;  // when isSearch: evaluated when read, the entries then unused
  std::vector<PlaylistEntry> entries;
};

// Lines longer than this end the reading of a file as damaged.
inline constexpr size_t kPlaylistLineLimit = 64 * 1024;

// Reads the playlist text `bytes` into `document` (replaced). Every line that can be read is
// taken; reading stops at a NUL byte or a line longer than kPlaylistLineLimit, which leave the
// rest of the file unread. Answers true when the whole text was read, false when it stopped
// early (the entries before the damage are in `document`).
bool ParsePlaylist(std::string_view bytes, PlaylistDocument* document);

// The text of `document` as an extended M3U8 file: #EXTM3U, #PLAYLIST, the saved search or each
// entry with its #EXTINF and identifier lines before its location, LF line ends, no byte-order
// mark. ParsePlaylist reads it back unchanged. A name or title with a line end in it is written
// with spaces in its place.
std::string FormatPlaylist(const PlaylistDocument& document);

// The absolute host path a location of a playlist file names, the file being in the host folder
// `folder`: a file:// URL is decoded, a relative path is taken from `folder`, "." and ".." are
// folded. A URL whose path holds a NUL names no file. With `windowsSeparators`, backslashes count
// as separators (what a playlist written on Windows means). Empty for a location that names no
// local file (another URL scheme).
std::string LocationHostPath(const std::string& location, const std::string& folder,
                             bool windowsSeparators);

// How the bytes of a playlist file's lines are taken.
enum class LineText {
  kUtf8,          // as they are: an .m3u8 file (UTF-8 by its name), the library's own
  kUtf8OrLatin1,  // a line that is not valid UTF-8 may be Latin-1: an .m3u file of another player
};

// kUtf8OrLatin1 for a file name ending ".m3u" (in any case), kUtf8 for any other.
LineText LineTextOf(const std::string& fileName);

// `text` read as Latin-1, written in UTF-8: each byte 0xA0 to 0xFF becomes the character of that
// number; a byte 0x80 to 0x9F (a control character in Latin-1, never in a file's name) the one
// Windows-1252 gives it (0x92: U+2019, the apostrophe of "Don't" on Windows), or where it gives
// none the control character; bytes below 0x80 stay.
std::string Latin1ToUtf8(std::string_view text);

// The location to write for the file at the absolute host path `hostPath` in a playlist in the
// host folder `folder`: relative to it unless `absolute`; a file:// URL when the path line would
// begin or end with a blank or hold a line end (the reading would lose them). LocationHostPath
// reads it back as `hostPath`.
std::string LocationFor(const std::string& hostPath, const std::string& folder, bool absolute);

// The most bytes a playlist file may hold.
inline constexpr size_t kPlaylistFileLimit = 64u << 20;

// How reading a file went.
enum class FileRead {
  kRead,     // `bytes` holds the whole file
  kMissing,  // nothing at that path
  kFailed    // the file could not be read or is larger than the limit (`error` says why)
};

// Reads the whole host file `path`, of at most `limit` bytes, into `bytes` (emptied first).
FileRead ReadWholeFile(const std::string& path, size_t limit, std::string* bytes,
                       std::string* error);

// Writes `bytes` as the whole content of the host file `path`: into "PATH.tmp", flushed and
// synced, closed, renamed over `path`, the folder synced. True when the new content is in place
// for good. False with `error` set when a step failed: before the rename, the temporary file is
// removed and `path` is as it was; when only the folder's sync failed, the new content is in
// place but may not survive a power cut.
bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error);
