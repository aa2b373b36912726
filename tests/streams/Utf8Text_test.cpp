// Tests of the bounded UTF-8 copies.

#include "streams/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8TextTest, CutNeverSplitsACharacter) {
  struct Case {
    std::string source;
    size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},          // two-byte character across the limit
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},  // fits exactly
      {"a\xE2\x82\xAC"
       "b",
       3, "a"},  // three-byte character
      {"\xF0\x9F\x8E\xB5x", 4, "\xF0\x9F\x8E\xB5"},
      {"\xF0\x9F\x8E\xB5x", 3, ""},
      {"ab\xB0\xB0\xB0\xB0\xB0", 5, "ab\xB0\xB0\xB0"},  // no UTF-8: cut where it is
  };
  for (const Case& c : cases) {
    char out[16];
    const size_t copied = CopyUtf8Cut(out, c.source.c_str(), c.limit);
    EXPECT_EQ(std::string(out), c.expected) << c.source << " at " << c.limit;
    EXPECT_EQ(copied, c.expected.size());
  }
}

}  // namespace
