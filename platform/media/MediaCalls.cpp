// The media module's one exported function: its table of calls. Everything else in the module is
// built with hidden visibility, so its calls bind to its own functions, never to the platform
// layer's forwarding ones of the same names.

#include "platform/media/MediaCalls.h"

#include "platform/Trash.h"

extern "C" __attribute__((visibility("default"))) const platform::MediaCalls*
mervale_media_calls() {
  static const platform::MediaCalls calls{sizeof(platform::MediaCalls), platform::ReadAudioFile,
                                          platform::ReadOpenAudioFile,  platform::ReadCover,
                                          platform::ImageMimeType,      platform::MoveToTrash,
                                          platform::SetTrashRefusing};
  return &calls;
}
