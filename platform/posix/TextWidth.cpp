// Terminal cells of UTF-8 text through GLib's Unicode tables.

#include "platform/TextWidth.h"

#include <glib.h>

namespace platform {

// Measures text in terminal cells; CharacterCells, which needs at below text.size(), reports a
// length of at least 1 even for malformed bytes, so the walk in TextCells ends.
int CharacterCells(std::string_view text, size_t at, size_t* length) {
  if (static_cast<unsigned char>(text[at]) < 0x80) {  // ASCII, most of what is shown
    *length = 1;
    return 1;
  }
  const gchar* start = text.data() + at;
  const gssize left = static_cast<gssize>(text.size() - at);
  const gunichar character = g_utf8_get_char_validated(start, left);
  // Invalid (-1) or cut off by the end (-2): one byte is passed over as one cell.
  if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
    *length = 1;
    return 1;
  }
  *length = static_cast<size_t>(g_utf8_next_char(start) - start);
  if (g_unichar_iszerowidth(character)) return 0;
  return g_unichar_iswide(character) ? 2 : 1;
}

size_t TextCells(std::string_view text) {
  size_t cells = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      cells++;
      length = 1;
    } else {
      // An "a" and a wide three-byte character give 1 + 2 = 3 cells over 4 bytes.
      cells += static_cast<size_t>(CharacterCells(text, at, &length));
    }
  }
  return cells;
}

}  // namespace platform
