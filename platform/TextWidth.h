// How much room text takes on a terminal: each character of UTF-8 text counted in terminal cells
// (two for East Asian wide and full-width characters, none for combining marks), through the
// host's Unicode tables. Thread-safe (no state).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The terminal cells of the character starting at `text[at]`, with the length of its UTF-8
// sequence in *length (at least 1). A byte that starts no valid sequence counts as one cell of
// one byte, so every text has a width and a cut never splits a character.
int CharacterCells(std::string_view text, size_t at, size_t* length);

// The terminal cells of the whole of `text`.
size_t TextCells(std::string_view text);

}  // namespace platform
