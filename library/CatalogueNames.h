// The import's index of the catalogue records by name: artists and genres by their folded name,
// albums by their folded name and folder. Built once from the tables at the first link after an
// open, extended by the records the links add. Every hit is checked against the stored record
// (still there, unmarked, of that name), so a record another operation changed or removed is
// looked up again or added anew. Used under the library lock only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class CatalogueNames {
 public:
  bool built = false;
  std::unordered_map<std::string, int32_t> artists;
  std::unordered_map<std::string, int32_t> genres;
  std::unordered_map<std::string, int32_t> albums;  // by AlbumKey
};

// A catalogue name as names compare: case and accents folded.
std::string CatalogueKey(const char* name);
// The key of the album `name` in `folder` (the folder as AlbumFolderOf gives it).
std::string AlbumKey(const char* name, const std::string& folder);
// The folder that holds an album's song at the library path `path`: the song's own folder, or
// its parent when the folder is a disc's ("CD1", "Disc 2", "disk 03 - Bonus"); "" without one.
std::string AlbumFolderOf(const char* path);
