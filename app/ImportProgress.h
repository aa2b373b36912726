// The progress bar of an import on a terminal: a quick first walk counts the music files the
// import will look at, and the bar sets the files seen so far against that count, with the songs
// added, the rate and the time left. The count runs on a thread of its own while the import
// works; the bar's text is a pure function of the figures.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Counts the files under the library folders `folders` whose names end in an extension of a
// format `importFlags` selects, in subfolders too when `recurse` (folders whose names start
// with a dot and the folders of `skip` left out, links not told apart). An estimate for the
// bar: the import itself decides what it takes. Stops early when `stop` is set, answering -1.
int64_t CountMusicFiles(const std::vector<std::string>& folders,
                        const std::vector<std::string>& skip, bool recurse, int importFlags,
                        const std::atomic<bool>& stop);

struct ImportFigures {
  int64_t seen = 0;    // files the import has looked at
  int64_t total = -1;  // files the first walk counted; -1 while it counts
  int added = 0;       // songs stored
  double seconds = 0;  // since the import started
};

// "[######------]  1234/5000 files  300 added  45/s  1:20 left", at most `width` terminal
// cells; while the count is not known, the figures without the bar and the time left.
std::string ProgressBar(const ImportFigures& figures, size_t width);

// Draws the bar of `figures` in place of the last one on the standard error (a terminal), one
// cell short of the terminal's width.
void DrawProgressBar(const ImportFigures& figures);
// Clears the bar's line on the standard error.
void ClearProgressBar();
