// Tests of ASCII case folding: only A to Z and a to z change, the bytes around them in the
// character table ('@', '[', '`', '{') and every byte of 0x80 and above (UTF-8) stay, and the
// comparisons end at a text's end instead of reading past it.

#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AsciiCaseTest, OnlyTheTwentySixLettersChangeCase) {
  for (int byte = 0; byte < 256; byte++) {
    const char c = static_cast<char>(byte);
    const bool upper = byte >= 'A' && byte <= 'Z';
    const bool lower = byte >= 'a' && byte <= 'z';
    EXPECT_EQ(platform::AsciiLower(c), upper ? static_cast<char>(byte + 32) : c) << byte;
    EXPECT_EQ(platform::AsciiUpper(c), lower ? static_cast<char>(byte - 32) : c) << byte;
  }
  EXPECT_EQ(platform::AsciiLowered("Sigur R\xC3\x93s @[`{ MP3"), "sigur r\xC3\x93s @[`{ mp3");
}

TEST(AsciiCaseTest, ComparisonsIgnoreOnlyTheCaseOfLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"KERNEL32.DLL", "kernel32.dll", true},
      {"Localhost", "localHOST", true},
      {"", "", true},
      {"abc", "abcd", false},  // a prefix is not equal
      {"abcd", "abc", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC3\x93", "\xC3\xB3", false},  // Ó and ó: not ASCII, not folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::AsciiEqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(platform::AsciiEqualNoCase(std::string(c.a), std::string(c.b)), c.equal) << c.a;
  }
}

TEST(AsciiCaseTest, PrefixComparisonStopsAtTheFirstDifference) {
  EXPECT_TRUE(platform::AsciiEqualNoCase("C:\\Music\\Song.mp3", "c:\\MUSIC\\", 9));
  EXPECT_FALSE(platform::AsciiEqualNoCase("C:\\Musi", "c:\\MUSIC\\", 9));
  // A text that ends within the length: its NUL differs, and nothing after it is read (under
  // AddressSanitizer a read past this two-byte array would be reported).
  const char shortText[2] = {'a', '\0'};
  EXPECT_FALSE(platform::AsciiEqualNoCase(shortText, "ABCDEFGH", 8));
}

}  // namespace
