// Readers of MP4 audio (AAC and ALAC) and AIFF files through TagLib, and of DSF files (DSD
// audio with an ID3v2 tag at their end), whose chunks are read here, as TagLib reads none. The
// length is the one the headers give, cut to what the file still holds of its audio data: the
// sample table's and the share of the "mdat" bytes present (MP4), or the sample bytes of "SSND" at
// the header's sample size (AIFF). Thread-safe: no shared state.

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/tbytevectorstream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/media/AudioReading.h"

namespace platform {
namespace {

using namespace audio_reading;

constexpr int kAtomLimit = 4096;  // top-level atoms or chunks looked at; real files have a few
constexpr double kMaxSampleRate = 768000;
constexpr int64_t kOtherAtomLimit = 64 << 20;  // "moov" and the like; cover art makes them big

// The bytes of the top-level "mdat" atoms of an MP4 file (or of an AIFF file's "SSND"): as
// their headers claim, and as the file holds them.
struct MediaBytes {
  int64_t claimed = 0;
  int64_t held = 0;
  TagLib::ByteVector otherAtoms;  // MP4: the whole top-level atoms other than "mdat"
};

MediaBytes ReadMediaBytes(TagLib::IOStream* stream) {
  MediaBytes media;
  const int64_t end = stream->length();
  int64_t at = 0;
  for (int atoms = 0; atoms < kAtomLimit && at + 8 <= end; ++atoms) {
    stream->seek(at);
    const TagLib::ByteVector header = stream->readBlock(16);
    if (header.size() < 8) break;
    int64_t size = header.toUInt(0, true);
    int64_t headerSize = 8;
    if (size == 1) {
      if (header.size() < 16) break;
      size = header.toLongLong(8, true);
      headerSize = 16;
    } else if (size == 0) {
      size = end - at;  // the last atom, to the end of the file
    }
    if (size < headerSize) break;
    if (header.containsAt("mdat", 4)) {
      media.claimed += size - headerSize;
      media.held += std::max<int64_t>(std::min(size, end - at) - headerSize, 0);
    } else if (size <= end - at && size <= kOtherAtomLimit) {
      stream->seek(at);
      media.otherAtoms.append(stream->readBlock(static_cast<size_t>(size)));
    }
    if (size > end - at) break;
    at += size;
  }
  return media;
}

// An atom's body within a buffer of atoms: [begin, end).
struct AtomSpan {
  unsigned begin = 0;
  unsigned end = 0;
  bool found = false;
};

// The body of the first atom of `type` among the atoms that fill [from, to) of `atoms`, after
// `after` (the begin of an earlier find, to go on to the next such atom).
AtomSpan FindAtom(const TagLib::ByteVector& atoms, unsigned from, unsigned to, const char* type,
                  unsigned after = 0) {
  for (unsigned at = from; at + 8 <= to;) {
    const unsigned size = atoms.toUInt(at, true);
    if (size < 8 || size > to - at) break;
    if (at + 8 > after && atoms.containsAt(type, at + 4)) return AtomSpan{at + 8, at + size, true};
    at += size;
  }
  return AtomSpan{};
}

AtomSpan FindPath(const TagLib::ByteVector& atoms, AtomSpan in,
                  std::initializer_list<const char*> path) {
  for (const char* type : path) {
    if (!in.found) break;
    in = FindAtom(atoms, in.begin, in.end, type);
  }
  return in;
}

// The length in milliseconds that the sample table of the first sound track gives (the sum of
// its "stts" durations at its "mdhd" time scale); -1 when `atoms` hold none.
int64_t SampleTableMs(const TagLib::ByteVector& atoms) {
  const AtomSpan moov = FindAtom(atoms, 0, atoms.size(), "moov");
  if (!moov.found) return -1;
  for (AtomSpan trak = FindAtom(atoms, moov.begin, moov.end, "trak"); trak.found;
       trak = FindAtom(atoms, moov.begin, moov.end, "trak", trak.begin)) {
    const AtomSpan mdia = FindAtom(atoms, trak.begin, trak.end, "mdia");
    const AtomSpan hdlr = FindPath(atoms, mdia, {"hdlr"});
    if (!hdlr.found || hdlr.end - hdlr.begin < 12 || !atoms.containsAt("soun", hdlr.begin + 8)) {
      continue;
    }
    const AtomSpan mdhd = FindPath(atoms, mdia, {"mdhd"});
    const AtomSpan stts = FindPath(atoms, mdia, {"minf", "stbl", "stts"});
    if (!mdhd.found || !stts.found || mdhd.end - mdhd.begin < 24 || stts.end - stts.begin < 8) {
      return -1;
    }
    const bool wide = atoms[mdhd.begin] == 1;  // version 1: 64-bit times
    const int64_t scale = atoms.toUInt(mdhd.begin + (wide ? 20 : 12), true);
    const int64_t entries = atoms.toUInt(stts.begin + 4, true);
    // Counts and durations are 32-bit each: their sums can pass any integer type.
    long double samples = 0;
    for (int64_t i = 0; i < entries && stts.begin + 16 + 8 * i <= stts.end; ++i) {
      const unsigned at = static_cast<unsigned>(stts.begin + 8 + 8 * i);
      samples += static_cast<long double>(atoms.toUInt(at, true)) * atoms.toUInt(at + 4, true);
    }
    if (scale <= 0) return -1;
    return static_cast<int64_t>(std::min<long double>(samples * 1000 / scale, INT32_MAX));
  }
  return -1;
}

// What the "COMM" and "SSND" chunks of an AIFF file say. Read here rather than by TagLib, which
// gives no properties for a file whose chunks claim more than it holds.
struct AiffLayout {
  int channels = 0;
  int64_t frames = 0;
  int bits = 0;
  double sampleRate = 0;
  MediaBytes sound;  // the sample bytes of "SSND"
  bool haveFormat = false;
};

// An 80-bit extended number, as "COMM" gives the sample rate; 0 when out of range.
double ExtendedNumber(const TagLib::ByteVector& bytes, unsigned at) {
  const int exponent = (bytes.toUShort(at, true) & 0x7FFF) - 16383 - 63;
  const unsigned long long mantissa = bytes.toLongLong(at + 2, true);
  return exponent > 0 ? 0 : std::ldexp(static_cast<double>(mantissa), exponent);
}

bool ReadAiffLayout(TagLib::IOStream* stream, AiffLayout* layout) {
  const int64_t end = stream->length();
  bool ok = true;
  const bool foundSound =
      WalkChunks(stream, true, [&](const TagLib::ByteVector& header, int64_t size, int64_t at) {
        if (header.startsWith("COMM") && size >= 18) {
          const TagLib::ByteVector comm = stream->readBlock(18);
          ok = comm.size() >= 18;
          if (!ok) return false;
          layout->channels = comm.toShort(0, true);
          layout->frames = comm.toUInt(2, true);
          layout->bits = comm.toShort(6, true);
          layout->sampleRate = ExtendedNumber(comm, 8);
          layout->haveFormat = true;
        } else if (header.startsWith("SSND") && size >= 8) {
          const int64_t offset = stream->readBlock(4).toUInt(0, true);
          const int64_t start = at + 16 + offset;
          layout->sound.claimed = std::max<int64_t>(size - 8 - offset, 0);
          layout->sound.held = std::clamp<int64_t>(end - start, 0, layout->sound.claimed);
          return false;
        }
        return true;
      });
  return ok && foundSound && layout->haveFormat;
}

// What the "DSD " and "fmt " chunks of a DSF file say, and where its samples lie.
struct DsfLayout {
  int64_t metadata = 0;  // offset of the ID3v2 tag; 0 without one
  int64_t channels = 0;
  int64_t sampleRate = 0;
  int64_t sampleCount = 0;  // per channel
  int64_t dataStart = 0;
  int64_t dataBytes = 0;  // as the "data" chunk claims
};

constexpr int64_t kDsfDsdChunk = 28;
constexpr int64_t kDsfFmtChunk = 52;
constexpr int64_t kDsfMaxRate = 1 << 26;  // DSD1024 is 45 MHz

bool ReadDsfLayout(TagLib::IOStream* stream, DsfLayout* layout) {
  stream->seek(0);
  const TagLib::ByteVector head = stream->readBlock(kDsfDsdChunk + kDsfFmtChunk + 12);
  if (head.size() < kDsfDsdChunk + kDsfFmtChunk + 12 || !head.startsWith("DSD ") ||
      !head.containsAt("fmt ", kDsfDsdChunk) ||
      !head.containsAt("data", kDsfDsdChunk + kDsfFmtChunk)) {
    return false;
  }
  layout->metadata = static_cast<int64_t>(head.toLongLong(20, false) & INT64_MAX);
  const unsigned fmt = kDsfDsdChunk + 12;  // past the chunk's name and size
  layout->channels = head.toUInt(fmt + 12, false);
  layout->sampleRate = head.toUInt(fmt + 16, false);
  layout->sampleCount = static_cast<int64_t>(head.toLongLong(fmt + 24, false) & INT64_MAX);
  layout->dataStart = kDsfDsdChunk + kDsfFmtChunk + 12;
  layout->dataBytes =
      static_cast<int64_t>(head.toLongLong(kDsfDsdChunk + kDsfFmtChunk + 4, false) & INT64_MAX) -
      12;
  return true;
}

}  // namespace

namespace audio_readers {

bool IsDsf(const AudioHead& head) {
  return head.headSize >= 4 && std::memcmp(head.head, "DSD ", 4) == 0;
}

bool ReadDsf(AudioSource& source, AudioInfo* info) {
  DsfLayout layout;
  TagLib::IOStream* stream = &source.stream;
  if (!ReadDsfLayout(stream, &layout) || layout.channels <= 0 || layout.channels > 8 ||
      layout.sampleRate <= 0 || layout.sampleRate > kDsfMaxRate || layout.sampleCount <= 0) {
    return false;
  }
  const int64_t end = stream->length();
  const int64_t audioEnd =
      layout.metadata > layout.dataStart ? std::min(layout.metadata, end) : end;
  const int64_t held =
      std::min(std::max<int64_t>(layout.dataBytes, 0), audioEnd - layout.dataStart);
  if (held <= 0) return false;
  // One bit a sample: the bytes of all channels hold 8 samples each.
  const int64_t heldSamples = held * 8 / layout.channels;
  const int64_t samples = std::min(layout.sampleCount, heldSamples);
  info->sampleRate = Clamp32(layout.sampleRate);
  info->channels = static_cast<int32_t>(layout.channels);
  info->bitrateKbps = Clamp32(layout.sampleRate * layout.channels / 1000);
  info->lengthMs = Clamp32(samples * 1000 / layout.sampleRate);
  if (layout.metadata > 0 && layout.metadata < end &&
      ReadId3v2At(stream, layout.metadata, &info->tags)) {
    info->hasTags = true;
    info->tags.kinds = kTagId3v2;
  }
  return true;
}

bool IsMp4(const AudioHead& head) {
  return head.headSize >= 8 && std::memcmp(head.head + 4, "ftyp", 4) == 0;
}

bool IsAiff(const AudioHead& head) {
  return head.headSize >= 12 && std::memcmp(head.head, "FORM", 4) == 0 &&
         (std::memcmp(head.head + 8, "AIFF", 4) == 0 || std::memcmp(head.head + 8, "AIFC", 4) == 0);
}

bool ReadMp4(AudioSource& source, AudioInfo* info) {
  MediaBytes media = ReadMediaBytes(&source.stream);
  source.stream.seek(0);
  // TagLib refuses a file whose "mdat" claims more than it holds; its other atoms, which hold the
  // track's description and the tags, are then read on their own.
  TagLib::ByteVectorStream described(media.otherAtoms);
  const bool cut = media.held < media.claimed;
  TagLib::MP4::File file(cut ? static_cast<TagLib::IOStream*>(&described) : &source.stream);
  const TagLib::MP4::Properties* properties = file.audioProperties();
  if (!file.isValid() || !HasAudio(properties) || media.held <= 0 ||
      properties->codec() == TagLib::MP4::Properties::Unknown) {
    return false;
  }
  ReadProperties(*properties, info);
  // The track's header may claim more than its sample table holds, and the table more than the
  // media data present.
  const int64_t tableMs = SampleTableMs(media.otherAtoms);
  const int32_t claimedMs =
      tableMs >= 0 ? Clamp32(std::min<int64_t>(properties->lengthInMilliseconds(), tableMs))
                   : properties->lengthInMilliseconds();
  info->lengthMs = LengthWithinShare(claimedMs, media.held, media.claimed);
  ReadNamedTags(file, kTagMp4, info);
  return true;
}

bool ReadAiff(AudioSource& source, AudioInfo* info) {
  AiffLayout layout;
  if (!ReadAiffLayout(&source.stream, &layout)) return false;
  if (layout.channels <= 0 || layout.sampleRate < 1 || layout.sampleRate > kMaxSampleRate ||
      layout.frames <= 0 || layout.bits <= 0 || layout.sound.held <= 0) {
    return false;
  }
  const int64_t rate = static_cast<int64_t>(layout.sampleRate + 0.5);
  info->sampleRate = Clamp32(rate);
  info->channels = layout.channels;
  // Sample bytes per second as the header describes them; compressed AIFF-C holds fewer, so the
  // cut is then a loose one.
  const int64_t bitsPerSecond = rate * layout.channels * ((layout.bits + 7) / 8 * 8);
  info->bitrateKbps = Clamp32((bitsPerSecond + 500) / 1000);
  info->lengthMs =
      LengthWithinSize(Clamp32(layout.frames * 1000 / rate), layout.sound.held, bitsPerSecond);
  source.stream.seek(0);
  TagLib::RIFF::AIFF::File file(&source.stream, false);
  // Audio without readable tags, or with an ID3v2 chunk.
  if (file.isValid() && file.hasID3v2Tag() && !file.tag()->isEmpty()) {
    info->hasTags = true;
    info->tags.kinds = kTagId3v2;
    TakeId3v2(*file.tag(), &info->tags);
  }
  return true;
}

}  // namespace audio_readers
}  // namespace platform
