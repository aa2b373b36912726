// The picture of a song: the cover its music file carries (an ID3v2 APIC frame in MPEG audio,
// WAV and AIFF, a FLAC PICTURE block, a Vorbis comment picture in Ogg, an MP4 "covr" item, an
// ASF WM/Picture attribute), else an image file of the usual names in the file's folder. Read
// from the file each time it is asked for; nothing is kept. Thread-safe: each call reads its own
// files.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Where a picture was found.
enum class CoverOrigin {
  kEmbedded,    // in the music file's own tags
  kFolderImage  // an image file beside it
};

struct CoverPicture {
  std::string bytes;     // the image file as stored (JPEG, PNG, GIF, WebP, BMP)
  std::string mimeType;  // "image/jpeg": what the bytes are, told by their first bytes
  CoverOrigin origin = CoverOrigin::kEmbedded;
  std::string imagePath;  // for kFolderImage, the host path of the image; empty otherwise
};

// Pictures larger than this are passed over, embedded or beside the file.
inline constexpr size_t kCoverByteLimit = 16 << 20;

// The names of folder images, in order of preference: the first stem that has an image in any
// of the extensions wins (letter case aside); within a stem the extensions in this order.
inline constexpr const char* kCoverImageStems[] = {"cover", "folder", "front", "album", "albumart"};
inline constexpr const char* kCoverImageExtensions[] = {".jpg", ".jpeg", ".png", ".webp", ".gif"};

// Finds the picture of the music file at the library path `path`: among its embedded pictures
// the front cover, else the first one; without any, the preferred image file in its folder
// (kCoverImageStems). True with `picture` filled when one was found whose bytes are an image
// format named above, of at most kCoverByteLimit bytes; false, `picture` emptied, when the file
// cannot be read and its folder holds no such image, or neither has a picture.
[[nodiscard]] bool ReadCover(const char* path, CoverPicture* picture);

// The image type of `bytes` by their first bytes ("image/png"); empty for none of the formats
// a cover may have.
std::string ImageMimeType(const std::string& bytes);

}  // namespace platform
