// Case-insensitive comparison of stored texts, folding on the fly without copies. Pure.

#include "engine/WDB_Text.h"

#include <cstring>

#include "platform/AsciiCase.h"

bool WDB_EqualsFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  // The same bytes, as a found text mostly has, need no folding.
  if (aLength == 0 || std::memcmp(a, b, aLength) == 0) return true;
  for (size_t i = 0; i < aLength; i++) {
    if (platform::AsciiLower(a[i]) != platform::AsciiLower(b[i])) return false;
  }
  return true;
}

bool WDB_ContainsFolded(const char* text, size_t length, const char* word, size_t wordLength) {
  if (wordLength == 0) return true;
  if (wordLength > length) return false;
  // Candidates are found by the word's first letter in either case, at memory speed.
  const char lower = platform::AsciiLower(word[0]);
  const char upper = platform::AsciiUpper(lower);
  const char* end = text + (length - wordLength) + 1;  // one past the last possible start
  for (const char* at = text; at < end; at++) {
    const auto* low =
        static_cast<const char*>(std::memchr(at, lower, static_cast<size_t>(end - at)));
    const char* limit = low != nullptr ? low : end;
    const auto* high =
        upper == lower
            ? nullptr
            : static_cast<const char*>(std::memchr(at, upper, static_cast<size_t>(limit - at)));
    at = high != nullptr ? high : low;
    if (at == nullptr) return false;
    size_t j = 1;
    while (j < wordLength && platform::AsciiLower(at[j]) == platform::AsciiLower(word[j])) j++;
    if (j == wordLength) return true;
  }
  return false;
}

int32_t WDB_FoldedSum(const char* text, size_t length) {
  // Unsigned arithmetic wraps instead of overflowing on a very long text.
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i++) {
    sum += static_cast<uint32_t>(
        static_cast<int32_t>(static_cast<signed char>(platform::AsciiLower(text[i]))));
  }
  return static_cast<int32_t>(sum);
}

uint32_t WDB_FoldedHash(const char* text, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; i++) {
    hash = (hash ^ static_cast<uint8_t>(platform::AsciiLower(text[i]))) * 16777619u;
  }
  return hash;
}
