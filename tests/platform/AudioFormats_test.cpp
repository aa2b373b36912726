// Tests of the table of audio formats: the import-flag bits and minimum-length fields of the rows
// never overlap (so the first three formats' flags keep their meaning), and the look-ups give the
// codes single imports and minimum lengths have always had.

#include "platform/AudioFormats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::AudioFormat;

TEST(AudioFormatsTest, RowsUseDistinctCodesNamesAndFlagBits) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  unsigned used = 0;
  for (const AudioFormat& format : platform::AudioFormats()) {
    EXPECT_NE(format.code, 0) << format.name;
    EXPECT_NE(format.code, 8) << format.name;  // a code that means no format
    EXPECT_TRUE(codes.insert(format.code).second) << format.name;
    EXPECT_TRUE(names.insert(format.name).second) << format.name;
    const unsigned select = static_cast<unsigned>(format.importBit);
    const unsigned minimum = ((1u << format.minimumWidth) - 1) << format.minimumShift;
    EXPECT_EQ(__builtin_popcount(select), 1) << format.name;
    EXPECT_EQ(select & 0x80000000u, 0u) << format.name;  // the flags stay positive
    if (format.minimumWidth == 0) {
      // The rarer formats share bit 3, which selects them all, and have no minimum length.
      EXPECT_EQ(select, 8u) << format.name;
      EXPECT_EQ(platform::MinimumLengthBits(format, 1), -1) << format.name;
      EXPECT_EQ(platform::MinimumLengthMs(-1, format.code), 0) << format.name;
      continue;
    }
    EXPECT_EQ(used & (select | minimum), 0u) << format.name;
    EXPECT_EQ((select | minimum) & 8u, 0u) << format.name;
    used |= select | minimum;
    EXPECT_NE(format.extensions[0].text, nullptr) << format.name;
  }
}

TEST(AudioFormatsTest, FirstThreeFormatsKeepTheirCodesBitsAndFields) {
  struct Row {
    int32_t code;
    int importBit;
    int minimumShift;
    const char* name;
  };
  const Row rows[] = {{1, 1, 4, "mp3"}, {2, 2, 8, "wav"}, {4, 4, 12, "wma"}};
  for (const Row& row : rows) {
    const AudioFormat* format = platform::AudioFormatByCode(row.code);
    ASSERT_NE(format, nullptr) << row.name;
    EXPECT_EQ(format->importBit, row.importBit) << row.name;
    EXPECT_EQ(format->minimumShift, row.minimumShift) << row.name;
    EXPECT_EQ(format->minimumWidth, 4) << row.name;
    // Compares addresses: both look-ups must return the same row of the table, not an equal copy.
    EXPECT_EQ(platform::AudioFormatByName(row.name), format) << row.name;
  }
  EXPECT_EQ(platform::AudioFormatByCode(0), nullptr);
  EXPECT_EQ(platform::AudioFormatByCode(8), nullptr);
  EXPECT_EQ(platform::AudioFormatByName("MP3"), platform::AudioFormatByCode(1));
  EXPECT_EQ(platform::AudioFormatByName("mp"), nullptr);
}

TEST(AudioFormatsTest, SingleImportCodeFromTheExtension) {
  struct Case {
    const char* path;
    int32_t code;  // 0: no format named
  };
  // Only the text after the last dot of the file name counts: "a.mp3.txt" names no format, the dot
  // in the folder "x.y" is ignored, and ".mp3" counts even with nothing before it.
  const Case cases[] = {
      {"C:\\a.mp3", 1}, {"C:\\a.MP3", 1}, {"C:\\a.wav", 2},  {"C:\\a.WmA", 4},
      {"C:\\a.mp1", 0}, {"C:\\a.mp2", 0}, {"C:\\a", 0},      {"C:\\a.mp3.txt", 0},
      {"C:\\a.", 0},    {"C:\\.mp3", 1},  {"C:\\x.y\\a", 0},
  };
  for (const Case& c : cases) {
    const AudioFormat* format = platform::AudioFormatNamedByExtension(c.path);
    // A null result maps to 0, which cannot be mistaken for a row because no row uses code 0.
    EXPECT_EQ(format == nullptr ? 0 : format->code, c.code) << c.path;
  }
}

TEST(AudioFormatsTest, MinimumLengthFromTheFlags) {
  struct Case {
    int importFlags;
    int32_t code;
    int32_t minimumMs;
  };
  // The format's four-bit field picks the minimum. For mp3, 0x0021 holds 2 in bits 4 to 7 and
  // gives 30000, while 0x00F1 holds 15 and gives 15. The select bit plays no part: 0x0500 leaves
  // wav's bit 2 clear and still gives 5. With -1 the mp3 field is 15 again, and codes 8 and 0 give
  // 0 whatever the fields hold.
  const Case cases[] = {
      {0x0021, 1, 30000}, {0x0011, 1, 15000}, {0x0031, 1, 60000}, {0x00F1, 1, 15}, {0x0500, 2, 5},
      {0x0500, 1, 0},     {0x3000, 4, 60000}, {0x7FF0, 8, 0},     {0x7FF0, 0, 0},  {-1, 1, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MinimumLengthMs(c.importFlags, c.code), c.minimumMs)
        << std::hex << c.importFlags << " " << c.code;
  }
  // The opposite direction: field value 2 moved up by wav's shift, 2 << 8 = 0x200.
  const AudioFormat& wav = *platform::AudioFormatByCode(2);
  EXPECT_EQ(platform::MinimumLengthBits(wav, 2), 0x200);
}

}  // namespace
