// WDB_RewriteLog: the engine's own log of one rewrite, "wdb.log" in the process's current folder.
// Internal to the engine; used on the rewriting thread only, under the library lock.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// The engine log of one rewrite: opened for appending (after moving an oversized log aside).
// Lines are collected whole and written in blocks, in order: when the block is full, when a line
// comes more than kDelay after the oldest unwritten one, and when the log is destroyed (the
// rewrite ends). A log that cannot be written is given up silently: it reports on the rewrite
// and is no part of its result.
class RewriteLog {
 public:
  RewriteLog();
  RewriteLog(const RewriteLog&) = delete;
  RewriteLog& operator=(const RewriteLog&) = delete;
  ~RewriteLog();

  // Formats one line (at most 1023 bytes) and adds it to the block.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kBlockBytes = 64 * 1024;
  static constexpr Clock::duration kDelay = std::chrono::milliseconds(100);

  // Writes and flushes the block; the log is given up when that fails.
  void WriteBlock();

  FILE* file_ = nullptr;
  std::string block_;         // whole lines not yet written
  Clock::time_point oldest_;  // when the first line of block_ came
};
