// The model of what a power cut would lose, for the platform layer's own file code. While a
// power-cut fault is armed (see FaultInjection.h) the file code tells it, before each change,
// what it is about to change; the model keeps, per file, its contents as of its last sync and,
// per folder, the creations, renames and removals since the folder's last sync. DropUnsynced
// then puts the disk back to what a machine losing power would find. Thread-safe (one mutex).
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Starts (`track` true) or ends the model, forgetting everything it held.
void ResetPowerCutModel(bool track);
// True while the model is kept.
bool PowerCutTracking();

// Before the contents of the file at `hostPath` change, or it is created.
void NoteFileChanging(const std::string& hostPath);
// A stream opened on `hostPath`, and its close. Kept also while the model is not.
void NoteFileOpened(FILE* file, const std::string& hostPath);
void NoteFileClosed(FILE* file);
// The host path an open stream writes to (following renames); empty when unknown.
std::string StreamHostPath(FILE* file);
// Before bytes reach the file behind `file`.
void NoteStreamWriting(FILE* file);
// fsync(2) of `fd`, the file at `hostPath` or the folder `hostPath`; when it succeeds, the
// model knows its data or its entries durable. The sync and its note go together, so a sync
// left out is a sync the model misses.
int SyncDescriptor(int fd, const std::string& hostPath);
int SyncFolderDescriptor(int fd, const std::string& hostPath);
// Before `from` is renamed to `to` (replacing it), or `hostPath` removed.
void NoteRename(const std::string& from, const std::string& to);
void NoteRemove(const std::string& hostPath);

// The power cut: every file written since its last sync gets its synced contents back, and
// the folder changes not made durable are undone, newest first. The model is emptied.
void DropUnsynced();

}  // namespace platform
