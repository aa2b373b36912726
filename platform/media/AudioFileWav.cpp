// The WAV reader: RIFF and RF64 files, measured from their own "fmt ", "fact" and "data" chunks
// (TagLib gives no properties for a file whose data chunk claims more than it holds, and reads no
// RF64), with ID3v2 and RIFF INFO tags read through TagLib, ID3v2 first where both hold a field.
// Thread-safe: no shared state.

#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cstring>

#include "platform/media/AudioReading.h"

namespace platform {
namespace {

using namespace audio_reading;

constexpr int64_t kMaxChannels = 255;
constexpr int64_t kMaxSampleRate = 768000;
constexpr int64_t kMaxHeld = int64_t{1} << 40;
constexpr uint32_t kRf64Size = 0xFFFFFFFF;  // a chunk size that RF64's "ds64" gives instead

// Format codes of "fmt ".
constexpr int kPcm = 0x0001;
constexpr int kMsAdpcm = 0x0002;
constexpr int kFloat = 0x0003;
constexpr int kALaw = 0x0006;
constexpr int kMuLaw = 0x0007;
constexpr int kImaAdpcm = 0x0011;
constexpr int kMpegLayer3 = 0x0055;
constexpr int kMpeg = 0x0050;
constexpr int kExtensible = 0xFFFE;

// What the chunks of a WAV file say.
struct WavLayout {
  int format = 0;  // the subformat's code for an extensible format
  int64_t channels = 0;
  int64_t sampleRate = 0;
  int64_t bytesPerSecond = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  int samplesPerBlock = 0;    // ADPCM: from "fmt ", 0 when it gives none
  int64_t factSamples = -1;   // from "fact", -1 without one
  int64_t rf64DataSize = -1;  // from RF64's "ds64"
  int64_t dataOffset = -1;    // first byte of the samples
  int64_t dataSize = 0;       // as the chunk header (or "ds64") claims
};

void ReadFormatChunk(const TagLib::ByteVector& fmt, WavLayout* layout) {
  layout->format = fmt.toUShort(0, false);
  layout->channels = fmt.toUShort(2, false);
  layout->sampleRate = fmt.toUInt(4, false);
  layout->bytesPerSecond = fmt.toUInt(8, false);
  layout->blockAlign = fmt.toUShort(12, false);
  layout->bitsPerSample = fmt.toUShort(14, false);
  if (fmt.size() >= 20 && (layout->format == kImaAdpcm || layout->format == kMsAdpcm)) {
    layout->samplesPerBlock = fmt.toUShort(18, false);
  }
  if (fmt.size() >= 26 && layout->format == kExtensible) layout->format = fmt.toUShort(24, false);
}

// Walks the chunks to "data", which must follow "fmt ". False when there is no such pair or
// "fmt " is cut short.
bool ReadWavLayout(TagLib::IOStream* stream, WavLayout* layout) {
  const int64_t end = stream->length();
  bool haveFormat = false;
  bool ok = true;
  const bool foundData =
      WalkChunks(stream, false, [&](const TagLib::ByteVector& header, int64_t size, int64_t at) {
        if (header.startsWith("fmt ") && size >= 16) {
          const TagLib::ByteVector fmt =
              stream->readBlock(static_cast<size_t>(std::min<int64_t>(size, 40)));
          ok = fmt.size() >= 16;
          if (ok) ReadFormatChunk(fmt, layout);
          haveFormat = ok;
          return ok;
        }
        if (header.startsWith("fact") && size >= 4) {
          layout->factSamples = stream->readBlock(4).toUInt(0, false);
        } else if (header.startsWith("ds64") && size >= 24) {
          const TagLib::ByteVector ds64 = stream->readBlock(24);
          if (ds64.size() == 24) {
            layout->rf64DataSize = static_cast<int64_t>(ds64.toLongLong(8, false) & INT64_MAX);
          }
        } else if (header.startsWith("data")) {
          layout->dataOffset = at + 8;
          // A streaming writer that could not come back leaves the size 0: the data runs to the
          // end.
          layout->dataSize = size == kRf64Size && layout->rf64DataSize >= 0 ? layout->rf64DataSize
                             : size == 0                                    ? end - at - 8
                                                                            : size;
          return false;
        }
        return true;
      });
  return ok && foundData && haveFormat;
}

// Samples per block of an ADPCM format that "fmt " does not give: IMA blocks start with a
// 4-byte header per channel and hold 2 samples a byte after it; MS blocks a 7-byte header per
// channel holding 2 samples, then 2 samples a byte.
int64_t AdpcmSamplesPerBlock(const WavLayout& layout) {
  if (layout.samplesPerBlock > 0) return layout.samplesPerBlock;
  const int64_t header = (layout.format == kImaAdpcm ? 4 : 7) * layout.channels;
  if (layout.blockAlign <= header) return 0;
  return (layout.blockAlign - header) * 2 / layout.channels + (layout.format == kImaAdpcm ? 1 : 2);
}

// The samples per channel that `held` bytes of the data hold, -1 when the layout does not say.
int64_t HeldSamples(TagLib::IOStream* stream, const WavLayout& layout, int64_t held,
                    int* bitrateKbps) {
  switch (layout.format) {
    case kPcm:
    case kFloat:
    case kALaw:
    case kMuLaw: {
      // Whole sample frames; the block alignment when the header gives it, else from the bits.
      const int64_t frameBytes = layout.blockAlign > 0
                                     ? layout.blockAlign
                                     : layout.channels * ((layout.bitsPerSample + 7) / 8);
      return frameBytes > 0 ? held / frameBytes : -1;
    }
    case kImaAdpcm:
    case kMsAdpcm: {
      const int64_t perBlock = AdpcmSamplesPerBlock(layout);
      if (perBlock <= 0 || layout.blockAlign <= 0) return -1;
      return held / layout.blockAlign * perBlock +
             held % layout.blockAlign * perBlock / layout.blockAlign;
    }
    case kMpeg:
    case kMpegLayer3: {
      // The bit rate of the first frame when the header gives no byte rate.
      if (layout.bytesPerSecond > 0) return held * layout.sampleRate / layout.bytesPerSecond;
      stream->seek(layout.dataOffset);
      const TagLib::ByteVector head = stream->readBlock(4);
      MpegFrame frame;
      if (head.size() < 4 ||
          !ParseMpegFrame(reinterpret_cast<const unsigned char*>(head.data()), &frame)) {
        return -1;
      }
      *bitrateKbps = frame.bitrateKbps;
      return held * 8 * layout.sampleRate / (int64_t{frame.bitrateKbps} * 1000);
    }
    default:
      return layout.bytesPerSecond > 0 ? held * layout.sampleRate / layout.bytesPerSecond : -1;
  }
}

// ID3v2 first; RIFF INFO for the fields it leaves empty.
void ReadWavTags(TagLib::IOStream* stream, AudioInfo* info) {
  stream->seek(0);
  TagLib::RIFF::WAV::File file(stream, false);
  if (!file.isValid()) return;  // audio without readable tags
  AudioTags& tags = info->tags;
  if (file.hasID3v2Tag()) tags.kinds |= kTagId3v2;
  if (file.hasInfoTag()) tags.kinds |= kTagRiffInfo;
  info->hasTags = tags.kinds != 0;
  if (file.hasID3v2Tag()) TakeId3v2(*file.ID3v2Tag(), &tags);
  if (file.hasInfoTag()) {
    // TagLib reads ICRD as a number: "05/24/99" would give the year 5.
    if (tags.year == 0) tags.year = YearFromDate(Utf8(file.InfoTag()->fieldText("ICRD")));
    TagLib::PropertyMap properties = file.InfoTag()->properties();
    properties.erase("DATE");
    TakeProperties(properties, &tags);
  }
}

}  // namespace

namespace audio_readers {

bool IsWav(const AudioHead& head) {
  return head.headSize >= 12 &&
         (std::memcmp(head.head, "RIFF", 4) == 0 || std::memcmp(head.head, "RF64", 4) == 0) &&
         std::memcmp(head.head + 8, "WAVE", 4) == 0;
}

bool ReadWav(AudioSource& source, AudioInfo* info) {
  TagLib::IOStream* stream = &source.stream;
  WavLayout layout;
  if (!ReadWavLayout(stream, &layout)) return false;
  // A channel count or rate no recorder makes is a damaged header, not audio.
  if (layout.channels <= 0 || layout.channels > kMaxChannels || layout.sampleRate <= 0 ||
      layout.sampleRate > kMaxSampleRate) {
    return false;
  }
  // Past a terabyte the sums below could overflow; no WAV file is that big.
  const int64_t held = std::min({layout.dataSize, stream->length() - layout.dataOffset, kMaxHeld});
  if (held <= 0) return false;
  int bitrateKbps = 0;
  int64_t samples = HeldSamples(stream, layout, held, &bitrateKbps);
  if (samples < 0) return false;  // no way to measure it
  if (layout.factSamples >= 0 && layout.format != kPcm && layout.format != kFloat) {
    samples = std::min(samples, layout.factSamples);
  }
  info->sampleRate = Clamp32(layout.sampleRate);
  info->channels = static_cast<int32_t>(layout.channels);
  info->lengthMs = Clamp32(std::min<int64_t>(samples, INT64_MAX / 1000) * 1000 / layout.sampleRate);
  info->bitrateKbps = bitrateKbps > 0      ? bitrateKbps
                      : info->lengthMs > 0 ? Clamp32(held * 8 / info->lengthMs)
                                           : 0;
  ReadWavTags(stream, info);
  return true;
}

}  // namespace audio_readers
}  // namespace platform
