// An update of the library after changes on disk, as the program runs it: every song under the
// folders given (all of the library when none is) has its file looked at; a changed file is read
// again and its record updated in place, a file that is gone has its song marked as deleted (or
// removed with `prune`), and new files under the folders are imported. Music files are only read.
#pragma once

#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

#include "tools/ImportRun.h"

class LibrarySession;
class Reply;

struct UpdateRequest {
  std::vector<std::string> folders;  // host folders, absolute; empty: the whole library
  int importFlags = 0;               // for the import of new files
  bool prune = false;                // remove the songs whose files are gone, marked or not
  bool verbose = false;              // name every song changed, gone and added
  bool progress = true;              // the import's live progress line
};

struct UpdateSummary {
  std::vector<std::string> changed;     // library paths of the songs read again
  std::vector<std::string> gone;        // of the songs whose files are gone (marked or removed)
  std::vector<std::string> unreadable;  // of the songs whose files are there but unreadable
  int unchanged = 0;
  int failed = 0;                    // songs that could not be updated, marked or removed
  std::vector<std::string> missing;  // folders given that are gone and held no songs
  ImportSummary import;              // the import of new files
  double seconds = 0;
};

// Runs the update `request` describes on `engine`.
UpdateSummary RunUpdate(MVRENG_CMervale& engine, const UpdateRequest& request);

// Runs the update over the library `session` holds and puts its report into `reply`. Answers the
// exit code: 0, 1 when a song or a new file could not be stored, 130 when Ctrl-C stopped the
// import of new files.
int RunUpdateRequest(LibrarySession& session, const UpdateRequest& request, Reply& reply);
