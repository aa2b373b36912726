// Moving files to the trash with GIO's g_file_trash, which follows the freedesktop.org trash
// rules (home trash, or the volume's own trash folder) and never deletes instead.

#include "platform/Trash.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "platform/Paths.h"

namespace platform {
namespace {

std::atomic<bool> refusing{false};

}  // namespace

bool MoveToTrash(const char* path) {
  if (refusing || path == nullptr) {
    return false;
  }
  const std::string host = HostPath(path);
  struct stat info;
  if (host.empty() || lstat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return false;  // missing, or a folder: only files are sent to the trash
  }
  GFile* file = g_file_new_for_path(host.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error) != FALSE;
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(file);
  return moved;
}

void SetTrashRefusing(bool refuse) { refusing = refuse; }

}  // namespace platform
