// Formatted log lines of the library facade: a line with placeholders is formatted into a bounded
// local buffer and handed to the shared Log function. A line longer than its buffer is shortened
// to fit (the buffer is never overrun). Safe from any thread; the buffer lives on the stack.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/Log.h"

// Buffer sizes of the facade's formatted lines: the ordinary one, the one of the long "Adding"
// lines of AddSong, and the one of the song matching.
inline constexpr size_t kLogLine = 1024;
inline constexpr size_t kLogLineLong = 2048;
inline constexpr size_t kLogLineMatch = 3072;

// Formats `format` into a buffer of `bufferSize` bytes (at most kLogLineMatch) and logs it. A
// text that does not fit is cut at bufferSize - 1 bytes; the line is always NUL-terminated.
__attribute__((format(printf, 2, 3))) inline void LogLine(size_t bufferSize, const char* format,
                                                          ...) {
  char buffer[kLogLineMatch];
  size_t size = bufferSize < sizeof(buffer) ? bufferSize : sizeof(buffer);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  Log(buffer);
}
