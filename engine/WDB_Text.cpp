// Case-insensitive comparison of stored texts, folding on the fly without copies. Pure.

#include "engine/WDB_Text.h"

#include <bit>
#include <cstring>
#include <string_view>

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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The eight bytes at `at` as one word, the first byte lowest in memory order.
uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

// The high bit of each byte of `bytes` that is `target` once `fold` is set in it, and no other
// bit.
uint64_t Hits(uint64_t bytes, uint64_t fold, uint64_t target) {
  const uint64_t diff = (bytes | fold) ^ target;  // zero where a byte matches
  return ~(((diff & kLow7) + kLow7) | diff | kLow7);
}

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

WDB_FoldedWord::ByteTest WDB_FoldedWord::TestFor(char c) {
  const char lower = platform::AsciiLower(c);
  ByteTest test;
  // A letter's two cases differ only in the bit 0x20: set it, and compare with the lower one.
  test.fold = lower >= 'a' && lower <= 'z' ? 0x20 * kOnes : 0;
  test.target = static_cast<uint8_t>(lower) * kOnes;
  return test;
}

WDB_FoldedWord::WDB_FoldedWord(const char* word, size_t length)
    : lowered_(platform::AsciiLowered(std::string_view(word, length))) {
  if (length == 0) return;
  first_ = TestFor(word[0]);
  last_ = TestFor(word[length - 1]);
}

size_t WDB_FoldedWord::FindIn(const char* text, size_t length) const {
  const size_t wordLength = lowered_.size();
  if (wordLength == 0) return 0;
  if (wordLength > length) return kWDB_NotFound;
  const size_t starts = length - wordLength + 1;  // the places the word could begin at
  const size_t tail = wordLength - 1;
  const char* word = lowered_.data();
  const auto middleMatches = [&](size_t start) {
    for (size_t j = 1; j < tail; j++) {
      if (platform::AsciiLower(text[start + j]) != word[j]) return false;
    }
    return true;
  };
  if (starts < 8) {
    for (size_t start = 0; start < starts; start++) {
      if (platform::AsciiLower(text[start]) == word[0] &&
          platform::AsciiLower(text[start + tail]) == word[tail] && middleMatches(start)) {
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
    uint64_t hits = Hits(LoadWord(text + at), first_.fold, first_.target) &
                    Hits(LoadWord(text + at + tail), last_.fold, last_.target);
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
