// Measuring a music file and reading its tags: each format of the table in platform/AudioFormats.h
// (MPEG audio, WAV, WMA, FLAC, Ogg Vorbis, Opus, MP4 audio, AIFF), recognised by content, whatever
// the file's extension. The one place that uses TagLib: the readers are the media module's
// (platform/media/), loaded on the first call (platform/posix/MediaLoader.cpp). Thread-safe: each
// call opens and reads its own file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Joins the values of a field that a tag holds several times (two artists of one TPE1 frame,
// two ARTIST comments): "Alpha; Beta". A search for either name finds the text.
inline constexpr char kTagValueSeparator[] = "; ";

// The tag information of a file, texts in UTF-8. Where a file carries several tags, the first
// (ID3v2 before APE before ID3v1, ID3v2 before RIFF INFO) gives each field it holds and a later
// one only the fields the earlier left empty.
struct AudioTags {
  uint16_t kinds = 0;  // kTag* bits of the tags the file carries
  std::string title;
  std::string artist;  // every artist the tag names, joined by kTagValueSeparator
  std::string album;
  std::string albumArtist;  // TPE2, ALBUMARTIST, aART, WM/AlbumArtist
  // The comment a person wrote: the one without a description first, never a player's own
  // (iTunNORM, iTunSMPB, iTunPGAP and their kind).
  std::string comment;
  std::string mcdi;  // the bytes of the ID3v2 "MCDI" frame, empty when there is none
  // Every genre the tags name, in their order, numbers decoded ("(17)" and "17" give the list's
  // name; "(17)Rock" gives its text, "Rock").
  std::vector<std::string> genres;
  int32_t year = 0;  // from four digits of the date (a "05/24/99" gives none: 0)
  int32_t trackNumber = 0;
  int32_t trackCount = 0;    // "3/12" gives 12; 0 when the tag gives none
  int32_t discNumber = 0;    // TPOS, DISCNUMBER, disk, WM/PartOfSet; 0 when none
  int32_t discCount = 0;     // "1/2" gives 2, or DISCTOTAL; 0 when none
  int32_t bpm = 0;           // TBPM, BPM, tmpo, rounded; 0 when none
  bool compilation = false;  // TCMP, COMPILATION, cpil, WM/IsCompilation set
  // Index in the ID3v1 genre list of the first genre, from an ID3v1 tag or a genre given by
  // number or by name (case, spaces and hyphens aside); kUnknownGenre when the list knows none.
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
