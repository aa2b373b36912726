// What an application needs beside the facade to point it at a library and to name files: the
// folder whose library MVRENG_CMervale::Initialize opens (or creates), kept in the settings store,
// and the library paths (C:\Music\ style) the facade takes and hands out, from and to the host's
// own paths. The settings store is the one the environment names (WEXBRIDGE_REGISTRY, else the
// user's configuration folder). Thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Export.h"

namespace mervale {

// The library path of the absolute host path `hostPath` into `out` (of `size` bytes): the drive
// whose folder holds it (Z: is "/" unless WEXBRIDGE_DRIVES maps others). False, `out` empty, when
// it does not fit or a name holds a backslash, which a library path cannot hold.
MERVALE_API bool LibraryPath(const std::string& hostPath, char* out, size_t size);
// The library path of the host folder `hostFolder`, ending in a backslash, as the folder imports
// take it; empty when it has none (LibraryPath) or it would not fit in 259 characters.
MERVALE_API std::string LibraryFolder(const std::string& hostFolder);
// The host path of a library path (a song's FilePath): the names that do not exist as written
// take the existing ones that match without regard to case. Empty when its drive is not mapped.
MERVALE_API std::string HostPath(const char* libraryPath);

// Names the host folder `hostFolder` as the one whose library Initialize opens, creating
// "Wexbridge.wdb" there when there is none: stores its library path as "LibraryPath" in the
// settings store (writing nothing when the store holds it already). True when the store names
// it; false when the folder has no library path or the store cannot be written (nothing changed).
MERVALE_API bool UseLibraryFolder(const std::string& hostFolder);

}  // namespace mervale
