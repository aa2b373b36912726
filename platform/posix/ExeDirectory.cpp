// The running program's folder from /proc/self/exe, written as a library path.

#include "platform/ExeDirectory.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/Paths.h"

namespace {

// The host folder of the running program; empty when it cannot be found.
std::string ExeFolder() {
  std::string target(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
    return std::string();
  }
  target.resize(static_cast<size_t>(length));
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int GetExeDirectory(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  buffer[0] = '\0';
  const std::string folder = ExeFolder();
  // One byte is kept back for the closing backslash.
  if (folder.empty() || !platform::LibraryPath(folder, buffer, static_cast<size_t>(size) - 1)) {
    buffer[0] = '\0';
    return 0;
  }
  size_t length = std::strlen(buffer);
  if (buffer[length - 1] != '\\') {
    buffer[length++] = '\\';
    buffer[length] = '\0';
  }
  return static_cast<int>(length);
}
