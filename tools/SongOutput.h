// How the command-line application shows songs: an aligned table for people, a --format
// template, or one JSON object a line for scripts. Paths are shown as host paths.
#pragma once

#include <cstdio>
#include <string>

#include "engine/VXList.h"
#include "schema/LibraryRecords.h"

enum class SongLayout { kTable, kTemplate, kJson };

struct SongOutputOptions {
  SongLayout layout = SongLayout::kTable;
  std::string format;      // the template of kTemplate, with {field} placeholders
  bool showPlays = false;  // a plays column in the table
};

// Writes `songs` to `out` as `options` say.
void PrintSongs(const VXList<TMVR_Song>& songs, const SongOutputOptions& options, FILE* out);

// Every field of one song, a line each ("title: Yesterday").
void PrintSongDetails(const TMVR_Song& song, FILE* out);

// "3:07" for 187000 milliseconds; "1:02:03" from an hour on.
std::string FormatLength(int64_t milliseconds);

// The host path of a stored library path (the stored text when it cannot be mapped).
std::string DisplayPath(const char* libraryPath);

// `text` as a JSON string literal; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(const char* text);

// The placeholders a --format template may use, for help texts.
const char* SongTemplateHelp();
