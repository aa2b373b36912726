// The media module's one exported function: its table of calls. Everything else in the module is
// built with hidden visibility, so its calls bind to its own functions, never to the platform
// layer's forwarding ones of the same names; the library's own calls it makes (a host path, the
// opening of a file) go back through the table the library handed it.

#include "platform/media/MediaCalls.h"

#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

// Set once, by the load, before any call of the module's table.
const MediaHost* host = nullptr;

}  // namespace

std::string HostPath(const char* libraryPath) { return host->hostPath(libraryPath); }

int OpenRegularFile(const char* hostPath, int flags, mode_t mode, struct stat* status) {
  return host->openRegularFile(hostPath, flags, mode, status);
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::MediaCalls* mervale_media_calls(
    const platform::MediaHost* library) {
  if (library == nullptr || library->size != sizeof(platform::MediaHost)) return nullptr;
  platform::host = library;
  static const platform::MediaCalls calls{sizeof(platform::MediaCalls), platform::ReadAudioFile,
                                          platform::ReadOpenAudioFile,  platform::ReadCover,
                                          platform::ImageMimeType,      platform::MoveToTrash,
                                          platform::SetTrashRefusing};
  return &calls;
}
