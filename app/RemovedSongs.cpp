// The list of songs removed from the library whose files stayed.

#include "app/RemovedSongs.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiCase.h"

#include "app/PlaylistFile.h"
#include "app/SongFields.h"

namespace {

constexpr const char* kFileName = "removed-songs";
constexpr const char* kHeading =
    "# Songs removed from this library whose files stayed: an update or the import of a folder\n"
    "# does not add them back; 'mervale import FILE' or 'mervale restore FILE' does.\n";

// The '%' is written as a code too, so a name that really holds the characters "%0A" comes back as
// it was: "a%0Ab" is written "a%250Ab" and does not read back as a line end.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// A line as written back into its path; a '%' not followed by one of the three codes stands as it
// is.
std::string Unescaped(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    const std::string code = line.substr(i, 3);
    if (code == "%25" || code == "%0D" || code == "%0A") {
      out += code == "%25" ? '%' : code == "%0D" ? '\r' : '\n';
      // Steps over the two digits, the loop over the '%': what a code gave is not read again, so
      // "%250A" becomes "%0A" and no LF.
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

}  // namespace

RemovedSongs::RemovedSongs(std::string libraryFolder)
    : file_(std::move(libraryFolder) + "/" + kFileName) {}

bool RemovedSongs::Load(std::string* error) {
  Set({});
  std::string bytes;
  switch (ReadWholeFile(file_, kPlaylistFileLimit, &bytes, error)) {
    case FileRead::kMissing:
      // No file yet counts as read, so that the first Add may create it.
      loaded_ = true;
      return true;
    case FileRead::kFailed:
      return false;
    case FileRead::kRead:
      break;
  }
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    // A CR here belongs to the line's ending, not to a path written by Write: Escaped turns that
    // one into %0D.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') paths.push_back(Unescaped(line));
  }
  Set(std::move(paths));
  loaded_ = true;
  return true;
}

bool RemovedSongs::Holds(const std::string& path) const {
  return lowered_.count(platform::AsciiLowered(path)) != 0;
}

bool RemovedSongs::Add(const std::string& path, std::string* error) {
  // Write replaces the whole file, so a change to a list that was not read would wipe out the
  // paths the file holds.
  if (!loaded_) {
    *error = "the list " + file_ + " was not read";
    return false;
  }
  if (Holds(path)) return true;
  // The change is made to a copy and set once it is written, so a failed write leaves the list as
  // it was.
  std::vector<std::string> paths = paths_;
  paths.push_back(path);
  if (!Write(paths, error)) return false;
  Set(std::move(paths));
  return true;
}

bool RemovedSongs::Take(const std::vector<std::string>& paths, std::string* error) {
  if (!loaded_) {
    *error = "the list " + file_ + " was not read";
    return false;
  }
  std::set<std::string> gone;
  for (const std::string& path : paths) gone.insert(platform::AsciiLowered(path));
  std::vector<std::string> left;
  for (const std::string& path : paths_) {
    if (gone.count(platform::AsciiLowered(path)) == 0) left.push_back(path);
  }
  // Paths only leave the list here, so the same count means that none matched and the file needs
  // no writing.
  if (left.size() == paths_.size()) return true;
  if (!Write(left, error)) return false;
  Set(std::move(left));
  return true;
}

bool RemovedSongs::Write(const std::vector<std::string>& paths, std::string* error) {
  std::string bytes = kHeading;
  for (const std::string& path : paths) bytes += Escaped(path) + "\n";
  return WriteFileSafely(file_, bytes, error);
}

// Both members change together here; a path put into `paths_` alone would be missed by Holds.
void RemovedSongs::Set(std::vector<std::string> paths) {
  paths_ = std::move(paths);
  lowered_.clear();
  for (const std::string& path : paths_) lowered_.insert(platform::AsciiLowered(path));
}

std::string LibraryFolderOf(const MVRENG_CMervale& engine) {
  const std::string file = DisplayPath(engine.path);
  const size_t slash = file.rfind('/');
  // "/music/x.wdb" gives "/music", a bare file name gives ".".
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}
