// Bounded copies of UTF-8 texts that never split a character.

#include "streams/Utf8Text.h"

#include <cstring>

size_t CopyUtf8CutN(char* out, const char* source, size_t length, size_t maxBytes) {
  size_t count = length;
  if (count > maxBytes) {
    count = maxBytes;
    // When the first byte left out continues a character (10xxxxxx), back off to that
    // character's lead byte and leave the character out. A UTF-8 character has at most three
    // continuation bytes; a longer run is no UTF-8 and is cut where it is.
    size_t lead = count;
    while (lead > 0 && count - lead < 3 &&
           (static_cast<unsigned char>(source[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    if ((static_cast<unsigned char>(source[lead]) & 0xC0) != 0x80) count = lead;
  }
  std::memcpy(out, source, count);
  out[count] = '\0';
  return count;
}

size_t CopyUtf8Cut(char* out, const char* source, size_t maxBytes) {
  return CopyUtf8CutN(out, source, strnlen(source, maxBytes + 1), maxBytes);
}
