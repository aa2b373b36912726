// WDB_RewriteLog: the lines of one rewrite appended to "wdb.log" in blocks; the log moves to
// "wdb.log.1" once it has outgrown its limit.

#include "engine/WDB_RewriteLog.h"

#include <cstdarg>

#include "engine/WDB_Rewrite.h"
#include "platform/FileSystem.h"
#include "platform/LogLine.h"

RewriteLog::RewriteLog() {
  platform::FileStatus status;
  // The size is checked only here, so one rewrite may take the log past the limit; if the move
  // fails, lines are appended to the oversized file.
  if (platform::GetFileStatus(kRewriteLogName, &status) && status.size > kRewriteLogLimit) {
    (void)platform::RenameFile(kRewriteLogName, kRewriteLogOldName);
  }
  file_ = platform::OpenFile(kRewriteLogName, "a");
  if (file_ != nullptr) block_.reserve(kBlockBytes);
}

RewriteLog::~RewriteLog() {
  WriteBlock();
  if (file_ != nullptr) (void)platform::CloseFile(file_);
}

void RewriteLog::Line(const char* format, ...) {
  if (file_ == nullptr) return;
  char text[kLogBufferBytes];
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatLine(text, sizeof(text), format, arguments);
  va_end(arguments);
  if (length < 0) return;
  const size_t bytes = static_cast<size_t>(length);
  // Tested before appending so that no line is split: with 65,000 bytes waiting, a 600-byte line
  // would make 65,600, over 65,536, so the 65,000 go out first.
  if (block_.size() + bytes > kBlockBytes) WriteBlock();
  const Clock::time_point now = Clock::now();
  // Must follow the write above, which can empty the block and so restart the delay with this
  // line.
  if (block_.empty()) oldest_ = now;
  block_.append(text, bytes);
  // No timer runs, so waiting lines stay in memory until another line comes or the destructor
  // runs.
  if (now - oldest_ >= kDelay) WriteBlock();
}

void RewriteLog::WriteBlock() {
  if (file_ == nullptr || block_.empty()) return;
  if (!platform::WriteBytes(file_, block_.data(), block_.size()) || !platform::FlushFile(file_)) {
    (void)platform::CloseFile(file_);
    // Null turns later calls of Line and the destructor's write and close into no-ops, so the file
    // is not closed twice.
    file_ = nullptr;
  }
  block_.clear();
}
