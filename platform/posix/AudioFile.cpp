// Measuring music files and reading their tags with TagLib. The kind is told from the first
// bytes (RIFF/WAVE, the ASF header object, else MPEG audio), so the extension never decides.
// Thread-safe: every call opens its own stream and TagLib objects.

#include "platform/AudioFile.h"

#include <fcntl.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/unknownframe.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Paths.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

constexpr unsigned char kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr size_t kMcdiLimit = 803;
constexpr size_t kId3v1Size = 128;
constexpr int64_t kAsfDataObjectHeader = 50;

// Containers that may hold stray MPEG sync bytes but are never MPEG audio files.
bool IsOtherContainer(const TagLib::ByteVector& head) {
  return head.startsWith("RIFF") || head.startsWith("fLaC") || head.startsWith("OggS") ||
         head.startsWith("FORM") || head.containsAt("ftyp", 4);
}

AudioKind KindOf(const TagLib::ByteVector& head) {
  if (head.size() >= 12 && head.startsWith("RIFF") && head.containsAt("WAVE", 8)) {
    return AudioKind::kWav;
  }
  if (head.size() >= 16 && std::memcmp(head.data(), kAsfHeaderGuid, 16) == 0) {
    return AudioKind::kAsf;
  }
  return IsOtherContainer(head) ? AudioKind::kNone : AudioKind::kMpeg;
}

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

int32_t Clamp32(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A genre given as a number ("17", "(17)") or as a name of the ID3v1 list; kUnknownGenre
// otherwise.
int32_t GenreFromText(const TagLib::String& text) {
  std::string value = Utf8(text.stripWhiteSpace());
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return kUnknownGenre;
  if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const long number = value.size() <= 3 ? std::strtol(value.c_str(), nullptr, 10) : kUnknownGenre;
    return number <= 255 ? static_cast<int32_t>(number) : kUnknownGenre;
  }
  return TagLib::ID3v1::genreIndex(TagLib::String(value, TagLib::String::UTF8));
}

// "3/12" gives 12; 0 without a count.
int32_t TrackCountFromText(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return 0;
  return Clamp32(std::strtol(text.c_str() + slash + 1, nullptr, 10));
}

void ReadCommonTag(const TagLib::Tag& tag, AudioTags* out) {
  out->title = Utf8(tag.title());
  out->artist = Utf8(tag.artist());
  out->album = Utf8(tag.album());
  out->comment = Utf8(tag.comment());
  out->year = Clamp32(tag.year());
  out->trackNumber = Clamp32(tag.track());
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
      for (const TagLib::String& field : genre->fieldList()) {
        out->genre = GenreFromText(field);
        if (out->genre != kUnknownGenre) break;
      }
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

// The length the headers claim, cut to what `payloadBytes` hold at `bitsPerSecond`.
int32_t LengthWithinSize(int32_t claimedMs, int64_t payloadBytes, int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return claimedMs;
  const int64_t bytes = std::clamp<int64_t>(payloadBytes, 0, INT64_MAX / 8000);
  const int64_t sizeMs = bytes * 8000 / bitsPerSecond;
  return static_cast<int32_t>(std::min<int64_t>(claimedMs, sizeMs));
}

bool HasAudio(const TagLib::AudioProperties* properties) {
  return properties != nullptr && properties->sampleRate() > 0 && properties->channels() > 0;
}

void ReadProperties(const TagLib::AudioProperties& properties, AudioInfo* info) {
  info->sampleRate = properties.sampleRate();
  info->channels = properties.channels();
  info->bitrateKbps = properties.bitrate();
}

// Where the audio of an MPEG file begins: after a leading ID3v2 tag, if any.
int64_t AfterId3v2(TagLib::FileStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector header = stream->readBlock(10);
  if (header.size() < 10 || !header.startsWith("ID3")) return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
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

bool ReadMpeg(TagLib::FileStream* stream, AudioInfo* info) {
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

bool ReadWav(TagLib::FileStream* stream, AudioInfo* info) {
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
  if (tags.genre == kUnknownGenre && file.hasInfoTag()) {
    tags.genre = GenreFromText(file.InfoTag()->genre());
  }
  return true;
}

bool ReadAsf(TagLib::FileStream* stream, AudioInfo* info) {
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
  if (tags.genre == kUnknownGenre) tags.genre = GenreFromText(tag->genre());
  return true;
}

}  // namespace

bool ReadAudioFile(const char* path, AudioInfo* info) {
  *info = AudioInfo();
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  // A regular file only, checked on the descriptor TagLib then reads (and closes).
  const int fd = OpenRegularFile(host.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  TagLib::FileStream stream(fd, true);
  if (!stream.isOpen()) return false;
  const AudioKind kind = KindOf(stream.readBlock(16));
  stream.seek(0);
  bool ok = false;
  switch (kind) {
    case AudioKind::kMpeg:
      ok = ReadMpeg(&stream, info);
      break;
    case AudioKind::kWav:
      ok = ReadWav(&stream, info);
      break;
    case AudioKind::kAsf:
      ok = ReadAsf(&stream, info);
      break;
    case AudioKind::kNone:
      break;
  }
  if (!ok) {
    *info = AudioInfo();
    return false;
  }
  info->kind = kind;
  return true;
}

}  // namespace platform
