// The calls of the media module, mervale-media.so: the readers of music files and covers (over
// TagLib) and the trash (over GIO). The platform layer loads the module on the first call that
// needs one of them (platform/posix/MediaLoader.cpp), so a process that neither reads a music
// file nor moves one to the trash never loads TagLib or GIO. Internal to the platform layer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/AudioCover.h"
#include "platform/AudioFile.h"

namespace platform {

// The module's table: each entry is the function of the same name in platform/AudioFile.h,
// platform/AudioCover.h and platform/Trash.h. `size` is sizeof(MediaCalls) as the module was
// built, so a module of another build is refused rather than called through the wrong layout.
struct MediaCalls {
  size_t size;
  bool (*readAudioFile)(const char* path, AudioInfo* info);
  bool (*readOpenAudioFile)(FILE* file, int64_t size, AudioInfo* info);
  bool (*readCover)(const char* path, CoverPicture* picture);
  std::string (*imageMimeType)(const std::string& bytes);
  bool (*moveToTrash)(const char* path);
  void (*setTrashRefusing)(bool refusing);
};

// What the module calls back in the library that loaded it, handed to it with the load: the library
// exports none of its own names (platform/Export.h), and the module has no copy of them, so that
// the drives mapped and the folders remembered are the library's alone. Each entry is the function
// of the same name in platform/Paths.h and platform/posix/RegularFile.h; `size` as MediaCalls's.
struct MediaHost {
  size_t size;
  std::string (*hostPath)(const char* libraryPath);
  int (*openRegularFile)(const char* hostPath, int flags, mode_t mode, struct stat* status);
};

// The module's file name, and the name of the function it exports, which takes the library's
// calls and gives the module's table (null for a table of another layout).
inline constexpr char kMediaModuleName[] = "mervale-media.so";
inline constexpr char kMediaCallsName[] = "mervale_media_calls";
using MediaCallsFunction = const MediaCalls* (*)(const MediaHost* host);

}  // namespace platform
