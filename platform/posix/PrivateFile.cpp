// POSIX implementation of the owner-only file: open(2) with mode 0600 (and fchmod, whatever the
// umask), write, fsync, rename.

#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool WritePrivateFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = fchmod(fd, 0600) == 0;
  for (size_t at = 0; written && at < text.size();) {
    const ssize_t step = write(fd, text.data() + at, text.size() - at);
    written = step > 0;
    if (written) at += static_cast<size_t>(step);
  }
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  written = written && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) unlink(temporary.c_str());
  return written;
}

}  // namespace platform
