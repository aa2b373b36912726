// Control characters shown as escapes, for the human output of the program.

#include "app/TerminalText.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 character at `at` (2 to 4), or 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string Hex(const char* form, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), form, value);
  return text;
}

// The length of the run at the start of `text` that is shown as it is without a look at UTF-8:
// printable ASCII.
size_t PlainPrefix(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
         static_cast<unsigned char>(text[at]) < 0x7F) {
    at++;
  }
  return at;
}

}  // namespace

std::string TerminalText(std::string&& text) {
  if (PlainPrefix(text) == text.size()) return std::move(text);
  return TerminalText(static_cast<const std::string&>(text));
}

std::string TerminalText(const std::string& text) {
  static const char kNamed[] = "\a\b\t\n\v\f\r\x1b";
  static const char* const kEscapes[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r", "\\e"};
  const size_t plain = PlainPrefix(text);
  std::string shown;
  shown.reserve(text.size());
  shown.append(text, 0, plain);
  for (size_t at = plain; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) {
      size_t named = 0;
      while (named < sizeof(kNamed) - 1 && static_cast<unsigned char>(kNamed[named]) != c) named++;
      shown += named < sizeof(kNamed) - 1 ? kEscapes[named] : Hex("\\x%02X", c);
      at++;
      continue;
    }
    if (c < 0x80) {
      shown += static_cast<char>(c);
      at++;
      continue;
    }
    const size_t length = Utf8Length(text, at);
    if (length == 0) {  // a byte that is no part of a UTF-8 character (Latin-1 text, say)
      shown += c <= 0x9F ? Hex("\\x%02X", c) : std::string(1, static_cast<char>(c));
      at++;
      continue;
    }
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (length == 2 && c == 0xC2 && second <= 0x9F) {
      shown += Hex("\\u%04X", second);  // a C1 control, U+0080 to U+009F
    } else {
      shown.append(text, at, length);
    }
    at += length;
  }
  return shown;
}
