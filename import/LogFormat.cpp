// Formatted log lines of the import.

#include "import/LogFormat.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Log.h"

void LogFormat(const char* format, ...) {
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  Log(line);
}
