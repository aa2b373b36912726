// Demo songs for a newcomer without music: a small Artist/Album tree of generated, tagged MP3
// files of silence, so the import has something real to read.
#pragma once

#include <string>

// Writes the demo songs below the host folder `folder` (made when missing). Answers the number
// of files written; fewer than all when a file could not be written.
int WriteDemoMusic(const std::string& folder);
