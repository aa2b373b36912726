// Helpers shared by the audio readers of platform/media/AudioFile*.cpp: the open file they read,
// tag texts, genres and lengths bounded by what a file holds. Internal to the platform layer.
// Thread-safe: no shared state.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioFile.h"
#include "platform/media/AudioReaders.h"
#include "platform/media/AudioStream.h"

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

// Index in the ID3v1 genre list of the genre named or numbered by `text` ("Rock", "rock",
// "Jazz-Funk" for "Jazz+Funk", "17", "(17)"); kUnknownGenre for any other text.
int32_t GenreFromText(const std::string& text);
// Appends to out->genres the genres of one tag value (see AudioTags::genres; a value may name
// several, split at ';'), and sets out->genre from the first genre of all.
void AddGenres(const TagLib::String& text, AudioTags* out);
// Appends `text` (trimmed) to the tag values `joined` holds, kTagValueSeparator between them,
// unless it is empty or one of them already.
void AddValue(const std::string& text, std::string* joined);
// "3/12" gives 12; 0 without a count.
int32_t TrackCountFromText(const std::string& text);
// The year of a date text: the first four digits that stand alone ("2019-05-04", "24.5.1999",
// "1999"); 0 when there are none ("05/24/99").
int32_t YearFromDate(const std::string& text);

// The fields of `properties` (the named fields of one tag, as TagLib gives them) that `out`
// does not hold yet: title, artists, album, album artist, comment, date, track and disc
// numbers and counts, BPM, the compilation flag and, unless `withGenres` is false, genres.
void TakeProperties(const TagLib::PropertyMap& properties, AudioTags* out, bool withGenres = true);
// The fields of an ID3v2 tag that `out` does not hold yet: its named fields, its genres from
// the raw TCON values (numbers and refinements decoded here), and the MCDI block.
void TakeId3v2(const TagLib::ID3v2::Tag& tag, AudioTags* out);

// The frames of the ID3v2 tag (of `header`) at `offset` of `stream`, each read on its own, into
// `rebuilt`: a frame whose size runs past the tag or onto no next frame, or that TagLib cannot
// read, costs that frame only, and the walk goes on at the next frame header after it. (TagLib's
// own reading stops at such a frame and loses every frame after it.) With `storedGenres`, the
// text values of an ID3v2.3 tag's genre frame (TCON) as stored, in UTF-8, go there too: TagLib
// reads "(17)" references out of them itself and so cuts "((17) is a number", whose "((" stands
// for a text that begins with a parenthesis. Answers the number of frame places found; when it
// is `onlyBeyond` or fewer, `rebuilt` is left as it was (so a caller holding that many frames
// already is spared TagLib's reading of them again).
size_t ReadFramesOneByOne(TagLib::IOStream* stream, int64_t offset,
                          const TagLib::ID3v2::Header& header, TagLib::ID3v2::Tag* rebuilt,
                          std::vector<std::string>* storedGenres = nullptr, size_t onlyBeyond = 0);
// Makes the genres of `out` those of the genre values `stored` (ReadFramesOneByOne's), when
// there are any.
void TakeStoredGenres(const std::vector<std::string>& stored, AudioTags* out);
// The fields of the ID3v2.3 or 2.4 tag at `offset` of `stream` into `out`, as TakeId3v2 takes
// them. False (nothing taken) when no such tag with a field begins there.
bool ReadId3v2At(TagLib::IOStream* stream, int64_t offset, AudioTags* out);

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

// The tags of `file` when any field is set (info->hasTags then true, the tag kinds `kinds`);
// nothing otherwise.
void ReadNamedTags(const TagLib::File& file, uint16_t kinds, AudioInfo* info);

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
