// The fields of a song the command-line application shows: one table read by the --format
// templates, the --sort keys, the table's columns and the `fields` command. Constant data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schema/LibraryRecords.h"

// One shown field of a song.
struct SongField {
  const char* name;   // as written in {name} and --sort
  const char* about;  // a few words for the help
  // The value as shown ("3:07" for a length, the host path for a path).
  std::string (*text)(const TMVR_Song& song);
  // The value to sort by for number fields; null for texts, which sort by their letters.
  int64_t (*number)(const TMVR_Song& song);
};

// Every field, in the order the help lists them.
const std::vector<SongField>& SongFields();
// The field called `name` (letters in any case); null when there is none.
const SongField* FindSongField(const std::string& name);
// "{id} {artist} ...": every field as a placeholder, for help texts.
std::string SongTemplateHelp();

// "3:07" for 187000 milliseconds; "1:02:03" from an hour on.
std::string FormatLength(int64_t milliseconds);
// The host path of a stored library path (the stored text when it cannot be mapped).
std::string DisplayPath(const char* libraryPath);
// The name of format `format` ("mp3"), or "" for a code the format table does not hold.
const char* FormatName(int16_t format);
