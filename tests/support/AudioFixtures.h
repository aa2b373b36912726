// Test audio files: the generators of tests/support/AudioGenerators.h, and tags written through
// TagLib into a generated file. Header-only.
#pragma once

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tag.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <filesystem>
#include <string>

#include "tests/support/AudioGenerators.h"

namespace mervale_test {

using namespace mervale_audio;

// Tag fields written through TagLib's common interface.
struct CommonTags {
  std::string title{};
  std::string artist{};
  std::string album{};
  std::string comment{};
  std::string genre{};
  unsigned year = 0;
  unsigned track = 0;
};

inline void ApplyTags(TagLib::Tag* tag, const CommonTags& tags) {
  tag->setTitle(TagLib::String(tags.title, TagLib::String::UTF8));
  tag->setArtist(TagLib::String(tags.artist, TagLib::String::UTF8));
  tag->setAlbum(TagLib::String(tags.album, TagLib::String::UTF8));
  tag->setComment(TagLib::String(tags.comment, TagLib::String::UTF8));
  tag->setGenre(TagLib::String(tags.genre, TagLib::String::UTF8));
  tag->setYear(tags.year);
  tag->setTrack(tags.track);
}

// Writes `tags` into the generated WAV file `file` (an ID3v2 chunk and a RIFF INFO list).
inline bool TagWav(const std::filesystem::path& file, const CommonTags& tags) {
  TagLib::RIFF::WAV::File wav(file.c_str());
  if (!wav.isValid()) return false;
  ApplyTags(wav.ID3v2Tag(), tags);
  ApplyTags(wav.InfoTag(), tags);
  return wav.save();
}

// Writes `tags` into the generated ASF file `file`.
inline bool TagAsf(const std::filesystem::path& file, const CommonTags& tags) {
  TagLib::ASF::File asf(file.c_str());
  if (!asf.isValid()) return false;
  ApplyTags(asf.tag(), tags);
  return asf.save();
}

// Writes `tags` into the generated file `file` through TagLib's `TaggedFile` class (FLAC, Ogg
// Vorbis, Opus, Speex, Ogg FLAC, MP4, AIFF, APE, Musepack, WavPack or TrueAudio): Vorbis
// comments, MP4 items, an ID3v2 chunk or tag, or an APEv2 tag.
template <typename TaggedFile>
inline bool TagWith(const std::filesystem::path& file, const CommonTags& tags) {
  TaggedFile tagged(file.c_str());
  if (!tagged.isValid() || tagged.tag() == nullptr) return false;
  ApplyTags(tagged.tag(), tags);
  return tagged.save();
}

}  // namespace mervale_test
