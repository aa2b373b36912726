// Case-insensitive comparison of stored texts, folding on the fly without copies. Pure.

#include "engine/WDB_Text.h"

bool WDB_EqualsFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; i++) {
    if (WDB_Fold(a[i]) != WDB_Fold(b[i])) return false;
  }
  return true;
}

bool WDB_ContainsFolded(const char* text, size_t length, const char* word, size_t wordLength) {
  if (wordLength == 0) return true;
  if (wordLength > length) return false;
  const char first = WDB_Fold(word[0]);
  const size_t last = length - wordLength;
  for (size_t i = 0; i <= last; i++) {
    if (WDB_Fold(text[i]) != first) continue;
    size_t j = 1;
    while (j < wordLength && WDB_Fold(text[i + j]) == WDB_Fold(word[j])) j++;
    if (j == wordLength) return true;
  }
  return false;
}

int32_t WDB_FoldedSum(const char* text, size_t length) {
  // Unsigned arithmetic wraps instead of overflowing on a very long text.
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i++) {
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(WDB_Fold(text[i]))));
  }
  return static_cast<int32_t>(sum);
}

uint32_t WDB_FoldedHash(const char* text, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; i++) {
    hash = (hash ^ static_cast<uint8_t>(WDB_Fold(text[i]))) * 16777619u;
  }
  return hash;
}
