// An update of the library after changes on disk, as the program runs it: every song under the
// folders given (all of the library when none is) has its file looked at; a changed file is read
// again and its record updated in place, a file that is gone has its song marked as deleted (or
// removed with `prune`), and new files under the folders are imported. Music files are only read.
#pragma once

#include <atomic>
#include <functional>
#include <string>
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
  std::vector<std::string> changed;     // library paths of the songs read again
  std::vector<std::string> gone;        // of the songs whose files are gone (marked or removed)
  std::vector<std::string> unreadable;  // of the songs whose files are there but unreadable
  int unchanged = 0;
  int failed = 0;                    // songs that could not be updated, marked or removed
  std::vector<std::string> missing;  // folders given that are gone and held no songs
  bool songsUnread = false;          // the library's songs could not be walked (logged)
  ImportSummary import;              // the import of new files
  double seconds = 0;
};

// Runs the update `request` describes on `engine`.
UpdateSummary RunUpdate(MVRENG_CMervale& engine, const UpdateRequest& request);

// The update's one-line summary, as the program prints it ("2 changed, 1 gone, ...").
std::string UpdateSummaryLine(const UpdateSummary& summary);

// Runs the update over the library `session` holds and puts its report into `reply`. Answers the
// exit code: 0, 1 when the library's songs could not be read or a song or a new file could not
// be stored, 130 when Ctrl-C (or `request.stop`) stopped the check of the songs or the import of
// new files; what was done until then is kept.
int RunUpdateRequest(LibrarySession& session, const UpdateRequest& request, Reply& reply);
// Puts the report of the update `request` that ended in `summary` into `reply` and answers its
// exit code, as RunUpdateRequest does; `libraryFolder` is named in messages of failure.
int ReportUpdate(const UpdateSummary& summary, const UpdateRequest& request,
                 const std::string& libraryFolder, Reply& reply);
