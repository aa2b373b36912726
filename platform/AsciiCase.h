// ASCII case folding: only the letters A to Z and a to z change case; every other byte (UTF-8
// sequences included) stays as it is, whatever the locale. For names, hosts, paths and the
// stored texts the engine compares; text meant for people to match folds through
// platform/TextFolding.h. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `c` with A to Z lowered to a to z.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `c` with a to z raised to A to Z.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// `text` with A to Z lowered.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

// True when the two texts are equal ignoring the case of A to Z.
inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// True when the two NUL-terminated texts are equal ignoring the case of A to Z.
inline bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}

// True when the first `length` bytes of `a` and `b` are equal ignoring the case of A to Z. Reads
// no byte past the first difference, so a text that ends (its NUL) within `length` where the
// other does not gives false without being read past its end.
inline bool AsciiEqualNoCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace platform
