// WDB_RewriteLog: the engine's own log of one rewrite, "wdb.log" in the process's current folder.
// Internal to the engine; used on the rewriting thread only, under the library lock.
#pragma once

#include <cstdio>

// The engine log of one rewrite: opened for appending (after moving an oversized log aside),
// every line written whole and flushed. A log that cannot be written is given up silently:
// it reports on the rewrite and is no part of its result.
class RewriteLog {
 public:
  RewriteLog();
  RewriteLog(const RewriteLog&) = delete;
  RewriteLog& operator=(const RewriteLog&) = delete;
  ~RewriteLog();

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  FILE* file_ = nullptr;
};
