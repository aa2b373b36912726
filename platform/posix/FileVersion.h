// What tells one version of a file, found by its host path, from another, so that a change by
// another process is noticed: its device, inode, size and change time, or that it is missing.
// (platform::FileIdentity does so for a file open as a stream.)
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};

  bool operator==(const FileVersion& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The version of `file` now; a file that cannot be looked at is missing.
inline FileVersion VersionOf(const std::string& file) {
  FileVersion version;
  struct stat info;
  if (stat(file.c_str(), &info) == 0) {
    version = {true, info.st_dev, info.st_ino, info.st_size, info.st_ctim};
  }
  return version;
}

}  // namespace platform
