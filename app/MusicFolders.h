// The music folders a library imports from: the folder trees an import walked, recorded in the
// library's "Sources" table (type kSourceMusicFolder, the library path with its closing
// backslash), so that an update of the whole library walks them for new files and can tell a
// drive that is not mounted from songs that are gone. Called on the thread that holds the
// engine.
#pragma once

#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

// The recorded music folders, library paths with their closing backslash, in the order
// recorded; empty when none is recorded or the table cannot be read.
std::vector<std::string> RecordedMusicFolders(MVRENG_CMervale& engine);

// Records the library folder `folder` (with its closing backslash) unless it or a folder above it
// is recorded already. True when it is recorded now or was; false when it could not be stored
// (logged by the engine).
bool RecordMusicFolder(MVRENG_CMervale& engine, const std::string& folder);

// Whether the library path `path` lies in the folder `folder` (a library path with its closing
// backslash), letters A to Z compared without regard to case, as the library finds paths.
bool InFolder(const std::string& path, const std::string& folder);
