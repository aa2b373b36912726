// The first walk of an import and its progress bar.

#include "app/ImportProgress.h"

#include <algorithm>
#include <cstdio>

#include "platform/AsciiCase.h"
#include "platform/AudioFormats.h"
#include "platform/FolderSearch.h"
#include "platform/Process.h"

#include "app/SongOutput.h"

namespace {

// Counts the music files below some folders and turns an import's figures into a one-line progress
// bar. The walk keeps a stack of folders still to search and judges files by attributes and name
// ending alone, without opening them. It shares only the `stop` flag with its caller, so it can
// run beside the import. Drawing rewrites the current terminal line, and ProgressBar works out its
// text from the figures and the width.
std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

bool EndsWithNoCase(const std::string& name, const char* ending) {
  const std::string_view tail(ending);
  if (name.size() < tail.size()) return false;
  return platform::AsciiEqualNoCase(std::string_view(name).substr(name.size() - tail.size()), tail);
}

bool IsMusic(const std::string& name, int importFlags) {
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    if ((importFlags & format.importBit) == 0) continue;
    for (const platform::AudioExtension& extension : format.extensions) {
      // An entry of the extension list may be null and is passed by.
      if (extension.text != nullptr && EndsWithNoCase(name, extension.text)) return true;
    }
  }
  return false;
}

bool Skipped(const std::string& folder, const std::vector<std::string>& skip) {
  for (const std::string& left : skip) {
    // The same ending and the same length together mean equal paths, ignoring ASCII case: skipping
    // "M:\Old" matches "M:\old\" but not "M:\Older\". Folders below a skipped one need no test,
    // since the walk never enters it.
    if (EndsWithNoCase(folder, WithBackslash(left).c_str()) &&
        folder.size() == WithBackslash(left).size()) {
      return true;
    }
  }
  return false;
}

std::string Clock(int64_t seconds) {
  // Minutes are not split into hours: 80 s is "1:20" and 3700 s is "61:40".
  char text[32];
  std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

int64_t CountMusicFiles(const std::vector<std::string>& folders,
                        const std::vector<std::string>& skip, bool recurse, int importFlags,
                        const std::atomic<bool>& stop) {
  int64_t files = 0;
  std::vector<std::string> pending(folders.begin(), folders.end());
  while (!pending.empty()) {
    if (stop) return -1;
    const std::string folder = WithBackslash(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
    // A folder that cannot be searched counts as holding nothing, and the walk goes on with the
    // next.
    for (bool more = search != INVALID_HANDLE_VALUE; more && !stop;
         more = FindNextFileA(search, &entry) != 0) {
      const std::string name = entry.cFileName;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_UNSTORABLE) != 0) {
        continue;  // passed over by the import too
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const std::string subfolder = folder + name + "\\";
        // The dot test also drops "." and "..", which would otherwise send the walk round in
        // circles.
        if (recurse && name[0] != '.' && !Skipped(subfolder, skip)) pending.push_back(subfolder);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_NORMAL) != 0 &&
                 IsMusic(name, importFlags)) {
        files++;
      }
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  return stop ? -1 : files;
}

std::string ProgressBar(const ImportFigures& figures, size_t width) {
  // No time passed gives a rate of 0, which also leaves out the time left below, so nothing is
  // divided by zero.
  const double rate = figures.seconds > 0 ? static_cast<double>(figures.seen) / figures.seconds : 0;
  char text[160];
  if (figures.total < 0) {
    std::snprintf(text, sizeof(text), "%lld files  %d added  %.0f/s  (counting)",
                  static_cast<long long>(figures.seen), figures.added, rate);
    return FitCells(text, width);
  }
  // The count is an estimate that the import may overtake; raising the total to the files seen
  // keeps the time left from going negative and the bar from overflowing.
  const int64_t total = std::max<int64_t>(figures.total, figures.seen);
  const std::string left =
      rate > 0
          ? Clock(static_cast<int64_t>(static_cast<double>(total - figures.seen) / rate)) + " left"
          : "";
  std::snprintf(text, sizeof(text), "  %lld/%lld files  %d added  %.0f/s  %s",
                static_cast<long long>(figures.seen), static_cast<long long>(total), figures.added,
                rate, left.c_str());
  const std::string figuresText = text;
  // The bar takes what the figures leave, between 10 and 40 cells.
  const size_t room = width > figuresText.size() + 2 ? width - figuresText.size() - 2 : 0;
  const size_t cells = std::min<size_t>(40, room);
  // With too little room for a bar, the figures stand alone, without the two spaces that would
  // part them from it.
  if (cells < 10) return FitCells(figuresText.substr(2), width);
  // 1234 of 5000 files in 40 cells gives 49360 / 5000, so 9 cells are filled. A total of 0 shows a
  // full bar.
  const size_t done =
      total > 0 ? static_cast<size_t>(figures.seen * static_cast<int64_t>(cells) / total) : cells;
  return "[" + std::string(done, '#') + std::string(cells - done, '-') + "]" + figuresText;
}

void DrawProgressBar(const ImportFigures& figures) {
  const std::string line =
      ProgressBar(figures, static_cast<size_t>(platform::TerminalColumns()) - 1);
  // The line is cleared before it is written, so a shorter text leaves no remains of a longer one.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void ClearProgressBar() {
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}
