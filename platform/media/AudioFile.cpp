// Measuring music files and reading their tags with TagLib: the reader of each format of the
// table (platform/AudioFormats.h) is found from the file's first bytes, so the extension never
// decides. This file holds the dispatch and the readers of MPEG audio, WMA and the formats with
// APEv2 tags (Monkey's Audio, Musepack, WavPack) and TrueAudio.
// Thread-safe: every call opens its own stream and TagLib objects.

#include "platform/AudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>

#include <algorithm>
#include <cstring>

#include "platform/Paths.h"
#include "platform/media/AudioReading.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

using namespace audio_reading;

constexpr unsigned char kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr size_t kId3v1Size = 128;
constexpr int64_t kAsfDataObjectHeader = 50;
constexpr int kHeadBytes = 64;
constexpr int64_t kFrameWalkLimit = 64 << 20;  // files whose frames are counted, at most
constexpr int64_t kWalkBlock = 1 << 20;

bool StartsWith(const unsigned char* bytes, size_t size, const char* text, size_t at = 0) {
  const size_t length = std::strlen(text);
  return size >= at + length && std::memcmp(bytes + at, text, length) == 0;
}

// Containers that may hold stray MPEG sync bytes but are never MPEG audio files, with or
// without an ID3v2 tag before them (a Musepack file named .mp3 is no MPEG audio).
bool IsOtherContainer(const AudioHead& head) {
  const unsigned char* b = head.head;
  const size_t n = head.headSize;
  const unsigned char* a = head.afterId3v2;
  const size_t m = head.afterId3v2Size;
  return StartsWith(b, n, "RIFF") || StartsWith(b, n, "RF64") || StartsWith(b, n, "OggS") ||
         StartsWith(b, n, "FORM") || StartsWith(b, n, "ftyp", 4) || StartsWith(b, n, "DSD ") ||
         (n >= 16 && std::memcmp(b, kAsfHeaderGuid, 16) == 0) || StartsWith(a, m, "fLaC") ||
         StartsWith(a, m, "MAC ") || StartsWith(a, m, "MPCK") || StartsWith(a, m, "MP+") ||
         StartsWith(a, m, "wvpk") || StartsWith(a, m, "TTA1");
}

// The tag kinds of a file of TagLib's APE, Musepack, WavPack or TrueAudio classes.
template <typename TaggedFile>
uint16_t TagKinds(TaggedFile& file) {
  uint16_t kinds = file.hasID3v1Tag() ? kTagId3v1 : 0;
  if constexpr (requires { file.hasAPETag(); }) kinds |= file.hasAPETag() ? kTagApe : 0;
  if constexpr (requires { file.hasID3v2Tag(); }) kinds |= file.hasID3v2Tag() ? kTagId3v2 : 0;
  return kinds;
}

// A file that TagLib's class `TaggedFile` measures and whose tags it reads: the length its
// header gives, cut to what the file's size holds at its bit rate.
template <typename TaggedFile>
bool ReadWithTagLib(AudioSource& source, AudioInfo* info) {
  source.stream.seek(0);
  TaggedFile file(&source.stream);
  const auto* properties = file.audioProperties();
  // A header without audio after it gives no bit rate.
  if (!file.isValid() || !HasAudio(properties) || properties->lengthInMilliseconds() <= 0 ||
      properties->bitrate() <= 0) {
    return false;
  }
  ReadProperties(*properties, info);
  info->lengthMs = LengthWithinSize(properties->lengthInMilliseconds(), file.length(),
                                    int64_t{properties->bitrate()} * 1000);
  ReadNamedTags(file, TagKinds(file), info);
  return true;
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
bool ScanLayerOne(TagLib::IOStream* stream, int64_t start, int64_t end, AudioInfo* info) {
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

// The samples of the whole MPEG frames between `start` and `end` whose sample rate is `rate`.
// Bytes that are no such frame are passed over up to the next one (a decoder resynchronises so);
// 0 when there is none.
int64_t WalkFrames(TagLib::IOStream* stream, int64_t start, int64_t end, int rate) {
  int64_t samples = 0;
  TagLib::ByteVector block;
  int64_t blockStart = start;
  for (int64_t at = start; at + 4 <= end;) {
    if (at + 4 > blockStart + static_cast<int64_t>(block.size())) {
      stream->seek(at);
      block = stream->readBlock(static_cast<size_t>(std::min(kWalkBlock, end - at)));
      blockStart = at;
      if (block.size() < 4) break;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(block.data()) + (at - blockStart);
    MpegFrame frame;
    if (!ParseMpegFrame(b, &frame) || frame.sampleRate != rate) {
      ++at;
      continue;
    }
    if (at + frame.length > end) break;  // cut short
    samples += frame.samples;
    at += frame.length;
  }
  return samples;
}

// The fields of the file's ID3v2 tag `parsed` (TagLib's reading), or of its frames read one by
// one when that finds more of them (a damaged frame stopped TagLib).
void ReadWholeId3v2(TagLib::IOStream* stream, const TagLib::ID3v2::Tag& parsed, AudioTags* out) {
  TagLib::ID3v2::Tag rebuilt;
  std::vector<std::string> storedGenres;
  if (parsed.header()->majorVersion() >= 3) {
    // No more frame places than TagLib read: it read them all, and they are not read again.
    (void)ReadFramesOneByOne(stream, 0, *parsed.header(), &rebuilt, &storedGenres,
                             parsed.frameList().size());
  }
  TakeId3v2(rebuilt.frameList().size() > parsed.frameList().size() ? rebuilt : parsed, out);
  TakeStoredGenres(storedGenres, out);
}

bool ReadMpegStream(TagLib::IOStream* stream, AudioInfo* info) {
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
    const int64_t firstFrame = std::max<int64_t>(file.firstFrameOffset(), 0);
    info->lengthMs = LengthWithinSize(properties->lengthInMilliseconds(), audioEnd - firstFrame,
                                      int64_t{properties->bitrate()} * 1000);
    // Without a Xing or VBRI header TagLib takes the first frame's bit rate for the whole file,
    // wrong for variable bit rates: count the frames instead, as a decoder would.
    if (properties->xingHeader() == nullptr && audioEnd - firstFrame <= kFrameWalkLimit) {
      const int64_t walked = WalkFrames(stream, firstFrame, audioEnd, info->sampleRate);
      if (walked > 0) info->lengthMs = Clamp32(walked * 1000 / info->sampleRate);
    }
  } else if (!ScanLayerOne(stream, audioStart, audioEnd, info)) {
    return false;
  }
  AudioTags& tags = info->tags;
  if (file.hasID3v1Tag()) tags.kinds |= kTagId3v1;
  if (file.hasID3v2Tag()) tags.kinds |= kTagId3v2;
  if (file.hasAPETag()) tags.kinds |= kTagApe;
  info->hasTags = tags.kinds != 0;
  if (!info->hasTags) return true;
  if (file.hasID3v2Tag()) ReadWholeId3v2(stream, *file.ID3v2Tag(), &tags);
  if (file.hasAPETag()) TakeProperties(file.APETag()->properties(), &tags);
  if (file.hasID3v1Tag()) TakeProperties(file.ID3v1Tag()->properties(), &tags);
  return true;
}

bool ReadAsfStream(TagLib::IOStream* stream, AudioInfo* info) {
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
  TakeProperties(tag->properties(), &tags);
  const TagLib::ASF::AttributeListMap& attributes = tag->attributeListMap();
  auto attribute = [&attributes](const char* name) {
    return attributes.contains(name) && !attributes[name].isEmpty()
               ? Utf8(attributes[name].front().toString())
               : std::string();
  };
  // Further artists: "Author" attributes beside the content description's author.
  if (attributes.contains("Author")) {
    for (const TagLib::ASF::Attribute& author : attributes["Author"]) {
      AddValue(Utf8(author.toString()), &tags.artist);
    }
  }
  if (tags.trackCount == 0) tags.trackCount = TrackCountFromText("/" + attribute("TotalTracks"));
  if (tags.comment.empty()) tags.comment = attribute("WM/Comments");
  if (!tags.compilation) {
    const std::string set = attribute("WM/IsCompilation");
    tags.compilation = set == "1" || set == "true";
  }
  if (tags.genres.empty())
    AddGenres(TagLib::String(attribute("WM/GenreID"), TagLib::String::UTF8), &tags);
  return true;
}

}  // namespace

namespace audio_readers {

bool IsMpeg(const AudioHead& head) { return !IsOtherContainer(head); }

bool IsAsf(const AudioHead& head) {
  return head.headSize >= 16 && std::memcmp(head.head, kAsfHeaderGuid, 16) == 0;
}

bool IsApe(const AudioHead& head) {
  return StartsWith(head.afterId3v2, head.afterId3v2Size, "MAC ");
}

bool IsMusepack(const AudioHead& head) {
  return StartsWith(head.afterId3v2, head.afterId3v2Size, "MPCK") ||
         StartsWith(head.afterId3v2, head.afterId3v2Size, "MP+");
}

bool IsWavPack(const AudioHead& head) { return StartsWith(head.head, head.headSize, "wvpk"); }

bool IsTrueAudio(const AudioHead& head) {
  return StartsWith(head.afterId3v2, head.afterId3v2Size, "TTA1");
}

bool ReadApe(AudioSource& source, AudioInfo* info) {
  return ReadWithTagLib<TagLib::APE::File>(source, info);
}

bool ReadMusepack(AudioSource& source, AudioInfo* info) {
  return ReadWithTagLib<TagLib::MPC::File>(source, info);
}

bool ReadWavPack(AudioSource& source, AudioInfo* info) {
  return ReadWithTagLib<TagLib::WavPack::File>(source, info);
}

bool ReadTrueAudio(AudioSource& source, AudioInfo* info) {
  return ReadWithTagLib<TagLib::TrueAudio::File>(source, info);
}

bool ReadMpeg(AudioSource& source, AudioInfo* info) { return ReadMpegStream(&source.stream, info); }
bool ReadAsf(AudioSource& source, AudioInfo* info) { return ReadAsfStream(&source.stream, info); }

}  // namespace audio_readers

namespace {

// Recognises the format of the file `source` reads from its first bytes and reads it with the
// reader of that format.
bool ReadSource(AudioSource& source, AudioInfo* info) {
  *info = AudioInfo();
  if (!source.stream.isOpen()) return false;
  const TagLib::ByteVector head = source.stream.readBlock(kHeadBytes);
  const int64_t audioStart = AfterId3v2(&source.stream);
  source.stream.seek(audioStart);
  const TagLib::ByteVector afterId3v2 =
      audioStart > 0 ? source.stream.readBlock(kHeadBytes) : TagLib::ByteVector();
  const TagLib::ByteVector& after = audioStart > 0 ? afterId3v2 : head;
  const AudioHead start{reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                        reinterpret_cast<const unsigned char*>(after.data()), after.size()};
  for (size_t i = 0; i < std::size(kAudioReaders); i++) {
    if (!kAudioReaders[i].recognises(start)) continue;
    source.stream.seek(0);
    if (!kAudioReaders[i].read(source, info)) break;
    info->format = &kAudioFormats[i];
    return true;
  }
  *info = AudioInfo();
  return false;
}

}  // namespace

bool ReadAudioFile(const char* path, AudioInfo* info) {
  *info = AudioInfo();
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  struct stat status;
  const int fd = OpenRegularFile(host.c_str(), O_RDONLY, 0, &status);
  AudioSource source(fd, fd >= 0 ? status.st_size : 0, true);
  return ReadSource(source, info);
}

bool ReadOpenAudioFile(FILE* file, int64_t size, AudioInfo* info) {
  AudioSource source(file != nullptr ? fileno(file) : -1, size, false);
  return ReadSource(source, info);
}

}  // namespace platform
