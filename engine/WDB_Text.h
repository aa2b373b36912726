// Case-insensitive comparison of stored texts. Only the letters A to Z fold to a to z; every
// other byte (UTF-8 sequences included) compares as it is. Texts are given with their lengths,
// so a text that fills its field without a NUL is never read past its end. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when the two texts are equal ignoring the case of A to Z.
bool WDB_EqualsFolded(const char* a, size_t aLength, const char* b, size_t bLength);
inline constexpr size_t kWDB_NotFound = static_cast<size_t>(-1);

// A word looked for in texts as one contiguous piece, ignoring the case of A to Z, prepared once
// for many searches (a query looks for its words in every record). Holds its own copy of the
// word.
class WDB_FoldedWord {
 public:
  WDB_FoldedWord(const char* word, size_t length);
  // Where the word first occurs in `text`: the offset of its first byte, 0 for an empty word
  // (which occurs in every text), or kWDB_NotFound. Reads only the `length` bytes of the text.
  size_t FindIn(const char* text, size_t length) const;

 private:
  // One byte of the word as the search tests it, eight text bytes at a time: a letter in
  // either case (`fold` sets the bit 0x20 that tells them apart), any other byte as it is.
  struct ByteTest {
    uint64_t fold = 0;
    uint64_t target = 0;
  };
  static ByteTest TestFor(char c);
  std::string lowered_;  // the word, A to Z lowered
  ByteTest first_, last_;
};
// Sum of the folded bytes of the text, each taken as a signed 8-bit value (the string key of an
// index); the empty text gives 0.
int32_t WDB_FoldedSum(const char* text, size_t length);
// A 32-bit hash of the folded text: texts equal ignoring case have equal hashes.
uint32_t WDB_FoldedHash(const char* text, size_t length);
