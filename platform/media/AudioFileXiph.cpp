// Readers of FLAC (native and in Ogg), Ogg Vorbis, Opus and Speex files, with their Vorbis
// comments read through TagLib.
// FLAC's length comes from its stream information, cut to the samples of the frames the file
// still holds (the last frame header names its place in the stream); Ogg's from the granule
// positions of its first and last pages, which TagLib reads. Thread-safe: no shared state.

#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>

#include "platform/media/AudioReading.h"

namespace platform {
namespace {

using namespace audio_reading;

constexpr int64_t kLastFrameWindow = 64 * 1024;
constexpr int kStreamInfoType = 0;
constexpr int kStreamInfoSize = 34;
constexpr int64_t kOggPageLimit = 65307;  // the largest page: header, 255 segments of 255 bytes
constexpr unsigned kHeadPageBytes = 64;

// What a FLAC file's metadata says of its audio.
struct FlacStream {
  int64_t audioStart = 0;  // first byte of the first frame
  int sampleRate = 0;
  int channels = 0;
  int fixedBlockSize = 0;      // the block size of a stream of fixed-size blocks
  int maxFrameBytes = 0;       // 0 when unknown
  int64_t totalSamples = 0;    // 0 when unknown
  bool damaged = false;        // a block's size runs past the file or onto no next block
  TagLib::ByteVector comment;  // the Vorbis comment block's bytes, as far as the file holds them
};

constexpr int kVorbisCommentType = 4;
constexpr int kLastBlockType = 6;  // picture; 7 to 126 are reserved, 127 invalid
constexpr int64_t kFrameSearchLimit = 1 << 20;

bool ParseFrameHeader(const unsigned char* b, size_t size, const FlacStream& flac,
                      int64_t* firstSample, int* blockSize);

// The first frame header at or after `from`, within kFrameSearchLimit bytes; -1 when none.
int64_t FindFirstFrame(TagLib::IOStream* stream, const FlacStream& flac, int64_t from) {
  stream->seek(from);
  const TagLib::ByteVector block = stream->readBlock(kFrameSearchLimit);
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  for (size_t at = 0; at + 6 <= block.size(); ++at) {
    int64_t firstSample = 0;
    int blockSize = 0;
    if (ParseFrameHeader(bytes + at, block.size() - at, flac, &firstSample, &blockSize) &&
        firstSample == 0) {
      return from + static_cast<int64_t>(at);
    }
  }
  return -1;
}

// The metadata blocks from "fLaC" at `start`: the stream information (the first block), the
// Vorbis comment, and the place of the first frame. A block whose size runs past the file or
// onto no further block (a wrong size, as some writers leave) ends the walk: the first frame is
// then looked for after the last whole block, as other readers do. False when the stream
// information is not there or no frame follows.
bool ReadFlacMetadata(TagLib::IOStream* stream, int64_t start, FlacStream* flac) {
  stream->seek(start);
  if (stream->readBlock(4) != TagLib::ByteVector("fLaC")) return false;
  int64_t at = start + 4;
  int64_t lastWhole = at;
  const int64_t end = stream->length();
  for (bool first = true, last = false; !last; first = false) {
    stream->seek(at);
    const TagLib::ByteVector header = stream->readBlock(4);
    if (header.size() < 4) return false;
    last = (static_cast<unsigned char>(header[0]) & 0x80) != 0;
    const int type = static_cast<unsigned char>(header[0]) & 0x7F;
    const int64_t size = header.toUInt(1, 3, true);
    if (first) {
      if (type != kStreamInfoType || size < kStreamInfoSize) return false;
      const TagLib::ByteVector info = stream->readBlock(kStreamInfoSize);
      if (info.size() < kStreamInfoSize) return false;
      const unsigned minBlock = info.toUShort(0, true);
      const unsigned maxBlock = info.toUShort(2, true);
      flac->fixedBlockSize = minBlock == maxBlock ? static_cast<int>(maxBlock) : 0;
      flac->maxFrameBytes = static_cast<int>(info.toUInt(7, 3, true));
      const unsigned long long packed = info.toLongLong(10, true);
      flac->sampleRate = static_cast<int>(packed >> 44);
      flac->channels = static_cast<int>((packed >> 41) & 7) + 1;
      flac->totalSamples = static_cast<int64_t>(packed & 0xFFFFFFFFFull);
    } else if (type > kLastBlockType) {
      flac->damaged = true;  // the previous block's size led here
      break;
    }
    if (type == kVorbisCommentType) {
      stream->seek(at + 4);
      flac->comment = stream->readBlock(static_cast<size_t>(std::min(size, end - at - 4)));
    }
    if (at + 4 + size > end) {
      flac->damaged = true;
      break;
    }
    at += 4 + size;
    lastWhole = at;
  }
  if (!flac->damaged) {
    flac->audioStart = at;
    return true;
  }
  flac->audioStart = FindFirstFrame(stream, *flac, lastWhole);
  return flac->audioStart >= 0;
}

uint8_t Crc8(const unsigned char* bytes, size_t size) {
  uint8_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : crc << 1;
  }
  return crc;
}

// A frame header at `b` (with `size` bytes after it): where its block starts in the stream, in
// samples, and how many samples it holds. False when `b` holds no frame header whose check passes.
bool ParseFrameHeader(const unsigned char* b, size_t size, const FlacStream& flac,
                      int64_t* firstSample, int* blockSize) {
  if (size < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return false;
  const bool variable = (b[1] & 1) != 0;
  const int sizeCode = b[2] >> 4;
  const int rateCode = b[2] & 0xF;
  if (sizeCode == 0 || rateCode == 15 || (b[3] >> 4) > 10 || ((b[3] >> 1) & 7) == 3 ||
      (b[3] & 1) != 0) {
    return false;
  }
  // The frame or sample number, coded as UTF-8 is, up to 7 bytes.
  size_t at = 4;
  int extra = 0;
  uint64_t number = b[at];
  if (b[at] >= 0x80) {
    if (b[at] < 0xC0 || b[at] == 0xFF) return false;
    while ((b[at] << (extra + 1)) & 0x80) ++extra;
    number = b[at] & (0x3F >> extra);
  }
  for (int i = 0; i < extra; ++i) {
    if (at + 1 + i >= size || (b[at + 1 + i] & 0xC0) != 0x80) return false;
    number = (number << 6) | (b[at + 1 + i] & 0x3F);
  }
  at += 1 + extra;
  int samples = 0;
  if (sizeCode == 1) {
    samples = 192;
  } else if (sizeCode <= 5) {
    samples = 576 << (sizeCode - 2);
  } else if (sizeCode >= 8) {
    samples = 256 << (sizeCode - 8);
  } else {
    const size_t bytes = sizeCode == 6 ? 1 : 2;
    if (at + bytes > size) return false;
    samples = (bytes == 1 ? b[at] : (b[at] << 8 | b[at + 1])) + 1;
    at += bytes;
  }
  at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (at >= size || Crc8(b, at) != b[at]) return false;
  if (!variable && flac.fixedBlockSize == 0) return false;
  *firstSample =
      variable ? static_cast<int64_t>(number) : static_cast<int64_t>(number) * flac.fixedBlockSize;
  *blockSize = samples;
  return true;
}

uint16_t Crc16Step(uint16_t crc, unsigned char byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int bit = 0; bit < 8; ++bit) {
    crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005)
                         : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// The frame starting at `at` is whole: its checksum closes it right before the end of the bytes
// or before the sync code of a next frame.
bool WholeFrame(const unsigned char* bytes, int64_t at, int64_t size) {
  uint16_t crc = 0;
  for (int64_t end = at; end + 2 <= size; ++end) {
    const bool next = end + 2 == size ||
                      (end + 3 < size && bytes[end + 2] == 0xFF && (bytes[end + 3] & 0xFE) == 0xF8);
    if (end - at >= 6 && next && crc == ((bytes[end] << 8) | bytes[end + 1])) return true;
    crc = Crc16Step(crc, bytes[end]);
  }
  return false;
}

// The samples of the frames that the bytes up to `end` hold: the place of the last frame header
// found near the end, and that frame's own samples when it is whole. -1 when no frame header is
// found there.
int64_t HeldSamples(TagLib::IOStream* stream, const FlacStream& flac, int64_t end) {
  const int64_t window =
      std::min(end - flac.audioStart, std::max<int64_t>(kLastFrameWindow, 2 * flac.maxFrameBytes));
  stream->seek(end - window);
  const TagLib::ByteVector block = stream->readBlock(static_cast<size_t>(window));
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  const int64_t size = block.size();
  for (int64_t at = size - 6; at >= 0; --at) {
    int64_t firstSample = 0;
    int blockSize = 0;
    if (ParseFrameHeader(bytes + at, static_cast<size_t>(size - at), flac, &firstSample,
                         &blockSize)) {
      return firstSample + (WholeFrame(bytes, at, size) ? blockSize : 0);
    }
  }
  return -1;
}

// The end of a FLAC file's frames: before an ID3v1 tag at its end, if any.
int64_t FlacAudioEnd(TagLib::IOStream* stream) {
  const int64_t length = stream->length();
  if (length < 128) return length;
  stream->seek(length - 128);
  return stream->readBlock(3) == TagLib::ByteVector("TAG") ? length - 128 : length;
}

// The granule position of the last whole page of the Ogg stream whose first page begins the
// file: the samples the file holds, counted as the stream counts them. -1 when there is none.
int64_t LastWholeGranule(TagLib::IOStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector first = stream->readBlock(27);
  if (first.size() < 27) return -1;
  const TagLib::ByteVector serial = first.mid(14, 4);
  const int64_t length = stream->length();
  const int64_t window = std::min<int64_t>(length, kOggPageLimit * 2);
  stream->seek(length - window);
  const TagLib::ByteVector block = stream->readBlock(static_cast<size_t>(window));
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  const int64_t size = block.size();
  for (int64_t at = size - 27; at >= 0; --at) {
    if (std::memcmp(bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0 ||
        block.mid(static_cast<unsigned>(at + 14), 4) != serial) {
      continue;
    }
    const int segments = bytes[at + 26];
    int64_t end = at + 27 + segments;
    for (int i = 0; i < segments && at + 27 + i < size; ++i) end += bytes[at + 27 + i];
    const int64_t granule =
        static_cast<int64_t>(block.toLongLong(static_cast<unsigned>(at + 6), false));
    if (end <= size && granule >= 0) return granule;
  }
  return -1;
}

// Vorbis and Opus files: audio pages found (the last whole page's position is past the start);
// the length counts the samples up to that page, past the samples `skipped` at the start.
template <typename OggFile>
bool ReadOgg(AudioSource& source, AudioInfo* info, int64_t samplesPerSecond, int64_t skipped) {
  const int64_t granule = LastWholeGranule(&source.stream);
  source.stream.seek(0);
  OggFile file(&source.stream);
  const auto* properties = file.audioProperties();
  if (!file.isValid() || !HasAudio(properties) || granule - skipped <= 0) return false;
  ReadProperties(*properties, info);
  // A damaged page may name any position: cut it before it can overflow.
  const int64_t samples = std::min<int64_t>(granule - skipped, INT64_MAX / 1000);
  info->lengthMs = Clamp32(samples * 1000 / samplesPerSecond);
  ReadNamedTags(file, kTagXiph, info);
  return true;
}

// The first packet of an Ogg stream begins with `magic`.
bool FirstOggPacketIs(const AudioHead& head, const char* magic) {
  if (head.headSize < 27 || std::memcmp(head.head, "OggS", 4) != 0) return false;
  const size_t packet = 27 + head.head[26];
  const size_t length = std::strlen(magic);
  return head.headSize >= packet + length && std::memcmp(head.head + packet, magic, length) == 0;
}

}  // namespace

namespace audio_readers {

bool IsFlac(const AudioHead& head) {
  return (head.afterId3v2Size >= 4 && std::memcmp(head.afterId3v2, "fLaC", 4) == 0) ||
         FirstOggPacketIs(head,
                          "\x7F"
                          "FLAC");
}

bool IsSpeex(const AudioHead& head) { return FirstOggPacketIs(head, "Speex   "); }

bool ReadSpeex(AudioSource& source, AudioInfo* info) {
  // The header packet: the sample rate at its byte 36.
  source.stream.seek(0);
  const TagLib::ByteVector head = source.stream.readBlock(kHeadPageBytes + 64);
  if (head.size() < 27) return false;
  const unsigned packet = 27 + static_cast<unsigned char>(head[26]);
  const int64_t rate = head.size() >= packet + 40 ? head.toUInt(packet + 36, false) : 0;
  return rate > 0 && ReadOgg<TagLib::Ogg::Speex::File>(source, info, rate, 0);
}

bool IsOggVorbis(const AudioHead& head) { return FirstOggPacketIs(head, "\x01vorbis"); }

bool IsOpus(const AudioHead& head) { return FirstOggPacketIs(head, "OpusHead"); }

bool ReadFlac(AudioSource& source, AudioInfo* info) {
  TagLib::IOStream* stream = &source.stream;
  stream->seek(0);
  if (stream->readBlock(4) == TagLib::ByteVector("OggS")) {
    // FLAC in Ogg: the sample rate from the stream information in the first packet ("\x7FFLAC",
    // version, header count, "fLaC", then the block: the rate in its bytes 10 to 12).
    stream->seek(0);
    const TagLib::ByteVector head = stream->readBlock(kHeadPageBytes + 64);
    if (head.size() < 27) return false;
    const unsigned packet = 27 + static_cast<unsigned char>(head[26]);
    const unsigned infoAt = packet + 13 + 4;
    const int64_t rate = head.size() >= infoAt + 18 ? head.toUInt(infoAt + 10, 3, true) >> 4 : 0;
    return rate > 0 && ReadOgg<TagLib::Ogg::FLAC::File>(source, info, rate, 0);
  }
  FlacStream flac;
  if (!ReadFlacMetadata(stream, AfterId3v2(stream), &flac) || flac.sampleRate <= 0) return false;
  const int64_t end = FlacAudioEnd(stream);
  stream->seek(flac.audioStart);
  const TagLib::ByteVector first = stream->readBlock(32);
  int64_t firstSample = 0;
  int blockSize = 0;
  if (!ParseFrameHeader(reinterpret_cast<const unsigned char*>(first.data()), first.size(), flac,
                        &firstSample, &blockSize)) {
    return false;  // no audio frame after the metadata
  }
  const int64_t held = HeldSamples(stream, flac, end);
  const int64_t samples = flac.totalSamples > 0 ? std::min(flac.totalSamples, held) : held;
  info->sampleRate = flac.sampleRate;
  info->channels = flac.channels;
  info->lengthMs = Clamp32(std::max<int64_t>(samples, 0) * 1000 / flac.sampleRate);
  if (info->lengthMs > 0) {
    info->bitrateKbps = Clamp32((end - flac.audioStart) * 8 / info->lengthMs);
  }

  stream->seek(0);
  TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid() || flac.damaged) {
    // TagLib refuses a file with a damaged block; its Vorbis comment carries its own lengths.
    if (!flac.comment.isEmpty()) {
      const TagLib::Ogg::XiphComment comment(flac.comment);
      const TagLib::PropertyMap properties = comment.properties();
      info->hasTags = !properties.isEmpty();
      if (info->hasTags) {
        info->tags.kinds = kTagXiph;
        TakeProperties(properties, &info->tags);
      }
    }
    return true;  // audio, with what tags could be read
  }
  const uint16_t kinds = (file.hasXiphComment() ? kTagXiph : 0) |
                         (file.hasID3v2Tag() ? kTagId3v2 : 0) |
                         (file.hasID3v1Tag() ? kTagId3v1 : 0);
  ReadNamedTags(file, kinds, info);
  return true;
}

bool ReadOggVorbis(AudioSource& source, AudioInfo* info) {
  // The identification header, the first packet: the sample rate at its byte 12.
  source.stream.seek(0);
  const TagLib::ByteVector head = source.stream.readBlock(kHeadPageBytes);
  if (head.size() < 27) return false;
  const unsigned packet = 27 + static_cast<unsigned char>(head[26]);
  const int64_t rate = head.size() >= packet + 16 ? head.toUInt(packet + 12, false) : 0;
  return rate > 0 && ReadOgg<TagLib::Ogg::Vorbis::File>(source, info, rate, 0);
}

bool ReadOpus(AudioSource& source, AudioInfo* info) {
  // Opus counts 48 kHz samples whatever the input's rate; the header names those to skip at the
  // start (its bytes 10 and 11).
  source.stream.seek(0);
  const TagLib::ByteVector head = source.stream.readBlock(kHeadPageBytes);
  if (head.size() < 27) return false;
  const unsigned packet = 27 + static_cast<unsigned char>(head[26]);
  if (head.size() < packet + 12) return false;
  return ReadOgg<TagLib::Ogg::Opus::File>(source, info, 48000, head.toUShort(packet + 10, false));
}

}  // namespace audio_readers
}  // namespace platform
