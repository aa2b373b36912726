// The stream library's helpers: ExtractFileName and DeleteRefObject.

#include "streams/StreamKit.h"

#include <cstring>

#include "streams/Utf8Text.h"

// Reduces a path to its bare file name, and gives up a holder's reference to a stream object.
int ExtractFileName(const char* path, char* name) {
  name[0] = '\0';
  if (path == nullptr) return 0;
  const char* slash = std::strrchr(path, '\\');
  const char* start = slash != nullptr ? slash + 1 : path;
  // Searching from `start` keeps a folder's dot out: "C:\a.b\song" gives "song".
  const char* dot = std::strrchr(start, '.');
  const size_t length = dot != nullptr ? static_cast<size_t>(dot - start) : std::strlen(start);
  return static_cast<int>(CopyUtf8CutN(name, start, length, 259));
}

void DeleteRefObject(CRefObj** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  if ((*slot)->DecReference() <= 0) delete *slot;
  *slot = nullptr;
}
