// Helpers shared by the audio readers: tag texts, genres, lengths within a file's size.
// Pure functions over TagLib values, apart from the reads of AfterId3v2.

#include "platform/posix/AudioReading.h"

#include <taglib/audioproperties.h>
#include <taglib/id3v1genres.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::audio_reading {

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

int32_t Clamp32(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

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
  // Names compare without regard to the case of their letters ("rock" is "Rock").
  const TagLib::String name = TagLib::String(value, TagLib::String::UTF8).upper();
  for (int index = 0; index < static_cast<int>(kUnknownGenre); ++index) {
    const TagLib::String listed = TagLib::ID3v1::genre(index);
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
  for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"}) {
    if (out->trackCount == 0 && properties.contains(key) && !properties[key].isEmpty()) {
      out->trackCount = TrackCountFromText("/" + Utf8(properties[key].front()));
    }
  }
  if (properties.contains("GENRE")) {
    for (const TagLib::String& genre : properties["GENRE"]) TakeGenre(genre, out);
  }
}

int32_t LengthWithinSize(int32_t claimedMs, int64_t payloadBytes, int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return claimedMs;
  const int64_t bytes = std::clamp<int64_t>(payloadBytes, 0, INT64_MAX / 8000);
  const int64_t sizeMs = bytes * 8000 / bitsPerSecond;
  return static_cast<int32_t>(std::min<int64_t>(claimedMs, sizeMs));
}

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

int64_t AfterId3v2(TagLib::FileStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector header = stream->readBlock(10);
  if (header.size() < 10 || !header.startsWith("ID3")) return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace platform::audio_reading
