// The audio formats the system knows, in one table: the code a song's "Format" stores, the bit of
// the import flags that selects it, where its minimum-length choice sits in those flags, the file
// name extensions of its folder passes and the name the program uses. Every layer reads its format
// knowledge from here; a new format is one row here and its reader in the media module's table
// (platform/media/AudioReaders.h), which is checked against this one when it is built.
// Constant data, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {

// One extension of a format's folder passes (".mp1"); `namesFormat` when a single import of a file
// with that extension stores the format's code (otherwise it stores 0).
struct AudioExtension {
  const char* text;
  bool namesFormat;
};

struct AudioFormat {
  int32_t code;       // stored in a song's "Format"; never 0 (no known format)
  int importBit;      // the bit of the import flags that selects the format's folder passes
  int minimumShift;   // the first bit of its minimum-length choice in the import flags
  int minimumWidth;   // 4 bits (choices 0 to 15) or 2 bits (choices 0 to 3)
  const char* name;   // the program's name of the format: "mp3"
  const char* title;  // for people: "MPEG audio"
  AudioExtension extensions[4];  // its folder passes in order; unused slots have a null text
};

// Codes of the first three formats, which stored libraries and callers already use.
inline constexpr int32_t kAudioCodeMpeg = 1;
inline constexpr int32_t kAudioCodeWav = 2;
inline constexpr int32_t kAudioCodeWma = 4;

// The rows, in the order of the folder passes. The first three keep the import flags' bits 0 to 2
// and their 4-bit minimum-length choices in bits 4 to 15; the next five use bits 16 to 20 to select
// and 2-bit choices in bits 21 to 30. The last six, the rarer formats TagLib reads beside them
// (and DSF), share bit 3 as their one selection, for no bit is left for each, and have no
// minimum-length choice (minimumWidth 0: no minimum). Bit 31 stays unused (the flags stay
// positive); code 8 is left free. FLAC in an Ogg stream is read as FLAC (code 16), whichever
// pass finds it.
inline constexpr AudioFormat kAudioFormats[] = {
    {kAudioCodeMpeg,
     1 << 0,
     4,
     4,
     "mp3",
     "MPEG audio",
     {{".mp1", false}, {".mp2", false}, {".mp3", true}}},
    {kAudioCodeWav, 1 << 1, 8, 4, "wav", "WAV", {{".wav", true}, {}, {}}},
    {kAudioCodeWma, 1 << 2, 12, 4, "wma", "WMA", {{".wma", true}, {}, {}}},
    {16, 1 << 16, 21, 2, "flac", "FLAC", {{".flac", true}, {}, {}}},
    {32, 1 << 17, 23, 2, "ogg", "Ogg Vorbis", {{".ogg", true}, {".oga", true}, {}}},
    {64, 1 << 18, 25, 2, "opus", "Opus", {{".opus", true}, {}, {}}},
    {128,
     1 << 19,
     27,
     2,
     "m4a",
     "MP4 audio (AAC, ALAC)",
     {{".m4a", true}, {".mp4", true}, {".m4b", true}}},
    {256, 1 << 20, 29, 2, "aiff", "AIFF", {{".aiff", true}, {".aif", true}, {".aifc", true}}},
    {512, 1 << 3, 0, 0, "ape", "Monkey's Audio (APE)", {{".ape", true}, {}, {}}},
    {1024, 1 << 3, 0, 0, "mpc", "Musepack", {{".mpc", true}, {".mp+", true}, {".mpp", true}}},
    {2048, 1 << 3, 0, 0, "wv", "WavPack", {{".wv", true}, {}, {}}},
    {4096, 1 << 3, 0, 0, "tta", "TrueAudio", {{".tta", true}, {}, {}}},
    {8192, 1 << 3, 0, 0, "spx", "Ogg Speex", {{".spx", true}, {}, {}}},
    {16384, 1 << 3, 0, 0, "dsf", "DSD stream file (DSF)", {{".dsf", true}, {}, {}}},
};

// The rows, for a range-based for loop.
struct AudioFormatRows {
  const AudioFormat* first;
  const AudioFormat* last;
  constexpr const AudioFormat* begin() const { return first; }
  constexpr const AudioFormat* end() const { return last; }
};

inline constexpr AudioFormatRows AudioFormats() {
  return {kAudioFormats, kAudioFormats + std::size(kAudioFormats)};
}

// The row of `code`, for constant expressions; `code` must be one of the table's.
inline constexpr const AudioFormat& AudioFormatByCodeAt(int32_t code) {
  for (const AudioFormat& format : kAudioFormats) {
    if (format.code == code) return format;
  }
  return kAudioFormats[0];
}

// The import-flag bits of every format.
inline constexpr int AllAudioFormatBits() {
  int bits = 0;
  for (const AudioFormat& format : kAudioFormats) bits |= format.importBit;
  return bits;
}

// The row of `code`; null for a code no format has (0 included).
const AudioFormat* AudioFormatByCode(int32_t code);
// The row the program calls `name` (ASCII letters in any case); null when none does.
const AudioFormat* AudioFormatByName(const char* name);
// The format whose folder pass finds `path` by the text after its last dot (any case) and that
// names it (AudioExtension::namesFormat); null otherwise.
const AudioFormat* AudioFormatNamedByExtension(const char* path);
// The format whose folder pass finds `path` by the text after its last dot (any case), whether
// or not that extension names it (".mp2" finds MPEG audio); null when no pass finds it.
const AudioFormat* AudioFormatFoundByExtension(const char* path);
// The shortest length in milliseconds that `importFlags` asks of the format `code`: its choice 0
// none, 1 15 s, 2 30 s, 3 60 s, 4 to 15 that many milliseconds; 0 for a code no format has.
int32_t MinimumLengthMs(int importFlags, int32_t code);
// The import-flag bits that set the minimum-length `choice` (0 to 3) for `format`; -1 for a
// choice the format's field cannot hold (any but 0 for a format without one).
int MinimumLengthBits(const AudioFormat& format, int choice);

}  // namespace platform
