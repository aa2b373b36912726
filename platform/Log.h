// The shared log function of the stream library: one line of text at a time, from any thread.
// Lines go to the file named by WEXBRIDGE_LOG, else to a log file under $XDG_STATE_HOME (or
// ~/.local/state) in the application's folder. Log has finished with the text when it returns
// and never calls back into the system. Lines are collected in memory and written in blocks, in
// the order they were logged and never split: at the latest about 100 ms after a line was
// logged, when the block is full, at LogFlush, at normal process exit and, from a signal
// handler the application installs, at LogFlushFromSignal. A file grown past kLogRotateBytes
// moves to "<name>.1" (one generation) before the next block is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The size past which the log file is moved aside to "<name>.1".
inline constexpr int64_t kLogRotateBytes = 16 * 1024 * 1024;

// Appends `text` and a newline (unless it ends with one) to the lines waiting for the log file.
// Texts pass as they are. When the log file cannot be opened the line is dropped; a block that
// cannot be written is dropped too. In a process made by fork() from one that had logged, each
// line is written when Log returns (such a child starts no thread and may end with _exit).
void Log(const char* text);

// Writes every line logged so far; they are in the file (or dropped, when it cannot be written)
// when it returns. For the application's own shutdown; Log calls from other threads wait.
void LogFlush();

// Writes the lines logged so far, for a signal handler that ends the process next: it only uses
// async-signal-safe calls and never waits for ever. The lines of a Log call that the signal
// interrupted on this thread are written when that call had finished appending them; when
// another thread keeps the log for over a second, nothing is written (rather than twice). The log
// stays held afterwards: a Log call of another thread waits until the process ends, so no line
// logged after the flush is lost unseen while the process runs on to its end.
void LogFlushFromSignal();

// Test seam: while capturing, every line is also kept in memory.
void LogCaptureStart();
// The lines logged since LogCaptureStart, in order; capture goes on.
std::vector<std::string> LogCaptured();
void LogCaptureStop();

// Test seam: the lines logged so far are written to the file in use; from the next line on,
// lines go to the host file `hostPath`; null or empty: to the file the environment names, read
// again then.
void LogUseFile(const char* hostPath);

// Test seam: how long a line may wait in memory before it is written (100 ms unless set).
void LogSetFlushDelay(int milliseconds);

// The application's own view of the log: `listener` is called with every line, under the log's
// lock and on the logging thread, so it must be quick and must not log or call the system.
// Null stops it.
using LogListener = void (*)(const char* text, void* context);
void SetLogListener(LogListener listener, void* context);
