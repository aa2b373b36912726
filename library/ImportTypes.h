// Plain records and constants of the music import: the candidate file, the folder list item, the
// folder report, the import flags, the format codes and the window message numbers.
#pragma once

#include <cstdint>

#include "platform/AudioFormats.h"
#include "platform/WinTypes.h"

// Format codes, also stored in a song's "Format"; every format's row is in the table of
// platform/AudioFormats.h, which these name.
inline constexpr int32_t kFormatNone = 0;
inline constexpr int32_t kFormatMpeg = platform::kAudioCodeMpeg;
inline constexpr int32_t kFormatWav = platform::kAudioCodeWav;
inline constexpr int32_t kFormatWma = platform::kAudioCodeWma;

// importFlags: each format's bit selects its folder passes, and its minimum-length choice sits
// where its row says (0 none, 1 15 s, 2 30 s, 3 60 s, 4 to 15 that many milliseconds).
inline constexpr int kImportMpeg = platform::AudioFormatByCodeAt(kFormatMpeg).importBit;
inline constexpr int kImportWav = platform::AudioFormatByCodeAt(kFormatWav).importBit;
inline constexpr int kImportWma = platform::AudioFormatByCodeAt(kFormatWma).importBit;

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
