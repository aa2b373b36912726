// The shared log function of the stream library: one line of text at a time, from any thread.
// Lines go to the file named by WEXBRIDGE_LOG, else to a log file under $XDG_STATE_HOME (or
// ~/.local/state) in the application's folder. Log has finished with the text when it returns
// and never calls back into the system.
#pragma once

#include <string>
#include <vector>

// Appends `text` and a newline (unless it ends with one) to the log file and flushes it. Texts
// pass as they are. When the log file cannot be opened or written the line is dropped.
void Log(const char* text);

// Test seam: while capturing, every line is also kept in memory.
void LogCaptureStart();
// The lines logged since LogCaptureStart, in order; capture goes on.
std::vector<std::string> LogCaptured();
void LogCaptureStop();

// Test seam: from the next line on, lines go to the host file `hostPath`; null or empty: to the
// file the environment names, read again then.
void LogUseFile(const char* hostPath);

// The application's own view of the log: `listener` is called with every line, under the log's
// lock and on the logging thread, so it must be quick and must not log or call the system.
// Null stops it.
using LogListener = void (*)(const char* text, void* context);
void SetLogListener(LogListener listener, void* context);
