// Bounded copies of UTF-8 texts that never split a character. Pure functions, any thread.
#pragma once

#include <cstddef>

// Copies at most `maxBytes` bytes of the NUL-terminated `source` into `out` and terminates it
// (`out` holds at least maxBytes + 1 bytes). When the text is longer, the cut moves back to the
// start of the character it would split. Answers the number of bytes copied.
size_t CopyUtf8Cut(char* out, const char* source, size_t maxBytes);

// As CopyUtf8Cut, for a source of `length` bytes that need not be terminated.
size_t CopyUtf8CutN(char* out, const char* source, size_t length, size_t maxBytes);
