// Measuring music files and reading their tags with TagLib: the reader of each format of the
// table (platform/AudioFormats.h) is found from the file's first bytes, so the extension never
// decides. This file holds the dispatch and the readers of MPEG audio, WAV and WMA.
// Thread-safe: every call opens its own stream and TagLib objects.

#include "platform/AudioFile.h"

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cstring>

#include "platform/Paths.h"
#include "platform/posix/AudioReading.h"

namespace platform {
namespace {

using namespace audio_reading;

constexpr unsigned char kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr size_t kMcdiLimit = 803;
constexpr size_t kId3v1Size = 128;
constexpr int64_t kAsfDataObjectHeader = 50;
constexpr int kHeadBytes = 64;

bool StartsWith(const unsigned char* bytes, size_t size, const char* text, size_t at = 0) {
  const size_t length = std::strlen(text);
  return size >= at + length && std::memcmp(bytes + at, text, length) == 0;
}

// Containers that may hold stray MPEG sync bytes but are never MPEG audio files.
bool IsOtherContainer(const AudioHead& head) {
  const unsigned char* b = head.head;
  const size_t n = head.headSize;
  return StartsWith(b, n, "RIFF") || StartsWith(b, n, "RF64") || StartsWith(b, n, "fLaC") ||
         StartsWith(b, n, "OggS") || StartsWith(b, n, "FORM") || StartsWith(b, n, "ftyp", 4) ||
         (n >= 16 && std::memcmp(b, kAsfHeaderGuid, 16) == 0) ||
         StartsWith(head.afterId3v2, head.afterId3v2Size, "fLaC");
}

// Track count, genre and MCDI block of an ID3v2 tag.
void ReadId3v2Extras(const TagLib::ID3v2::Tag& tag, AudioTags* out) {
  const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
  if (frames.contains("TRCK") && !frames["TRCK"].isEmpty()) {
    out->trackCount = TrackCountFromText(Utf8(frames["TRCK"].front()->toString()));
  }
  if (frames.contains("TCON") && !frames["TCON"].isEmpty()) {
    const auto* genre =
        dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames["TCON"].front());
    if (genre != nullptr) {
      for (const TagLib::String& field : genre->fieldList()) TakeGenre(field, out);
    }
  }
  if (frames.contains("MCDI") && !frames["MCDI"].isEmpty()) {
    const auto* mcdi = dynamic_cast<TagLib::ID3v2::UnknownFrame*>(frames["MCDI"].front());
    if (mcdi != nullptr) {
      const TagLib::ByteVector data = mcdi->data();
      out->mcdi.assign(data.data(), std::min<size_t>(data.size(), kMcdiLimit));
    }
  }
}

// Frame length of an MPEG-1 layer I header without CRC (FF FF ..), 0 when it is none.
int LayerOneFrameLength(const unsigned char* b, int* kbps, int* sampleRate) {
  static const int kRates[3] = {44100, 48000, 32000};
  const int rateIndex = b[2] >> 4;
  const int sampleIndex = (b[2] >> 2) & 3;
  if (b[0] != 0xFF || b[1] != 0xFF || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) {
    return 0;
  }
  *kbps = 32 * rateIndex;
  *sampleRate = kRates[sampleIndex];
  return (12 * *kbps * 1000 / *sampleRate + ((b[2] >> 1) & 1)) * 4;
}

// TagLib takes FF FF for no frame sync, so MPEG-1 layer I files without CRC are found here:
// the first such header within 64 KiB of the audio's start that another header follows (or
// the end of the audio). Fills the properties and the length from the size.
bool ScanLayerOne(TagLib::FileStream* stream, int64_t start, int64_t end, AudioInfo* info) {
  stream->seek(start);
  const TagLib::ByteVector block = stream->readBlock(64 * 1024);
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  const int64_t size = block.size();
  for (int64_t at = 0; at + 4 <= size; ++at) {
    int kbps = 0;
    int sampleRate = 0;
    const int length = LayerOneFrameLength(bytes + at, &kbps, &sampleRate);
    if (length == 0) continue;
    const int64_t next = at + length;
    int nextKbps = 0;
    int nextRate = 0;
    const bool followed =
        start + next == end ||
        (next + 4 <= size && LayerOneFrameLength(bytes + next, &nextKbps, &nextRate) > 0 &&
         nextRate == sampleRate);
    if (!followed) continue;
    info->sampleRate = sampleRate;
    info->channels = (bytes[at + 3] >> 6) == 3 ? 1 : 2;
    info->bitrateKbps = kbps;
    info->lengthMs = Clamp32((end - start - at) * 8 / kbps);
    return true;
  }
  return false;
}

bool ReadMpegStream(TagLib::FileStream* stream, AudioInfo* info) {
  const int64_t audioStart = AfterId3v2(stream);
  stream->seek(0);
  TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance());
  if (!file.isValid()) return false;
  int64_t audioEnd = file.length();
  if (file.hasID3v1Tag()) audioEnd -= kId3v1Size;
  const TagLib::MPEG::Properties* properties = file.audioProperties();
  if (HasAudio(properties)) {
    // A frame was found, else TagLib would give no sample rate.
    ReadProperties(*properties, info);
    info->lengthMs = LengthWithinSize(properties->lengthInMilliseconds(),
                                      audioEnd - std::max<int64_t>(file.firstFrameOffset(), 0),
                                      int64_t{properties->bitrate()} * 1000);
  } else if (!ScanLayerOne(stream, audioStart, audioEnd, info)) {
    return false;
  }
  AudioTags& tags = info->tags;
  if (file.hasID3v1Tag()) tags.kinds |= kTagId3v1;
  if (file.hasID3v2Tag()) tags.kinds |= kTagId3v2;
  if (file.hasAPETag()) tags.kinds |= kTagApe;
  info->hasTags = tags.kinds != 0;
  if (!info->hasTags) return true;
  ReadCommonTag(*file.tag(), &tags);
  if (file.hasID3v2Tag()) ReadId3v2Extras(*file.ID3v2Tag(), &tags);
  if (tags.genre == kUnknownGenre && file.hasID3v1Tag()) {
    tags.genre = static_cast<int32_t>(file.ID3v1Tag()->genreNumber());
  }
  return true;
}

// What the "fmt " and "data" chunks of a WAV file say.
struct WavLayout {
  int format = 0;
  int channels = 0;
  int64_t sampleRate = 0;
  int64_t bytesPerSecond = 0;
  int bitsPerSample = 0;
  int64_t dataOffset = -1;  // first byte of the samples
  int64_t dataSize = 0;     // as the chunk header claims
};

// Walks the RIFF chunks to "data". The format comes from the file itself rather than from
// TagLib, which gives no properties for a file whose data chunk claims more than it holds.
bool ReadWavLayout(TagLib::FileStream* stream, WavLayout* layout) {
  int64_t at = 12;
  const int64_t end = stream->length();
  bool haveFormat = false;
  for (int chunks = 0; chunks < 256 && at + 8 <= end; ++chunks) {
    stream->seek(at);
    const TagLib::ByteVector header = stream->readBlock(8);
    if (header.size() < 8) break;
    const int64_t size = header.toUInt(4, false);
    if (header.startsWith("fmt ") && size >= 16) {
      const TagLib::ByteVector fmt = stream->readBlock(16);
      if (fmt.size() < 16) return false;
      layout->format = fmt.toUShort(0, false);
      layout->channels = fmt.toUShort(2, false);
      layout->sampleRate = fmt.toUInt(4, false);
      layout->bytesPerSecond = fmt.toUInt(8, false);
      layout->bitsPerSample = fmt.toUShort(14, false);
      haveFormat = true;
    } else if (header.startsWith("data")) {
      layout->dataOffset = at + 8;
      layout->dataSize = size;
      return haveFormat;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

bool ReadWavStream(TagLib::FileStream* stream, AudioInfo* info) {
  WavLayout layout;
  if (!ReadWavLayout(stream, &layout)) return false;
  const int64_t held = std::min(layout.dataSize, stream->length() - layout.dataOffset);
  if (layout.sampleRate <= 0 || layout.channels <= 0 || layout.bytesPerSecond <= 0 || held <= 0) {
    return false;
  }
  info->sampleRate = Clamp32(layout.sampleRate);
  info->channels = layout.channels;
  info->bitrateKbps = Clamp32((layout.bytesPerSecond * 8 + 500) / 1000);
  info->lengthMs = Clamp32(held * 1000 / layout.bytesPerSecond);

  stream->seek(0);
  TagLib::RIFF::WAV::File file(stream, false);
  if (!file.isValid()) return true;  // audio without readable tags
  AudioTags& tags = info->tags;
  if (file.hasID3v2Tag()) tags.kinds |= kTagId3v2;
  if (file.hasInfoTag()) tags.kinds |= kTagRiffInfo;
  info->hasTags = tags.kinds != 0;
  if (!info->hasTags) return true;
  ReadCommonTag(*file.tag(), &tags);
  if (file.hasID3v2Tag()) ReadId3v2Extras(*file.ID3v2Tag(), &tags);
  if (file.hasInfoTag()) TakeGenre(file.InfoTag()->genre(), &tags);
  return true;
}

bool ReadAsfStream(TagLib::FileStream* stream, AudioInfo* info) {
  stream->seek(16);
  const int64_t headerSize = static_cast<int64_t>(stream->readBlock(8).toLongLong(false));
  stream->seek(0);
  TagLib::ASF::File file(stream);
  const TagLib::ASF::Properties* properties = file.audioProperties();
  if (!file.isValid() || !HasAudio(properties)) return false;
  ReadProperties(*properties, info);
  // A header size that names no place in the file leaves no audio bytes to measure.
  const int64_t fileBytes = file.length();
  const int64_t payload = headerSize >= 0 && headerSize <= fileBytes
                              ? fileBytes - headerSize - kAsfDataObjectHeader
                              : 0;
  info->lengthMs = LengthWithinSize(properties->lengthInMilliseconds(), payload,
                                    int64_t{properties->bitrate()} * 1000);
  const TagLib::ASF::Tag* tag = file.tag();
  info->hasTags = tag != nullptr && !tag->isEmpty();
  if (!info->hasTags) return true;
  AudioTags& tags = info->tags;
  tags.kinds = kTagAsf;
  ReadCommonTag(*tag, &tags);
  const TagLib::ASF::AttributeListMap& attributes = tag->attributeListMap();
  if (attributes.contains("TotalTracks") && !attributes["TotalTracks"].isEmpty()) {
    tags.trackCount = TrackCountFromText("/" + Utf8(attributes["TotalTracks"].front().toString()));
  }
  if (attributes.contains("WM/GenreID") && !attributes["WM/GenreID"].isEmpty()) {
    tags.genre = GenreFromText(attributes["WM/GenreID"].front().toString());
  }
  TakeGenre(tag->genre(), &tags);
  return true;
}

}  // namespace

namespace audio_readers {

bool IsMpeg(const AudioHead& head) { return !IsOtherContainer(head); }

bool IsWav(const AudioHead& head) {
  return StartsWith(head.head, head.headSize, "RIFF") &&
         StartsWith(head.head, head.headSize, "WAVE", 8);
}

bool IsAsf(const AudioHead& head) {
  return head.headSize >= 16 && std::memcmp(head.head, kAsfHeaderGuid, 16) == 0;
}

bool ReadMpeg(AudioSource& source, AudioInfo* info) { return ReadMpegStream(&source.stream, info); }
bool ReadWav(AudioSource& source, AudioInfo* info) { return ReadWavStream(&source.stream, info); }
bool ReadAsf(AudioSource& source, AudioInfo* info) { return ReadAsfStream(&source.stream, info); }

}  // namespace audio_readers

bool ReadAudioFile(const char* path, AudioInfo* info) {
  *info = AudioInfo();
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  AudioSource source(host.c_str());
  if (!source.stream.isOpen()) return false;
  const TagLib::ByteVector head = source.stream.readBlock(kHeadBytes);
  const int64_t audioStart = AfterId3v2(&source.stream);
  source.stream.seek(audioStart);
  const TagLib::ByteVector afterId3v2 =
      audioStart > 0 ? source.stream.readBlock(kHeadBytes) : TagLib::ByteVector();
  const TagLib::ByteVector& after = audioStart > 0 ? afterId3v2 : head;
  const AudioHead start{reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                        reinterpret_cast<const unsigned char*>(after.data()), after.size()};
  for (const AudioFormat& format : AudioFormats()) {
    if (!format.recognises(start)) continue;
    source.stream.seek(0);
    if (!format.read(source, info)) break;
    info->format = &format;
    return true;
  }
  *info = AudioInfo();
  return false;
}

}  // namespace platform
