// Formatted log lines: bounded formatting shared by every layer's log lines.

#include "platform/LogLine.h"

#include <algorithm>
#include <cstdio>

#include "platform/Log.h"

int FormatLine(char* buffer, size_t size, const char* format, va_list arguments) {
  const int length = std::vsnprintf(buffer, size, format, arguments);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  return static_cast<size_t>(length) < size ? length : static_cast<int>(size - 1);
}

void LogLine(size_t bufferSize, const char* format, ...) {
  char buffer[kMatchLogBufferBytes];
  const size_t size = std::clamp<size_t>(bufferSize, 1, sizeof(buffer));
  va_list arguments;
  va_start(arguments, format);
  (void)FormatLine(buffer, size, format, arguments);  // a line cut to fit is logged as it is
  va_end(arguments);
  Log(buffer);
}
