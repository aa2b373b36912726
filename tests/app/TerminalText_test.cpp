// Control characters shown as escapes: every kind of byte, as a table.

#include "app/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalTextTest, ControlCharactersAreShownAsEscapesAndTheRestAsItIs) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"Quiet Harbour", "Quiet Harbour"},
      {"Bj\xC3\xB6rk \xE2\x80\x94 \xF0\x9F\x8E\xB5", "Bj\xC3\xB6rk \xE2\x80\x94 \xF0\x9F\x8E\xB5"},
      {"AC\\DC", "AC\\DC"},                  // a backslash stays
      {"\x1b]0;owned\a", "\\e]0;owned\\a"},  // sets the terminal's title
      {"\x1b[2J", "\\e[2J"},                 // clears the screen
      {"two\nlines\r", "two\\nlines\\r"},    // would split a row
      {"tab\there", "tab\\there"},
      {"\b\v\f", "\\b\\v\\f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {"\xC2\x9B"
       "31m",
       "\\u009B31m"},           // the C1 CSI written in UTF-8
      {"\xC2\x85", "\\u0085"},  // the C1 NEL
      {"\xC2\xA0"
       "no break",
       "\xC2\xA0no break"},  // U+00A0 is no control
      {"\x9B"
       "31m",
       "\\x9B31m"},            // a lone C1 byte, CSI to an 8-bit terminal
      {"caf\xE9", "caf\xE9"},  // Latin-1 text that is no UTF-8 stays
      {"\xC3", "\xC3"},        // a cut character stays
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
}

}  // namespace
