// Measuring a music file and reading its tags: each format of the table in platform/AudioFormats.h
// (MPEG audio, WAV, WMA, FLAC, Ogg Vorbis, Opus, MP4 audio, AIFF), recognised by content, whatever
// the file's extension. The one place that uses TagLib. Thread-safe: each call opens and reads its
// own file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/AudioFormats.h"

namespace platform {

// Which tag kinds a file carries (AudioTags::kinds).
inline constexpr uint16_t kTagId3v1 = 1;
inline constexpr uint16_t kTagId3v2 = 2;
inline constexpr uint16_t kTagApe = 4;
inline constexpr uint16_t kTagRiffInfo = 8;
inline constexpr uint16_t kTagAsf = 16;
inline constexpr uint16_t kTagXiph = 32;  // Vorbis comments (FLAC, Ogg Vorbis, Opus)
inline constexpr uint16_t kTagMp4 = 64;

// Unknown genre: not an index of the ID3v1 genre list.
inline constexpr int32_t kUnknownGenre = 255;

// The tag information of a file, texts in UTF-8.
struct AudioTags {
  uint16_t kinds = 0;  // kTag* bits of the tags the file carries
  std::string title;
  std::string artist;
  std::string album;
  std::string comment;
  std::string mcdi;  // the bytes of the ID3v2 "MCDI" frame, empty when there is none
  int32_t year = 0;
  int32_t trackNumber = 0;
  int32_t trackCount = 0;  // "3/12" gives 12; 0 when the tag gives none
  // Index in the ID3v1 genre list, from an ID3v1 tag or a genre given by number or by name;
  // kUnknownGenre when the tags give none that the list knows.
  int32_t genre = kUnknownGenre;
};

struct AudioInfo {
  const AudioFormat* format = nullptr;  // the row whose reader measured the file
  // Length of the audio the file holds: the length its headers give, but no more than its
  // size holds at its bit rate (a truncated file keeps the header of the whole one).
  int32_t lengthMs = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitrateKbps = 0;
  bool hasTags = false;  // false: the file carries no tag data at all (tags stays empty)
  AudioTags tags;
};

// Opens the file at the library path `path`, recognises its format by content, measures it and
// reads its tags into `info`. True when it holds audio of a known format: a sample rate and
// channels above zero and its audio data found (for MPEG audio, a frame); false (info reset,
// format null) for a file that cannot be opened or holds no such audio, whatever its name.
[[nodiscard]] bool ReadAudioFile(const char* path, AudioInfo* info);
// ReadAudioFile of a file already open as `file` (a regular file, opened through OpenFile), of
// `size` bytes as its status told at the open: read from its start with positional reads, so
// the stream's own position and buffer stay as they were and the file is neither opened nor
// looked at again. False (info reset) for a null stream or a file that holds no such audio.
[[nodiscard]] bool ReadOpenAudioFile(FILE* file, int64_t size, AudioInfo* info);

}  // namespace platform
