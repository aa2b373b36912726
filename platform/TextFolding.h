// Text folded for matching without regard to case or accents: "Björk", "BJÖRK" and "bjork" fold
// alike, as do "Sigur Rós" and "sigur ros", "Straße" and "strasse". Through the host's Unicode
// tables; plain ASCII takes a fast path. Thread-safe (no state).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// True when every byte of the text is below 0x80 (a scan at memory speed).
bool IsAscii(const char* text, size_t length);

// The text with its diacritical marks removed (from its canonical decomposition, recomposed
// afterwards, so letters of other scripts such as Hangul or kana with their voicing marks stay as
// they are) and Unicode case folding applied. ASCII text has only A to Z lowered; a text that is
// not valid UTF-8 is folded as ASCII, its other bytes as they are.
void FoldForMatching(const char* text, size_t length, std::string* folded);

}  // namespace platform
