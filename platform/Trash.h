// Moving a file to the user's trash (the freedesktop.org home trash, or the volume's own trash
// folder for files on another volume), silently and without asking, through GIO in the media
// module (platform/media/). Thread-safe.
#pragma once

namespace platform {

// Moves the file at the library path `path` to the trash. False when it could not be moved; the
// file then stays where it was (it is never deleted outright).
bool MoveToTrash(const char* path);

// Test seam: while refusing, MoveToTrash fails without touching the file.
void SetTrashRefusing(bool refusing);

}  // namespace platform
