// Plain records and constants of the music import: the candidate file, the folder list item, the
// folder report, the import flags, the format codes and the window message numbers.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

// Format codes, also stored in a song's "Format".
inline constexpr int32_t kFormatNone = 0;
inline constexpr int32_t kFormatMpeg = 1;
inline constexpr int32_t kFormatWav = 2;
inline constexpr int32_t kFormatWma = 4;

// importFlags: bits 0 to 2 select the formats; bits 4-7, 8-11 and 12-15 hold the minimum-length
// choice of formats 1, 2 and 4 (0 none, 1 15 s, 2 30 s, 3 60 s, 4 to 15 that many milliseconds).
inline constexpr int kImportMpeg = 1;
inline constexpr int kImportWav = 2;
inline constexpr int kImportWma = 4;

inline constexpr UINT WM_IMPORT_FOUNDSONG = WM_USER + 100;    // 1124
inline constexpr UINT WM_IMPORT_FOLDERDONE = WM_USER + 101;   // 1125
inline constexpr UINT WM_IMPORT_STARTFOLDER = WM_USER + 102;  // 1126

// One import candidate.
struct TMVR_ImportEntry {
  char path[260];  // full path of the music file
  int32_t format;  // format code, from the mask that found the file
};

// One folder of a folder list.
struct TVXPath {
  char path[260];  // with or without a trailing backslash
  int32_t value1;  // carried along, never read or written by the import
  int32_t value2;
};

// The report of one searched folder, posted with WM_IMPORT_FOLDERDONE.
struct TKnownDirInfo {
  char path[260];      // the folder, trailing backslash included
  int32_t fileCount;   // files handed to ImportSong
  int32_t newestDate;  // newest modification time among qualifying files, 0 when none
};
