// A music import as the application runs it: the engine's folder import on a worker thread, its
// window messages pumped on the calling thread, a live progress line, and Ctrl-C turned into a
// clean stop through KillImport. The songs stored until the stop stay stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "app/ImportProgress.h"

// How far a running import has come, as its observer is told.
struct ImportProgress {
  int folders = 0;     // folders done
  int files = 0;       // music files met in them
  int added = 0;       // songs announced as stored
  int known = 0;       // files already in the library
  std::string folder;  // the folder being read (host path)
  int64_t total = -1;  // music files a first walk counted (`count`); -1 while it counts, or none
};

// The import flags that select every format, with no minimum length.
int AllFormatsFlags();

// The progress bar's figures of `progress`, `seconds` after the import began.
ImportFigures FiguresOf(const ImportProgress& progress, double seconds);

struct ImportRequest {
  enum class Kind { kTree, kSingleFolder, kFavorites, kFiles } kind = Kind::kTree;
  // Host folders (kTree, kSingleFolder), favourites, or music files (kFiles, each of the format
  // its extension names: AudioFormatFoundByExtension).
  std::vector<std::string> folders;
  // kTree: host folders whose own files (not their subfolders) are imported after the trees.
  std::vector<std::string> ownFilesOnly;
  std::vector<std::string> skip;  // host folders left out
  int importFlags = 0;
  bool progress = true;  // a live progress line on the standard error (plain lines when false)
  bool count = false;  // a first walk counts the files for ImportProgress::total (also `progress`)
  bool verbose = false;  // name what the walk passed over
  // When set, told after every message of the import, on the thread that runs RunImport.
  std::function<void(const ImportProgress&)> observe;
  // When set, takes the plain line of each folder done ("PATH: N files\n") in place of the
  // standard output; on the thread that runs RunImport.
  std::function<void(const std::string&)> folderLine;
  // When set, the import stops as at Ctrl-C once it is true; read on the thread that runs
  // RunImport. Must outlive the run.
  const std::atomic<bool>* stop = nullptr;
  // When set, lent to the engine for the run (MVRENG_CMervale::SetKnownFiles); called on the
  // import's worker thread. Must outlive the run. Unset, the run lends its own MovedFiles
  // (app/MovedFiles.h), which looks up the library's gone songs: a file met at a new path takes
  // over its song (ImportSummary::moved).
  MVRENG_CMervale::KnownFiles* known = nullptr;
  // kTree: record the folders as music folders of the library (app/MusicFolders.h).
  bool recordFolders = false;
};

struct ImportSummary {
  int added = 0;      // songs stored (the library's song count grew by as many)
  int notStored = 0;  // songs found and announced whose addition could not be stored
  int known = 0;      // already in the library
  int refused = 0;    // unreadable, not music, too short: the files of refusedFiles
  int folders = 0;
  double seconds = 0;
  bool stopped = false;               // stopped by Ctrl-C or by `stop`
  std::vector<std::string> unusable;  // given folders that cannot be written as library paths
  // One file or folder the import did not store, with the reason; a library path.
  struct Passed {
    std::string path;
    MVRENG_CMervale::ImportRefusal reason;
    size_t order;  // when it was met, among all the import passed over
  };
  // Files the import refused: cannot be opened, cannot be read as music, too short, a path too
  // long to store. In the order met.
  std::vector<Passed> refusedFiles;
  // Folders and files the walk passed over: no regular file, unreadable, a link back into the
  // walk, a path too long to store. In the order met.
  std::vector<Passed> passedOver;
  // Files of the formats the import flags left out (reason kFormatLeftOut).
  std::vector<Passed> leftOut;
  std::vector<std::string> addedPaths;  // library paths of the songs stored, in the order stored
  // Why no drive could be made to stand for a music folder whose paths are too long to store
  // (platform::MakeStandInDrive); empty when none was refused.
  std::string standInRefusal;
  // Files of songs removed from the library for good (app/RemovedSongs.h) that a walk passed
  // over: library paths, in the order met.
  std::vector<std::string> keptOut;
  // Why the library's list of removed songs could not be read; the import then did nothing.
  std::string removedUnread;
  // Songs whose files the run met at new paths (only without ImportRequest::known): the old and
  // the new library path, in the order moved. A move that could not be stored counts in
  // notStored.
  std::vector<std::pair<std::string, std::string>> moved;
};

// Whether `reason` refuses a file the import looked into: cannot be opened, cannot be read as
// music, too short.
bool RefusedAfterALook(MVRENG_CMervale::ImportRefusal reason);
// What `reason` means, in a few words for the user ("cannot be read as music").
const char* RefusalText(MVRENG_CMervale::ImportRefusal reason);

// Runs the import `request` describes on `engine` and answers what it did. The walk of folders
// passes over the files of songs removed from the library for good (ImportSummary::keptOut);
// music files named one by one (kFiles) are imported whatever the list says, and those stored
// leave it.
ImportSummary RunImport(MVRENG_CMervale& engine, const ImportRequest& request);
