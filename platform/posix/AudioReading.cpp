// Helpers shared by the audio readers: tag texts, genres, lengths within a file's size.
// Pure functions over TagLib values, apart from the reads of AfterId3v2.

#include "platform/posix/AudioReading.h"

#include <taglib/audioproperties.h>
#include <taglib/id3v1genres.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::audio_reading {

// Turns TagLib values and raw header bytes into the fields of AudioTags and AudioInfo.
// ReadNamedTags takes the common fields first, then track count and genre from the property map;
// ReadId3v2Extras does the latter for ID3v2 frames, and FillMissing lets a second tag fill only
// fields still empty or zero. Genres are stored through TakeGenre alone, where the first
// recognised one wins, so the order of calls matters and the genre must start as kUnknownGenre.
constexpr size_t kMcdiLimit = 803;

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

int32_t Clamp32(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Accepts one pair of parentheses around the whole text, so "(17)" and "17" both give 17, while
// "(17)Rock" is compared as a name and finds nothing.
int32_t GenreFromText(const TagLib::String& text) {
  std::string value = Utf8(text.stripWhiteSpace());
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return kUnknownGenre;
  if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // At most three digits reach strtol, which keeps the number small; "0017" is therefore unknown
    // although its value is 17.
    const long number = value.size() <= 3 ? std::strtol(value.c_str(), nullptr, 10) : kUnknownGenre;
    return number <= 255 ? static_cast<int32_t>(number) : kUnknownGenre;
  }
  // Names compare without regard to the case of their letters ("rock" is "Rock").
  const TagLib::String name = TagLib::String(value, TagLib::String::UTF8).upper();
  for (int index = 0; index < static_cast<int>(kUnknownGenre); ++index) {
    const TagLib::String listed = TagLib::ID3v1::genre(index);
    // TagLib answers an empty string past the end of its list, which ends the search early.
    if (listed.isEmpty()) break;
    if (listed.upper() == name) return index;
  }
  return kUnknownGenre;
}

void TakeGenre(const TagLib::String& text, AudioTags* out) {
  if (out->genre == kUnknownGenre) out->genre = GenreFromText(text);
}

int32_t TrackCountFromText(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return 0;
  // strtol stops at the first character that is no digit, and gives 0 for "3/" with nothing after
  // the slash.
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

void ReadPropertyExtras(const TagLib::PropertyMap& properties, AudioTags* out) {
  if (properties.contains("TRACKNUMBER") && !properties["TRACKNUMBER"].isEmpty()) {
    out->trackCount = TrackCountFromText(Utf8(properties["TRACKNUMBER"].front()));
  }
  // A count found in TRACKNUMBER wins over these keys. They hold a bare number, so a slash is put
  // before it to reuse the parser: "12" becomes "/12" and gives 12.
  for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"}) {
    if (out->trackCount == 0 && properties.contains(key) && !properties[key].isEmpty()) {
      out->trackCount = TrackCountFromText("/" + Utf8(properties[key].front()));
    }
  }
  if (properties.contains("GENRE")) {
    for (const TagLib::String& genre : properties["GENRE"]) TakeGenre(genre, out);
  }
}

void ReadNamedTags(const TagLib::File& file, const TagLib::Tag* tag, uint16_t kinds,
                   AudioInfo* info) {
  // hasTags is written on both paths, but with a null or empty tag the rest of `info` stays as it
  // was.
  info->hasTags = tag != nullptr && !tag->isEmpty();
  if (!info->hasTags) return;
  info->tags.kinds = kinds;
  ReadCommonTag(*tag, &info->tags);
  ReadPropertyExtras(file.properties(), &info->tags);
}

// Without a usable bit rate the claim stands. Otherwise 1,000,000 bytes at 128,000 bits per second
// hold 62,500 ms, and a longer claim is cut to that; a shorter one is kept.
int32_t LengthWithinSize(int32_t claimedMs, int64_t payloadBytes, int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return claimedMs;
  // The upper bound keeps the multiplication by 8000 (8 bits, 1000 ms) within 64 bits; a negative
  // payload counts as empty.
  const int64_t bytes = std::clamp<int64_t>(payloadBytes, 0, INT64_MAX / 8000);
  const int64_t sizeMs = bytes * 8000 / bitsPerSecond;
  return static_cast<int32_t>(std::min<int64_t>(claimedMs, sizeMs));
}

// With 3,000,000 of 4,000,000 claimed bytes held, 180,000 ms become 135,000. A file holding all
// the claimed bytes, or a claim of none, leaves the length alone.
int32_t LengthWithinShare(int32_t claimedMs, int64_t heldBytes, int64_t claimedBytes) {
  if (claimedBytes <= 0 || heldBytes >= claimedBytes) return claimedMs;
  if (heldBytes <= 0) return 0;
  const long double share = static_cast<long double>(heldBytes) / claimedBytes;
  return static_cast<int32_t>(claimedMs * share);
}

bool HasAudio(const TagLib::AudioProperties* properties) {
  return properties != nullptr && properties->sampleRate() > 0 && properties->channels() > 0;
}

void ReadProperties(const TagLib::AudioProperties& properties, AudioInfo* info) {
  info->sampleRate = properties.sampleRate();
  info->channels = properties.channels();
  info->bitrateKbps = properties.bitrate();
}

int64_t AfterId3v2(TagLib::IOStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector header = stream->readBlock(10);
  if (header.size() < 10 || !header.startsWith("ID3")) return 0;
  int64_t size = 0;
  // The size is stored in four bytes of 7 bits each, highest first: 00 00 02 01 is 2 * 128 + 1 =
  // 257. It leaves out the 10-byte header and the optional 10-byte footer, so the audio then
  // starts at 267, or at 277 with a footer.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// Track count, genre and MCDI block of an ID3v2 tag.
void ReadId3v2Extras(const TagLib::ID3v2::Tag& tag, AudioTags* out) {
  const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
  if (frames.contains("TRCK") && !frames["TRCK"].isEmpty()) {
    out->trackCount = TrackCountFromText(Utf8(frames["TRCK"].front()->toString()));
  }
  if (frames.contains("TCON") && !frames["TCON"].isEmpty()) {
    // The frame map holds base-class pointers, so the cast checks the actual frame type; a frame
    // of another type is passed over.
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
      // Longer data is cut at the limit, so the stored block never exceeds kMcdiLimit bytes.
      out->mcdi.assign(data.data(), std::min<size_t>(data.size(), kMcdiLimit));
    }
  }
}

// Zero counts as missing for year and track number, as an empty string does for the texts. Must
// run after the preferred tag was read, or that tag's values would not take precedence.
void FillMissing(const TagLib::Tag& tag, AudioTags* out) {
  auto fill = [](std::string& field, const TagLib::String& text) {
    if (field.empty()) field = Utf8(text);
  };
  fill(out->title, tag.title());
  fill(out->artist, tag.artist());
  fill(out->album, tag.album());
  fill(out->comment, tag.comment());
  if (out->year == 0) out->year = Clamp32(tag.year());
  if (out->trackNumber == 0) out->trackNumber = Clamp32(tag.track());
  TakeGenre(tag.genre(), out);
}

// Traced for FF FB 90 00: MPEG-1, layer III, 128 kbps, 44100 Hz, two channels, 1152 samples and
// 144 * 128000 / 44100 = 417 bytes, or 418 with the padding bit set.
bool ParseMpegFrame(const unsigned char* b, MpegFrame* frame) {
  static constexpr int kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2 II, III
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const int version = (b[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const int layer = 4 - ((b[1] >> 1) & 3);
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  // Eleven set bits mark a header; the other tests refuse reserved values and free format. They
  // must precede the table look-ups, since bit rate index 15 and rate index 3 lie outside the
  // arrays. On refusal `frame` is untouched.
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || bitrateIndex == 0 ||
      bitrateIndex == 15 || rateIndex == 3) {
    return false;
  }
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  frame->bitrateKbps = kBitrates[table][bitrateIndex];
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 or 11025.
  frame->sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  frame->channels = (b[3] >> 6) == 3 ? 1 : 2;
  frame->layer = layer;
  const int padding = (b[2] >> 1) & 1;
  const int bits = frame->bitrateKbps * 1000;
  if (layer == 1) {
    frame->samples = 384;
    frame->length = (12 * bits / frame->sampleRate + padding) * 4;
  } else {
    frame->samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    frame->length = frame->samples / 8 * bits / frame->sampleRate + padding;
  }
  return true;
}

}  // namespace platform::audio_reading
