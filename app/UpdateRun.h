// An update of the library after changes on disk, as the program runs it: the folders given (all
// the library's music folders, and the folders of its songs, when none is) are walked once, each
// file's status read from its folder's listing; a changed file is read again and its record
// updated in place, a new file that is a song whose file left its old path moves that song (its
// identifier, plays, dates and flags kept), any other new file is imported, and a song whose file
// is gone is marked as deleted (or removed with `prune`). A music folder that is missing or empty
// where songs were stops the update before anything is marked (a drive not mounted). Music files
// are only read.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "app/ImportRun.h"

class LibrarySession;
class Reply;

// How far a running update has come, as its observer is told.
struct UpdateProgress {
  int checked = 0;         // songs whose files were looked at
  int songs = 0;           // songs to look at
  bool importing = false;  // the check is done; new files are being imported
  ImportProgress import;   // the import of new files, once it has begun
};

struct UpdateRequest {
  std::vector<std::string> folders;  // host folders, absolute; empty: the whole library
  int importFlags = 0;               // for the import of new files
  bool prune = false;                // remove the songs whose files are gone, marked or not
  bool verbose = false;              // name every song changed, gone and added
  bool progress = true;              // the import's live progress line
  bool count = false;                // the import counts its files first (ImportRequest::count)
  // When set, told as the songs are checked (every few songs) and after every message of the
  // import, on the thread that runs RunUpdate.
  std::function<void(const UpdateProgress&)> observe;
  // When set, takes the import's plain line of each folder done (ImportRequest::folderLine).
  std::function<void(const std::string&)> folderLine;
  // When set, the update stops once it is true: no more songs are checked, the import of new
  // files stops as at Ctrl-C (ImportRequest::stop). Must outlive the run.
  const std::atomic<bool>* stop = nullptr;
};

struct UpdateSummary {
  std::vector<std::string> changed;  // library paths of the songs read again
  // Of the songs marked because their files are gone (each once: not those marked before), or
  // with `prune` of the songs removed.
  std::vector<std::string> gone;
  std::vector<std::string> unreadable;  // of the songs whose files are there but unreadable
  // Songs whose files moved: the old and the new library path.
  std::vector<std::pair<std::string, std::string>> moved;
  std::vector<std::string> back;  // songs an earlier update marked gone, whose files are back
  int unchanged = 0;
  int failed = 0;                    // songs that could not be updated, moved, marked or removed
  std::vector<std::string> missing;  // folders given that are gone and held no songs
  // Music folders missing or empty where songs were (host paths, with why): the update stopped
  // before it changed anything.
  std::vector<std::string> unmounted;
  bool songsUnread = false;  // the library's songs could not be walked (logged)
  ImportSummary import;      // the walk and the import of new files
  double seconds = 0;
};

// Runs the update `request` describes on `engine`. Reads each file's status once (in its
// folder's listing; a song whose file the walk did not meet, by its path) and writes only what
// changed. When `summary.songsUnread`, `missing`, `unmounted` or `import.removedUnread` (the list
// of songs removed for good cannot be read) comes back, nothing was changed.
UpdateSummary RunUpdate(MVRENG_CMervale& engine, const UpdateRequest& request);

// The update's one-line summary, as the program prints it ("2 changed, 1 gone, ...").
std::string UpdateSummaryLine(const UpdateSummary& summary);

// Runs the update over the library `session` holds and puts its report into `reply`. Answers the
// exit code: 0; 1 when the library's songs could not be read, a folder given is no folder, a
// music folder is missing or empty where songs were (those three without a summary: nothing was
// done), or a song or a new file could not be stored; 130 when Ctrl-C (or `request.stop`) stopped
// the walk or the import of new files; what was done until then is kept.
int RunUpdateRequest(LibrarySession& session, const UpdateRequest& request, Reply& reply);
// Puts the report of the update `request` that ended in `summary` into `reply` and answers its
// exit code, as RunUpdateRequest does; `libraryFolder` is named in messages of failure.
int ReportUpdate(const UpdateSummary& summary, const UpdateRequest& request,
                 const std::string& libraryFolder, Reply& reply);
