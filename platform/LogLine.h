// Formatted log lines: a printf-style line formatted into a bounded buffer, for the shared Log
// function and for the engine's own rewrite log. A text longer than its buffer is cut to fit
// (the buffer is never overrun). Safe from any thread; the buffers live on the caller's stack.
#pragma once

#include <cstdarg>
#include <cstddef>

// Buffer sizes of formatted log lines, the terminating NUL included: the ordinary one, the long
// one (the import's lines, AddSong's "Adding" lines) and the largest (the song matching's).
inline constexpr size_t kLogBufferBytes = 1024;
inline constexpr size_t kLongLogBufferBytes = 2048;
inline constexpr size_t kMatchLogBufferBytes = 3072;

// Formats `format` with `arguments` into `buffer` of `size` bytes (at least 1). On success the
// buffer holds the text, cut at size - 1 bytes when it does not fit, NUL-terminated, and the
// answer is the number of bytes kept. When the format cannot be applied (an encoding error) the
// buffer holds the empty text and the answer is -1.
int FormatLine(char* buffer, size_t size, const char* format, va_list arguments);

// Formats `format` into a buffer of `bufferSize` bytes (held to 1 to kMatchLogBufferBytes), as
// FormatLine does, and hands the line to Log.
void LogLine(size_t bufferSize, const char* format, ...) __attribute__((format(printf, 2, 3)));
