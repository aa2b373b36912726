// The functions of platform/AudioFile.h, platform/AudioCover.h and platform/Trash.h, forwarded to
// the media module (platform/media/MediaCalls.h), which is loaded on the first of them: from the
// folder "mervale" beside this library (where it is installed), else from beside it (the build
// tree). A module that cannot be loaded is said once, on standard error and in the log; the calls
// then fail as their contracts say for a file that cannot be read or moved.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/AudioCover.h"
#include "platform/AudioFile.h"
#include "platform/FileSystem.h"
#include "platform/LoadableModule.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/media/MediaCalls.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

// The host folder of the shared object that holds this code; empty when the loader cannot say.
std::string OwnFolder() {
  static const char anchor = 0;
  Dl_info info{};
  if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/') {
    return std::string();
  }
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  return self.substr(0, slash == 0 ? 1 : slash);
}

// The module's table, or null with the reason in `*error` and the path tried in `*path`.
const MediaCalls* Load(std::string* path, std::string* error) {
  const std::string folder = OwnFolder();
  if (folder.empty()) {
    *path = kMediaModuleName;
    *error = "the folder of the library cannot be found";
    return nullptr;
  }
  const std::string installed = folder + "/mervale/" + kMediaModuleName;
  const std::string beside = folder + "/" + kMediaModuleName;
  *path = FileExists(installed.c_str()) || !FileExists(beside.c_str()) ? installed : beside;
  static LoadableModule module;
  if (!module.Open(*path, error)) return nullptr;
  void* entry = module.Find(kMediaCallsName, error);
  if (entry == nullptr) return nullptr;
  static const MediaHost host{sizeof(MediaHost), HostPath, OpenRegularFile};
  const MediaCalls* calls = reinterpret_cast<MediaCallsFunction>(entry)(&host);
  if (calls == nullptr || calls->size != sizeof(MediaCalls)) {
    *error = "it was built for another version of the library";
    return nullptr;
  }
  return calls;
}

const MediaCalls* Calls() {
  static const MediaCalls* calls = [] {
    std::string path, error;
    const MediaCalls* loaded = Load(&path, &error);
    if (loaded == nullptr) {
      const std::string line =
          "the media module " + path + " cannot be loaded, so no music file can be read: " + error;
      std::fprintf(stderr, "mervale: %s\n", line.c_str());
      Log(line.c_str());
    }
    return loaded;
  }();
  return calls;
}

}  // namespace

bool ReadAudioFile(const char* path, AudioInfo* info) {
  const MediaCalls* calls = Calls();
  if (calls != nullptr) return calls->readAudioFile(path, info);
  if (info != nullptr) *info = AudioInfo();
  return false;
}

bool ReadOpenAudioFile(FILE* file, int64_t size, AudioInfo* info) {
  const MediaCalls* calls = Calls();
  if (calls != nullptr) return calls->readOpenAudioFile(file, size, info);
  if (info != nullptr) *info = AudioInfo();
  return false;
}

bool ReadCover(const char* path, CoverPicture* picture) {
  const MediaCalls* calls = Calls();
  if (calls != nullptr) return calls->readCover(path, picture);
  if (picture != nullptr) *picture = CoverPicture();
  return false;
}

std::string ImageMimeType(const std::string& bytes) {
  const MediaCalls* calls = Calls();
  return calls != nullptr ? calls->imageMimeType(bytes) : std::string();
}

bool MoveToTrash(const char* path) {
  const MediaCalls* calls = Calls();
  return calls != nullptr && calls->moveToTrash(path);
}

void SetTrashRefusing(bool refusing) {
  if (const MediaCalls* calls = Calls()) calls->setTrashRefusing(refusing);
}

}  // namespace platform
