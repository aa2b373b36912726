// Text from tags and file names made safe to print: a control character never reaches the
// terminal raw (an escape sequence in a title would set the terminal's title or clear its screen,
// a newline would split a table row). Each is shown as a C-style escape, as git shows such names:
// \a \b \t \n \v \f \r and \e for the common ones, \xHH for the other bytes below 0x20 and for
// 0x7F, and \u0080 to \u009F for the C1 controls written in UTF-8 (a byte 0x80 to 0x9F that is no
// part of a UTF-8 character, which an 8-bit terminal takes for one, as \xHH). Everything else,
// a backslash included, is left as it is. The JSON output keeps the exact text. Pure functions.
#pragma once

#include <string>

// `text` with its control characters shown as escapes.
std::string TerminalText(const std::string& text);
// The same of a text no longer needed: most texts need no escape and are handed back as they are.
std::string TerminalText(std::string&& text);
