// The running program's folder from /proc/self/exe, written as a library path.

#include "platform/ExeDirectory.h"

#include <cstring>
#include <string>

#include "platform/LoadableModule.h"
#include "platform/Paths.h"

int GetExeDirectory(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  buffer[0] = '\0';
  const std::string folder = platform::ProgramFolder();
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
