// Library paths are Windows-style (a drive letter, a colon, backslashes: C:\Lib\Wexbridge.wdb).
// Each drive letter maps to a host folder: Z: is "/" unless changed; WEXBRIDGE_DRIVES
// ("C=/srv/music;D=/media/usb") adds or replaces mappings. A path component that does not exist
// with its exact name is looked up without regard to case; the folders on the way are remembered
// (a bounded number) and checked, so files of one folder cost about one lstat each.
// A stand-in drive is a letter that stands for a music folder, so that a path below it too long
// for a library path (259 characters) has a shorter form; it is remembered per user where mapped
// drives are kept, the registry's HKEY_CURRENT_USER\Network\<letter> (value "RemotePath", the
// host folder), and read from there, again whenever the store changed. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
// from the current folder); when that does not fit, the stand-in drive whose folder is the
// longest prefix of it. So a path has one library form as long as the drives stay as they are:
// a stand-in drive made later changes no form that fitted. False (out empty) when no form fits,
// when no drive's folder holds it (only when Z: is no longer "/"), or when a name holds a
// backslash and so cannot be written as a library path.
bool LibraryPath(const std::string& hostPath, char* out, size_t size);

// Makes sure a stand-in drive stands for the absolute host folder `hostFolder` or a folder
// above it: true when one does, or when one was made now (the highest letter from Y: down that
// no drive and no stand-in drive takes) and remembered. False with `error` saying why when no
// letter is free, `hostFolder` is no absolute path of a folder there now, or it could not be
// remembered (nothing is made then; the registry's write
// failure is noted as every write failure is). Never makes one for a folder inside a stand-in
// drive's folder, since the longer prefix would change the forms of paths stored already. A
// folder refused once is refused again with the same reason, without a new try or log line,
// until ResetDrives.
bool MakeStandInDrive(const std::string& hostFolder, std::string* error);
// The first refusal of MakeStandInDrive not yet taken, once: true with its reason; false when
// there is none.
bool TakeStandInRefusal(std::string* error);
// The stand-in drives, letter and host folder ("Y:" and "/srv/music"), in letter order.
std::vector<std::pair<std::string, std::string>> StandInDrives();

// Test seam: maps `drive` (a letter) to the absolute `hostFolder`; an empty folder removes the
// mapping.
void MapDrive(char drive, const std::string& hostFolder);
// Forgets every mapping made by MapDrive, the stand-in drives read and refused, and every
// remembered folder, and reads WEXBRIDGE_DRIVES again (the stand-in drives at their next use).
void ResetDrives();

// Test seam: what HostPath's remembered folders did since the start of the process.
struct PathCacheCounts {
  size_t remembered;  // folders remembered now
  uint64_t reused;    // paths answered in a remembered folder that still held
  uint64_t walked;    // folders walked name by name
};
PathCacheCounts CurrentPathCacheCounts();

}  // namespace platform
