// WDB_Rewrite: the safe rewrite of a whole database file behind WDB_CDatabase::Write, and the
// names of the engine's own log. Internal to the engine. Runs on the caller's thread; callers
// hold the library lock, since the rewrite closes and reopens the file all tables share.
#pragma once

#include <cstdint>

class WDB_CDatabase;

// The engine's log of every rewrite, in the process's current folder, deleted by every Open.
inline constexpr char kRewriteLogName[] = "wdb.log";
// Where a log that outgrew kRewriteLogLimit goes at the start of a rewrite (one generation).
inline constexpr char kRewriteLogOldName[] = "wdb.log.1";
inline constexpr int64_t kRewriteLogLimit = 16 * 1024 * 1024;

// Writes `database` (open, file or not) completely into "new.wdb" in the target directory (that
// of `targetPath`, or of the database's path when null), makes it durable and puts it in place
// of the old file in one rename; the database then uses the new file and every table's layout,
// deleted list and indexes follow it. True when the new file is complete and in place. False
// when a step failed: before the new file was in place, "new.wdb" is removed, the old file and
// every table are as they were (the old file is reopened); once it was in place (only a folder
// sync can then fail), the database uses the new file all the same.
[[nodiscard]] bool WDB_RewriteDatabase(WDB_CDatabase& database, const char* targetPath);
