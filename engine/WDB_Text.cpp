// Case-insensitive comparison of stored texts, folding on the fly without copies. Pure.

#include "engine/WDB_Text.h"

#include <bit>
#include <cstring>

#include "platform/AsciiCase.h"

bool WDB_EqualsFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; i++) {
    if (platform::AsciiLower(a[i]) != platform::AsciiLower(b[i])) return false;
  }
  return true;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The eight bytes at `at` as one word, the first byte lowest in memory order.
uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

// Tests one byte, or eight at once, for one byte of a word: a letter in either case, any other
// byte as it is.
class ByteMatch {
 public:
  explicit ByteMatch(char c) {
    const char lower = platform::AsciiLower(c);
    // A letter's two cases differ only in the bit 0x20: set it, and compare with the lower one.
    fold_ = lower >= 'a' && lower <= 'z' ? 0x20 * kOnes : 0;
    target_ = static_cast<uint8_t>(lower) * kOnes;
  }
  bool Matches(char c) const {
    return (static_cast<uint8_t>(c) | static_cast<uint8_t>(fold_)) == static_cast<uint8_t>(target_);
  }
  // The high bit of each byte of `bytes` that matches, and no other bit.
  uint64_t Hits(uint64_t bytes) const {
    const uint64_t diff = (bytes | fold_) ^ target_;  // zero where a byte matches
    return ~(((diff & kLow7) + kLow7) | diff | kLow7);
  }

 private:
  uint64_t fold_ = 0;
  uint64_t target_ = 0;
};

// The place within its word (0 to 7, in memory order) of the lowest hit of `hits`.
size_t FirstHit(uint64_t hits) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(hits)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(hits)) / 8;
  }
}

// `hits` without its lowest hit (in memory order).
uint64_t DropFirstHit(uint64_t hits) {
  if constexpr (std::endian::native == std::endian::little) {
    return hits & (hits - 1);
  } else {
    return hits & ~(uint64_t{0x80} << (8 * (7 - FirstHit(hits))));
  }
}

}  // namespace

bool WDB_ContainsFolded(const char* text, size_t length, const char* word, size_t wordLength) {
  return WDB_FindFolded(text, length, word, wordLength) != kWDB_NotFound;
}

size_t WDB_FindFolded(const char* text, size_t length, const char* word, size_t wordLength) {
  if (wordLength == 0) return 0;
  if (wordLength > length) return kWDB_NotFound;
  const ByteMatch first(word[0]);
  const ByteMatch last(word[wordLength - 1]);
  const size_t starts = length - wordLength + 1;  // the places the word could begin at
  const size_t tail = wordLength - 1;
  const auto middleMatches = [&](size_t start) {
    return wordLength <= 2 ||
           platform::AsciiEqualNoCase(text + start + 1, word + 1, wordLength - 2);
  };
  if (starts < 8) {
    for (size_t start = 0; start < starts; start++) {
      if (first.Matches(text[start]) && last.Matches(text[start + tail]) && middleMatches(start)) {
        return start;
      }
    }
    return kWDB_NotFound;
  }
  // Eight starts at a time: those whose first and last bytes both match the word's are
  // candidates, and only their middle is compared. The last eight starts are taken as one more
  // step ending at the last start, passing over the hits that the step before took.
  for (size_t at = 0;; at += 8) {
    size_t skip = 0;
    if (at + 8 > starts) {
      if (at >= starts) return kWDB_NotFound;
      skip = at - (starts - 8);
      at = starts - 8;
    }
    uint64_t hits = first.Hits(LoadWord(text + at)) & last.Hits(LoadWord(text + at + tail));
    for (; hits != 0; hits = DropFirstHit(hits)) {
      const size_t place = FirstHit(hits);
      if (place >= skip && middleMatches(at + place)) return at + place;
    }
  }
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
