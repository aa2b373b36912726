// Formatted log lines of the import: printf-style formatting into a local buffer, then the
// shared Log function. Safe from any thread, as Log is.
#pragma once

// Formats `format` with its arguments (cut at 2047 bytes) and logs the line.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
