// Tests of folding for matching: case and accents go, letters of other scripts stay, and bytes
// that are not UTF-8 are kept.

#include "platform/TextFolding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextFoldingTest, CaseAndAccentsFoldAwayOtherLettersStay) {
  const struct {
    const char* text;
    const char* folded;
  } kCases[] = {
      {"ABC def 123", "abc def 123"},     // plain ASCII
      {"Bj\xC3\xB6rk", "bjork"},          // ö, composed
      {"BJ\xC3\x96RK", "bjork"},          // Ö
      {"Sigur R\xC3\xB3s", "sigur ros"},  // ó
      {"Stra\xC3\x9F"
       "e",
       "strasse"},                      // ß folds to ss
      {"Cafe\xCC\x81", "cafe"},         // e + combining acute
      {"\xC4\xB0stanbul", "istanbul"},  // dotted capital I
      // The other marks of the combining block, to its last one.
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},  // Å: ring above, U+030A
      {"Erd\xC5\x91s", "erdos"},               // ő: double acute, U+030B
      {"Dvo\xC5\x99\xC3\xA1k", "dvorak"},      // ř: caron, U+030C
      {"Ph\xC6\xA1", "pho"},                   // ơ: horn, U+031B
      {"Vi\xE1\xBB\x87t", "viet"},             // ệ: dot below, U+0323, and circumflex
      {"Gar\xC3\xA7on", "garcon"},             // ç: cedilla, U+0327
      {"W\xC4\x85s", "was"},                   // ą: ogonek, U+0328
      {"a\xCD\xAF", "a"},                      // U+036F, the block's last mark
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
       "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB1\xCE\xB4\xCE\xB1"},  // Ελλάδα
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83"},                              // ΣΟΦΟΣ
      {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"},  // Ёлка
      {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},                  // 東京 as it is
      {"\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD"},  // 한국 recomposed
      {"\xE3\x81\x8C", "\xE3\x81\x8C"},                          // が keeps its voicing mark
      {"\xFF"
       "ABC \xC3",
       "\xFF"
       "abc \xC3"},  // not UTF-8: A to Z only
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string folded = "left over";
    platform::FoldForMatching(c.text, std::strlen(c.text), &folded);
    EXPECT_EQ(folded, c.folded);
  }
  EXPECT_TRUE(platform::IsAscii("plain text", 10));
  EXPECT_FALSE(platform::IsAscii("Bj\xC3\xB6rk", 6));
}

}  // namespace
