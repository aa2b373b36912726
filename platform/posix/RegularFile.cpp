// OpenRegularFile and CreateFreshFile over POSIX.

#include "platform/posix/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Opens a path and judges the resulting descriptor, not the name, before handing it out;
// CreateFreshFile repeats that open exclusively and takes EEXIST as the cue to clear a leftover
// file and try once more.
int OpenRegularFile(const char* hostPath, int flags, mode_t mode, struct stat* status) {
  const int fd = open(hostPath, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)) {
    error = errno;
  } else if ((flags & O_TRUNC) != 0) {
    // The fstat ran before ftruncate, so the old size is corrected here.
    info.st_size = 0;
  }
  if (error == 0) {
    if (status != nullptr) *status = info;
    return fd;
  }
  close(fd);
  // close may change errno, so the saved cause is put back after it.
  errno = error;
  return -1;
}

int CreateFreshFile(const char* hostPath, int flags, mode_t mode, struct stat* status) {
  const int exclusive = (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW;
  // The first try may meet a leftover, the second follows its removal; a name taken again by then
  // ends in EEXIST.
  for (int attempt = 0; attempt < 2; attempt++) {
    const int fd = OpenRegularFile(hostPath, exclusive, mode, status);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat there;
    if (lstat(hostPath, &there) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: try again
      return -1;
    }
    if (S_ISLNK(there.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    // unlink takes the name away whatever it has become meanwhile, and never follows a link.
    if (!S_ISREG(there.st_mode) || (unlink(hostPath) != 0 && errno != ENOENT)) {
      errno = EEXIST;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace platform
