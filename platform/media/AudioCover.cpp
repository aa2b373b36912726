// The picture of a song over TagLib and POSIX: the music file's format recognised by content as
// the audio readers recognise it, its pictures read by the TagLib class of that format, and the
// folder's image files listed with readdir. Thread-safe: no shared state.

#include "platform/AudioCover.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/Paths.h"
#include "platform/media/AudioReading.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

constexpr unsigned long kHeadBytes = 64;

// One picture a tag offers: its bytes and whether it is marked as the front cover.
struct Candidate {
  TagLib::ByteVector data;
  bool front = false;
};

// Keeps the first picture, or a front cover after a picture that was not one.
void Offer(const TagLib::ByteVector& data, bool front, Candidate* best) {
  if (data.isEmpty()) return;
  if (best->data.isEmpty() || (front && !best->front)) {
    best->data = data;
    best->front = front;
  }
}

void FromId3v2(TagLib::ID3v2::Tag* tag, Candidate* best) {
  if (tag == nullptr) return;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (picture == nullptr) continue;
    Offer(picture->picture(), picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
          best);
  }
}

void FromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, Candidate* best) {
  for (const TagLib::FLAC::Picture* picture : pictures) {
    Offer(picture->data(), picture->type() == TagLib::FLAC::Picture::FrontCover, best);
  }
}

void FromXiph(TagLib::Ogg::XiphComment* comment, Candidate* best) {
  if (comment != nullptr) FromFlacPictures(comment->pictureList(), best);
}

void FromMp4(TagLib::MP4::Tag* tag, Candidate* best) {
  if (tag == nullptr || !tag->contains("covr")) return;
  // MP4 cover items carry no picture type: the first is the cover.
  for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
    Offer(art.data(), false, best);
  }
}

void FromAsf(TagLib::ASF::Tag* tag, Candidate* best) {
  if (tag == nullptr) return;
  for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
    const TagLib::ASF::Picture picture = attribute.toPicture();
    if (!picture.isValid()) continue;
    Offer(picture.picture(), picture.type() == TagLib::ASF::Picture::FrontCover, best);
  }
}

// The pictures of the file of format `name` that `stream` reads, into `best`.
void ReadEmbedded(std::string_view name, TagLib::IOStream* stream, Candidate* best) {
  if (name == "mp3") {
    TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid()) FromId3v2(file.ID3v2Tag(false), best);
  } else if (name == "wav") {
    TagLib::RIFF::WAV::File file(stream, false);
    if (file.isValid()) FromId3v2(file.ID3v2Tag(), best);
  } else if (name == "aiff") {
    TagLib::RIFF::AIFF::File file(stream, false);
    if (file.isValid()) FromId3v2(file.tag(), best);
  } else if (name == "flac") {
    TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return;
    FromFlacPictures(file.pictureList(), best);
    FromXiph(file.xiphComment(false), best);
  } else if (name == "ogg") {
    TagLib::Ogg::Vorbis::File file(stream, false);
    if (file.isValid()) FromXiph(file.tag(), best);
  } else if (name == "opus") {
    TagLib::Ogg::Opus::File file(stream, false);
    if (file.isValid()) FromXiph(file.tag(), best);
  } else if (name == "m4a") {
    TagLib::MP4::File file(stream, false);
    if (file.isValid()) FromMp4(file.tag(), best);
  } else if (name == "wma") {
    TagLib::ASF::File file(stream, false);
    if (file.isValid()) FromAsf(file.tag(), best);
  }
}

// The format of the file `stream` reads, recognised from its first bytes as the audio readers
// recognise it; null for none.
const AudioFormat* RecogniseFormat(TagLib::IOStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector head = stream->readBlock(kHeadBytes);
  const int64_t audioStart = audio_reading::AfterId3v2(stream);
  stream->seek(audioStart);
  const TagLib::ByteVector afterId3v2 =
      audioStart > 0 ? stream->readBlock(kHeadBytes) : TagLib::ByteVector();
  const TagLib::ByteVector& after = audioStart > 0 ? afterId3v2 : head;
  const AudioHead start{reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                        reinterpret_cast<const unsigned char*>(after.data()), after.size()};
  for (size_t i = 0; i < std::size(kAudioReaders); i++) {
    if (kAudioReaders[i].recognises(start)) return &kAudioFormats[i];
  }
  return nullptr;
}

// The embedded picture of the music file at host path `host` into `picture`; false for none.
bool ReadEmbeddedCover(const std::string& host, CoverPicture* picture) {
  struct stat status;
  const int fd = OpenRegularFile(host.c_str(), O_RDONLY, 0, &status);
  if (fd < 0) return false;
  AudioStream stream(fd, status.st_size, true);
  const AudioFormat* format = RecogniseFormat(&stream);
  if (format == nullptr) return false;
  stream.seek(0);
  Candidate best;
  ReadEmbedded(format->name, &stream, &best);
  if (best.data.isEmpty() || best.data.size() > kCoverByteLimit) return false;
  picture->bytes.assign(best.data.data(), best.data.size());
  picture->mimeType = ImageMimeType(picture->bytes);
  picture->origin = CoverOrigin::kEmbedded;
  return !picture->mimeType.empty();
}

// The rank of the image name `name` among the preferred ones (lower is better); -1 for a name
// that is none of them.
int ImageRank(const char* name) {
  int rank = 0;
  for (const char* stem : kCoverImageStems) {
    const size_t stemLength = std::strlen(stem);
    for (const char* extension : kCoverImageExtensions) {
      if (std::strlen(name) == stemLength + std::strlen(extension) &&
          strncasecmp(name, stem, stemLength) == 0 &&
          strcasecmp(name + stemLength, extension) == 0) {
        return rank;
      }
      rank++;
    }
  }
  return -1;
}

// Reads the regular file `path` whole into `bytes` when it holds at most kCoverByteLimit bytes.
bool ReadSmallFile(const std::string& path, std::string* bytes) {
  struct stat status;
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0, &status);
  if (fd < 0) return false;
  bool whole = status.st_size > 0 && static_cast<size_t>(status.st_size) <= kCoverByteLimit;
  if (whole) {
    bytes->resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got =
          pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    whole = done == bytes->size();
  }
  close(fd);
  if (!whole) bytes->clear();
  return whole;
}

// The preferred image of the folder `folder` (a host path ending in a slash) into `picture`; false
// for none. An image that cannot be read or is no image gives way to the next one.
bool ReadFolderCover(const std::string& folder, CoverPicture* picture) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  struct Found {
    int rank;
    std::string name;
  };
  std::vector<Found> found;
  while (const dirent* entry = readdir(dir)) {
    const int rank = ImageRank(entry->d_name);
    if (rank >= 0) found.push_back({rank, entry->d_name});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  for (const Found& image : found) {
    const std::string path = folder + image.name;
    if (!ReadSmallFile(path, &picture->bytes)) continue;
    picture->mimeType = ImageMimeType(picture->bytes);
    if (picture->mimeType.empty()) continue;
    picture->origin = CoverOrigin::kFolderImage;
    picture->imagePath = path;
    return true;
  }
  return false;
}

bool StartsWith(const std::string& bytes, size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
}

}  // namespace

std::string ImageMimeType(const std::string& bytes) {
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a")) return "image/gif";
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return "image/webp";
  if (StartsWith(bytes, 0, "BM")) return "image/bmp";
  return "";
}

bool ReadCover(const char* path, CoverPicture* picture) {
  *picture = CoverPicture();
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  if (ReadEmbeddedCover(host, picture)) return true;
  *picture = CoverPicture();
  const size_t slash = host.rfind('/');
  if (slash != std::string::npos && ReadFolderCover(host.substr(0, slash + 1), picture)) {
    return true;
  }
  *picture = CoverPicture();
  return false;
}

}  // namespace platform
