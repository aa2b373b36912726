// A music import as the application runs it: the engine's folder import on a worker thread, its
// window messages pumped on the calling thread, a live progress line, and Ctrl-C turned into a
// clean stop through KillImport. The songs stored until the stop stay stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

// How far a running import has come, as its observer is told.
struct ImportProgress {
  int folders = 0;     // folders done
  int files = 0;       // music files met in them
  int added = 0;       // songs announced as stored
  int known = 0;       // files already in the library
  std::string folder;  // the folder being read (host path)
};

struct ImportRequest {
  enum class Kind { kTree, kSingleFolder, kFavorites } kind = Kind::kTree;
  std::vector<std::string> folders;  // host folders (kTree, kSingleFolder) or favourites
  std::vector<std::string> skip;     // host folders left out
  int importFlags = 0;
  bool progress = true;  // a live progress line (plain lines when false)
  bool verbose = false;  // name what the walk passed over
  // When set, told after every message of the import, on the thread that runs RunImport.
  std::function<void(const ImportProgress&)> observe;
};

struct ImportSummary {
  int added = 0;      // songs stored (the library's song count grew by as many)
  int notStored = 0;  // songs found and announced whose addition could not be stored
  int known = 0;      // already in the library
  int refused = 0;    // unreadable, not music, too short, or left out by a stop
  int folders = 0;
  double seconds = 0;
  bool stopped = false;               // stopped by Ctrl-C
  std::vector<std::string> unusable;  // given folders that cannot be written as library paths
  // Folders and files the walk passed over: no regular file, unreadable, a link back into the
  // walk, a path too long to store. Library paths, in the order met.
  std::vector<std::string> passedOver;
};

// Runs the import `request` describes on `engine` and answers what it did.
ImportSummary RunImport(MVRENG_CMervale& engine, const ImportRequest& request);
