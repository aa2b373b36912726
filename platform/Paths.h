// Library paths are Windows-style (a drive letter, a colon, backslashes: C:\Lib\Wexbridge.wdb).
// Each drive letter maps to a host folder: Z: is "/" unless changed; WEXBRIDGE_DRIVES
// ("C=/srv/music;D=/media/usb") adds or replaces mappings. A path component that does not exist
// with its exact name is looked up without regard to case; the folders on the way are remembered
// (a bounded number) and checked, so files of one folder cost about one lstat each. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The host path of a library path. Paths without a drive letter are taken relative to the
// process's current folder (backslashes become slashes); one that begins with a slash or
// backslash is a host path from "/". "." and ".." are folded; ".." never leaves a drive's
// folder. Names that do not exist take the existing name that matches without regard to case
// (the least in byte order when several do); names that match nothing stay as given. Empty
// when the drive is not mapped. The first path in a folder costs one lstat per name, and a
// folder listing per name that does not exist as given; the next path in the same folder of a
// drive or of "/" costs one lstat of itself, plus one stat per folder above whose listing chose
// a name, as long as those folders stay as they were: a folder removed, renamed or changed
// where a name was chosen is walked afresh, and the answer is always the one the walk would
// give.
std::string HostPath(const char* libraryPath);
// As HostPath, for showing a path in a listing: the folder is resolved and remembered as
// HostPath does (checked once per folder), from the deepest folder above it that is remembered
// with all its names found (those are not looked up again; listings they rest on are checked)
// while the names below it are found as given. In a folder whose names are all found as given
// the last name is not looked up: it stands as given. A path in a remembered folder costs no
// system call then; the first path of a folder below a remembered one, one lstat per folder
// name below it.
std::string ShownHostPath(const char* libraryPath);

// The most folders HostPath remembers; past it, the least recently used is forgotten.
constexpr size_t kRememberedFolderLimit = 1024;

// Writes the library path of an absolute host path into `out` (of `size` bytes): the drive
// whose folder is the longest prefix of it, whole names compared (a relative host path is taken
// from the current folder). False (out empty) when it does not fit, when no drive's folder
// holds it (only when Z: is no longer "/"), or when a name holds a backslash and so cannot be
// written as a library path.
bool LibraryPath(const std::string& hostPath, char* out, size_t size);

// Test seam: maps `drive` (a letter) to the absolute `hostFolder`; an empty folder removes the
// mapping.
void MapDrive(char drive, const std::string& hostFolder);
// Forgets every mapping made by MapDrive and every remembered folder, and reads
// WEXBRIDGE_DRIVES again.
void ResetDrives();

// Test seam: what HostPath's remembered folders did since the start of the process.
struct PathCacheCounts {
  size_t remembered;  // folders remembered now
  uint64_t reused;    // paths answered in a remembered folder that still held
  uint64_t walked;    // folders walked name by name
};
PathCacheCounts CurrentPathCacheCounts();

}  // namespace platform
