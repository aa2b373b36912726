// The songs removed from the library for good whose files stayed on the disk: their library
// paths, kept in the file "removed-songs" of the library's folder, so that neither an update nor
// the import of a folder adds them back. An import that names the file itself (`import FILE`,
// `restore FILE`) adds it again and takes its path out. The file is text: comment lines starting
// with '#', then one path a line, with '%', CR and LF written as %25, %0D and %0A (a name may hold
// a line end). It is written whole or not at all (WriteFileSafely). Paths compare as the library
// compares them: the letters A to Z without regard to case. Single-threaded: the library's
// changes hold its lock around a load and a change.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"

class RemovedSongs {
 public:
  // The list of the library in the host folder `libraryFolder`; empty until Load.
  explicit RemovedSongs(std::string libraryFolder);

  // Reads the file; none is an empty list. False with `error` set when it is there but cannot
  // be read (the list is then empty, and a change would lose what the file holds: none is made).
  bool Load(std::string* error);
  // Whether the library path `path` is a removed song's.
  bool Holds(const std::string& path) const;
  bool empty() const { return paths_.empty(); }
  // Adds the library path `path` and writes the file. False with `error` set when it could not
  // be written; the file and the list are then as they were.
  bool Add(const std::string& path, std::string* error);
  // Takes the library paths `paths` out (those it holds) and writes the file when any was. False
  // with `error` set when it could not be written; the file and the list are then as they were.
  bool Take(const std::vector<std::string>& paths, std::string* error);

  // The file's host path.
  const std::string& file() const { return file_; }

 private:
  bool Write(const std::vector<std::string>& paths, std::string* error);
  void Set(std::vector<std::string> paths);

  std::string file_;
  bool loaded_ = false;
  std::vector<std::string> paths_;  // in the order removed
  std::set<std::string> lowered_;   // the same, A to Z lowered
};

// The host folder of `engine`'s library: the folder of its library file.
std::string LibraryFolderOf(const MVRENG_CMervale& engine);
