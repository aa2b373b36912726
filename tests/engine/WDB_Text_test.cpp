// Tests of the folded comparisons of stored texts: the word search against a plain reference on
// texts of every length around its eight-byte steps, with letters in both cases, bytes that fold
// to nothing, bytes beyond ASCII and zeros inside the text.

#include "engine/WDB_Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/AsciiCase.h"

namespace {

// The first place of `word` in `text`, comparing byte by byte with A to Z folded.
size_t PlainFind(const std::string& text, const std::string& word) {
  if (word.size() > text.size()) return kWDB_NotFound;
  for (size_t at = 0; at + word.size() <= text.size(); at++) {
    if (platform::AsciiEqualNoCase(text.data() + at, word.data(), word.size())) return at;
  }
  return kWDB_NotFound;
}

TEST(FindFolded, FindsTheFirstPlaceAsAPlainSearchDoes) {
  // Bytes that are easily confused when folded by bit: letters in both cases, '@' and '`' (0x40
  // and 0x60, A and a less one), '[' and '{', digits, a space, zero, and bytes beyond ASCII.
  const char alphabet[] = {'a', 'A', 'b', 'B',  'z',    'Z',    '@',    '`',   '[',
                           '{', '1', ' ', '\0', '\xC3', '\xA9', '\xE1', '\xC1'};
  std::mt19937 random(11);
  auto pick = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; i++) s += alphabet[random() % sizeof(alphabet)];
    return s;
  };
  for (int round = 0; round < 20000; round++) {
    const std::string text = pick(random() % 40);
    std::string word = pick(1 + random() % 4);
    if (!text.empty() && random() % 2 == 0) {  // often a piece of the text, its case changed
      const size_t at = random() % text.size();
      word = text.substr(at, 1 + random() % 5);
      for (char& c : word) c = random() % 2 ? platform::AsciiUpper(c) : platform::AsciiLower(c);
    }
    SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(word));
    // The text alone in its buffer, so that a read past it is caught by the sanitizers.
    const std::unique_ptr<char[]> stored(new char[text.size() + 1]);
    std::memcpy(stored.get(), text.data(), text.size());
    const size_t found = WDB_FoldedWord(word.data(), word.size()).FindIn(stored.get(), text.size());
    EXPECT_EQ(found, PlainFind(text, word));
  }
}

TEST(FindFolded, AnEmptyWordIsFoundAtTheStartAndALongerOneNowhere) {
  const auto find = [](const char* text, size_t length, const char* word) {
    return WDB_FoldedWord(word, std::strlen(word)).FindIn(text, length);
  };
  EXPECT_EQ(find("abc", 3, ""), 0u);
  EXPECT_EQ(find("", 0, ""), 0u);
  EXPECT_EQ(find("abc", 3, "abcd"), kWDB_NotFound);
  EXPECT_EQ(find("abcabc", 5, "abc"), 0u);
  EXPECT_EQ(find("xxxxxxxxxxABC", 13, "abc"), 10u);
  EXPECT_EQ(find("xxxxxxxxxxABC", 12, "abc"), kWDB_NotFound);  // cut short
}

}  // namespace
