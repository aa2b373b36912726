// File-name parsing: artist, album and title taken from a music file's path when its tags give
// no title, and the small text helpers it shares with the import. Pure functions of their
// arguments: no engine member, no lock, no log; safe from any thread.
//
// The file name is split at dashes in the manner Artist - Album - Title, with track numbers
// recognised and skipped; when that leaves the artist or album empty, the name of the folder
// holding the file is read in the manner Artist - Album.

#include <cctype>
#include <cstring>
#include <string>

#include "library/MVRENG_CMervale.h"
#include "streams/Utf8Text.h"

namespace {

constexpr size_t kFieldLimit = 255;  // the outputs are 256-byte fields

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool StartsWithNumber(const std::string& part) {
  return !part.empty() && part[0] >= '0' && part[0] <= '9';
}

// The part after its leading number: past the characters up to the first space or tab, then
// past the spaces and tabs that follow.
std::string AfterNumber(const std::string& part) {
  size_t at = part.find_first_of(" \t");
  if (at == std::string::npos) return "";
  at = part.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : part.substr(at);
}

std::string Trimmed(MVRENG_CMervale& engine, std::string text) {
  engine._TrimString(text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

void CopyField(char* out, const std::string& text) {
  CopyUtf8CutN(out, text.data(), text.size(), kFieldLimit);
}

// The dashes of a date (2019-05-04, 04-05-2019) separate no fields: they are masked before the
// split and given back after it, so "Recording 2019-05-04" is one title.
constexpr char kDateDash = '\x01';

bool DigitsAt(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const bool before = at == 0 || text[at - 1] < '0' || text[at - 1] > '9';
  const bool after = at + count == text.size() || text[at + count] < '0' || text[at + count] > '9';
  return before || after;  // the ends of the date are checked by its first and last group
}

void MaskDates(std::string* name) {
  std::string& text = *name;
  for (size_t at = 0; at + 10 <= text.size(); ++at) {
    const bool yearFirst = DigitsAt(text, at, 4) && text[at + 4] == '-' &&
                           DigitsAt(text, at + 5, 2) && text[at + 7] == '-' &&
                           DigitsAt(text, at + 8, 2);
    const bool yearLast = DigitsAt(text, at, 2) && text[at + 2] == '-' &&
                          DigitsAt(text, at + 3, 2) && text[at + 5] == '-' &&
                          DigitsAt(text, at + 6, 4);
    if (!yearFirst && !yearLast) continue;
    const bool bounded =
        (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) &&
        (at + 10 == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 10])));
    if (!bounded) continue;
    text[at + (yearFirst ? 4 : 2)] = kDateDash;
    text[at + (yearFirst ? 7 : 5)] = kDateDash;
    at += 9;
  }
}

void UnmaskDates(std::string* part) {
  for (char& c : *part) {
    if (c == kDateDash) c = '-';
  }
}

struct Candidates {
  std::string artist, album, title;
};

Candidates FromFileName(MVRENG_CMervale& engine, const std::string& name) {
  const size_t firstDash = name.find('-');
  const size_t secondDash =
      firstDash == std::string::npos ? firstDash : name.find('-', firstDash + 1);
  std::string p1 = name.substr(0, firstDash);
  std::string p2 = firstDash == std::string::npos
                       ? ""
                       : name.substr(firstDash + 1, secondDash == std::string::npos
                                                        ? std::string::npos
                                                        : secondDash - firstDash - 1);
  std::string p3 = secondDash == std::string::npos ? "" : name.substr(secondDash + 1);
  p1 = Trimmed(engine, p1);
  p2 = Trimmed(engine, p2);
  p3 = Trimmed(engine, p3);

  Candidates found;
  if (!p3.empty()) {
    found.artist = p1;
    if (!StartsWithNumber(p2)) found.album = p2;
    found.title = p3;
  } else if (!p2.empty()) {
    if (StartsWithNumber(p1)) {
      found.title = p2;
    } else {
      found.artist = p1;
      found.title = StartsWithNumber(p2) ? AfterNumber(p2) : p2;
    }
  } else if (StartsWithNumber(p1)) {
    found.title = AfterNumber(p1);
    if (found.title.empty()) found.title = p1;
  } else {
    found.title = p1;
  }
  return found;
}

// Artist - Album from the folder that holds the file; changes only outputs it has a non-empty
// candidate for.
void FromFolderName(MVRENG_CMervale& engine, const std::string& path, char* artist, char* album) {
  const size_t lastSlash = path.rfind('\\');
  if (lastSlash == std::string::npos) return;
  const std::string folder = path.substr(0, lastSlash);
  const size_t dash = folder.rfind('-');
  if (dash == std::string::npos || dash == 0) return;
  const size_t slashBefore = folder.rfind('\\', dash - 1);
  if (slashBefore == std::string::npos) return;
  const std::string artistCandidate =
      Trimmed(engine, folder.substr(slashBefore + 1, dash - slashBefore - 1));
  const std::string albumCandidate = Trimmed(engine, folder.substr(dash + 1));
  if (!artistCandidate.empty()) CopyField(artist, artistCandidate);
  if (!albumCandidate.empty()) CopyField(album, albumCandidate);
}

}  // namespace

void MVRENG_CMervale::_GetInfoFromFilename(char* filePath, char* artist, char* album, char* title) {
  const std::string path = filePath;
  const size_t lastSlash = path.rfind('\\');
  std::string name = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);

  MaskDates(&name);
  Candidates found = FromFileName(*this, name);
  for (std::string* part : {&found.artist, &found.album, &found.title}) UnmaskDates(part);
  CopyField(artist, found.artist);
  CopyField(album, found.album);
  CopyField(title, found.title);
  if (!found.artist.empty() && !found.album.empty()) return;
  FromFolderName(*this, path, artist, album);
}

void MVRENG_CMervale::_TrimString(char* text) {
  if (text[0] == '\0') return;
  size_t start = 0;
  while (IsBlank(text[start])) ++start;
  size_t length = std::strlen(text + start);
  std::memmove(text, text + start, length + 1);
  while (length > 0 && IsBlank(text[length - 1])) --length;
  text[length] = '\0';
}

int MVRENG_CMervale::_FindInString(char* text, char c) {
  const char* found = std::strchr(text, c);  // for NUL: the terminator, at the length
  return found == nullptr ? -1 : static_cast<int>(found - text);
}

int MVRENG_CMervale::_RevFindInString(char* text, char c) {
  for (int at = static_cast<int>(std::strlen(text)) - 1; at >= 0; --at) {
    if (text[at] == c) return at;
  }
  return -1;
}
