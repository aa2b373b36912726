// Helpers shared by the audio readers of platform/posix/AudioFile*.cpp: the open file they read,
// tag texts, genres and lengths bounded by what a file holds. Internal to the platform layer.
// Thread-safe: no shared state.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <string>

#include "platform/AudioFile.h"
#include "platform/posix/AudioStream.h"

namespace platform {

// The open file a reader measures. Readers may seek it anywhere; each starts at offset 0. Only
// a regular file is read, checked on the descriptor the stream reads (its opener's fstat): a
// FIFO or a device never hangs a reader, also when swapped in after the file was listed.
struct AudioSource {
  AudioStream stream;
  AudioSource(int fd, int64_t size, bool owned) : stream(fd, size, owned) {}
};

namespace audio_reading {

std::string Utf8(const TagLib::String& text);
int32_t Clamp32(long long value);

// A genre given as a number ("17", "(17)") or as a name of the ID3v1 list in any letter case;
// kUnknownGenre otherwise.
int32_t GenreFromText(const TagLib::String& text);
// Sets `out->genre` from `text` unless a genre of the list was found already.
void TakeGenre(const TagLib::String& text, AudioTags* out);
// "3/12" gives 12; 0 without a count.
int32_t TrackCountFromText(const std::string& text);

// Track count, genre and MCDI block of an ID3v2 tag.
void ReadId3v2Extras(const TagLib::ID3v2::Tag& tag, AudioTags* out);
// The fields of `tag` that `out` does not hold yet (a second tag of the same file, read after
// the one that comes first).
void FillMissing(const TagLib::Tag& tag, AudioTags* out);

// One MPEG audio frame header.
struct MpegFrame {
  int sampleRate = 0;
  int bitrateKbps = 0;
  int channels = 0;
  int layer = 0;
  int length = 0;   // bytes of the frame, header included
  int samples = 0;  // per channel
};
// Reads the 4 bytes at `b` as an MPEG audio frame header (any version and layer, not free
// format); false when they are none.
bool ParseMpegFrame(const unsigned char* b, MpegFrame* frame);

// Title, artist, album, comment, year and track number of `tag`.
void ReadCommonTag(const TagLib::Tag& tag, AudioTags* out);
// Track count and genre of a tag of named fields (Vorbis comments, MP4 items).
void ReadPropertyExtras(const TagLib::PropertyMap& properties, AudioTags* out);
// The tags of `file`, whose tag is `tag`, when any field is set (info->hasTags then true, the
// tag kinds `kinds`); nothing otherwise.
void ReadNamedTags(const TagLib::File& file, const TagLib::Tag* tag, uint16_t kinds,
                   AudioInfo* info);

// The length the headers claim, cut to what `payloadBytes` hold at `bitsPerSecond`.
int32_t LengthWithinSize(int32_t claimedMs, int64_t payloadBytes, int64_t bitsPerSecond);
// `claimedMs` scaled down by the share of the `claimedBytes` of audio the file holds.
int32_t LengthWithinShare(int32_t claimedMs, int64_t heldBytes, int64_t claimedBytes);

bool HasAudio(const TagLib::AudioProperties* properties);
void ReadProperties(const TagLib::AudioProperties& properties, AudioInfo* info);

// The chunks of an IFF file (RIFF/WAV, AIFF) from offset 12: `visit(header, size, at)` is
// called for each with its 8-byte header (the stream standing after it), its size in the byte
// order `bigEndian` says and its offset, until it answers false, the chunks end or after 65536
// chunks. Answers whether a visit answered false.
template <typename Visit>
bool WalkChunks(TagLib::IOStream* stream, bool bigEndian, Visit visit) {
  constexpr int kChunkLimit = 1 << 16;
  const int64_t end = stream->length();
  int64_t at = 12;
  for (int chunks = 0; chunks < kChunkLimit && at + 8 <= end; ++chunks) {
    stream->seek(at);
    const TagLib::ByteVector header = stream->readBlock(8);
    if (header.size() < 8) break;
    const int64_t size = header.toUInt(4, bigEndian);
    if (!visit(header, size, at)) return true;
    at += 8 + size + (size & 1);
  }
  return false;
}

// Where the audio of a file begins: after a leading ID3v2 tag, if any (0 without one).
int64_t AfterId3v2(TagLib::IOStream* stream);

}  // namespace audio_reading
}  // namespace platform
