// OpenRegularFile over POSIX.

#include "platform/posix/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFile(const char* hostPath, int flags, mode_t mode, struct stat* status) {
  const int fd = open(hostPath, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat info;
  // Stays 0 only if every check below passes; the chain stops at the first failure, so ftruncate
  // is reached only for a regular file.
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)) {
    error = errno;
  } else if ((flags & O_TRUNC) != 0) {
    // The fstat ran before the truncation, so its size is out of date.
    info.st_size = 0;
  }
  if (error == 0) {
    if (status != nullptr) *status = info;
    return fd;
  }
  // close can change errno, so the saved cause is put back after it.
  close(fd);
  errno = error;
  return -1;
}

}  // namespace platform
