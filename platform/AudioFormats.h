// The audio formats the system knows, in one table: the code a song's "Format" stores, the bit of
// the import flags that selects it, where its minimum-length choice sits in those flags, the file
// name extensions of its folder passes, the name the program uses, and the reader that measures it.
// Every layer reads its format knowledge from here; a new format is one row and one reader.
// Constant data, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {

struct AudioInfo;
struct AudioSource;  // an open file as the readers see it (platform/posix/AudioReading.h)

// Tells from the first bytes of a file whether it is of a format. `head` holds the file's first
// bytes; `afterId3v2` the first bytes after a leading ID3v2 tag (equal to `head` without one).
struct AudioHead {
  const unsigned char* head;
  size_t headSize;
  const unsigned char* afterId3v2;
  size_t afterId3v2Size;
};
using AudioRecogniser = bool (*)(const AudioHead& head);
// Measures the file and reads its tags into `info`: true when it holds audio (sample rate and
// channels above zero, its audio data found); false otherwise (info is then reset by the caller).
using AudioReader = bool (*)(AudioSource& source, AudioInfo* info);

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
  AudioRecogniser recognises;
  AudioReader read;
};

namespace audio_readers {
bool IsMpeg(const AudioHead& head);
bool IsWav(const AudioHead& head);
bool IsAsf(const AudioHead& head);
bool IsFlac(const AudioHead& head);
bool IsOggVorbis(const AudioHead& head);
bool IsOpus(const AudioHead& head);
bool IsMp4(const AudioHead& head);
bool IsAiff(const AudioHead& head);
bool IsApe(const AudioHead& head);
bool IsMusepack(const AudioHead& head);
bool IsWavPack(const AudioHead& head);
bool IsTrueAudio(const AudioHead& head);
bool IsSpeex(const AudioHead& head);
bool IsDsf(const AudioHead& head);
bool ReadMpeg(AudioSource& source, AudioInfo* info);
bool ReadWav(AudioSource& source, AudioInfo* info);
bool ReadAsf(AudioSource& source, AudioInfo* info);
bool ReadFlac(AudioSource& source, AudioInfo* info);
bool ReadOggVorbis(AudioSource& source, AudioInfo* info);
bool ReadOpus(AudioSource& source, AudioInfo* info);
bool ReadMp4(AudioSource& source, AudioInfo* info);
bool ReadAiff(AudioSource& source, AudioInfo* info);
bool ReadApe(AudioSource& source, AudioInfo* info);
bool ReadMusepack(AudioSource& source, AudioInfo* info);
bool ReadWavPack(AudioSource& source, AudioInfo* info);
bool ReadTrueAudio(AudioSource& source, AudioInfo* info);
bool ReadSpeex(AudioSource& source, AudioInfo* info);
bool ReadDsf(AudioSource& source, AudioInfo* info);
}  // namespace audio_readers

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
     {{".mp1", false}, {".mp2", false}, {".mp3", true}},
     audio_readers::IsMpeg,
     audio_readers::ReadMpeg},
    {kAudioCodeWav,
     1 << 1,
     8,
     4,
     "wav",
     "WAV",
     {{".wav", true}, {}, {}},
     audio_readers::IsWav,
     audio_readers::ReadWav},
    {kAudioCodeWma,
     1 << 2,
     12,
     4,
     "wma",
     "WMA",
     {{".wma", true}, {}, {}},
     audio_readers::IsAsf,
     audio_readers::ReadAsf},
    {16,
     1 << 16,
     21,
     2,
     "flac",
     "FLAC",
     {{".flac", true}, {}, {}},
     audio_readers::IsFlac,
     audio_readers::ReadFlac},
    {32,
     1 << 17,
     23,
     2,
     "ogg",
     "Ogg Vorbis",
     {{".ogg", true}, {".oga", true}, {}},
     audio_readers::IsOggVorbis,
     audio_readers::ReadOggVorbis},
    {64,
     1 << 18,
     25,
     2,
     "opus",
     "Opus",
     {{".opus", true}, {}, {}},
     audio_readers::IsOpus,
     audio_readers::ReadOpus},
    {128,
     1 << 19,
     27,
     2,
     "m4a",
     "MP4 audio (AAC, ALAC)",
     {{".m4a", true}, {".mp4", true}, {".m4b", true}},
     audio_readers::IsMp4,
     audio_readers::ReadMp4},
    {256,
     1 << 20,
     29,
     2,
     "aiff",
     "AIFF",
     {{".aiff", true}, {".aif", true}, {".aifc", true}},
     audio_readers::IsAiff,
     audio_readers::ReadAiff},
    {512,
     1 << 3,
     0,
     0,
     "ape",
     "Monkey's Audio (APE)",
     {{".ape", true}, {}, {}},
     audio_readers::IsApe,
     audio_readers::ReadApe},
    {1024,
     1 << 3,
     0,
     0,
     "mpc",
     "Musepack",
     {{".mpc", true}, {".mp+", true}, {".mpp", true}},
     audio_readers::IsMusepack,
     audio_readers::ReadMusepack},
    {2048,
     1 << 3,
     0,
     0,
     "wv",
     "WavPack",
     {{".wv", true}, {}, {}},
     audio_readers::IsWavPack,
     audio_readers::ReadWavPack},
    {4096,
     1 << 3,
     0,
     0,
     "tta",
     "TrueAudio",
     {{".tta", true}, {}, {}},
     audio_readers::IsTrueAudio,
     audio_readers::ReadTrueAudio},
    {8192,
     1 << 3,
     0,
     0,
     "spx",
     "Ogg Speex",
     {{".spx", true}, {}, {}},
     audio_readers::IsSpeex,
     audio_readers::ReadSpeex},
    {16384,
     1 << 3,
     0,
     0,
     "dsf",
     "DSD stream file (DSF)",
     {{".dsf", true}, {}, {}},
     audio_readers::IsDsf,
     audio_readers::ReadDsf},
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
