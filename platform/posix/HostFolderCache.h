// The folders the path mapping has resolved, remembered so that the files of one folder do not
// each repeat the look-up of every name above them. A bounded map, least recently used entry
// forgotten first; thread-safe (one mutex, held only while an entry is copied in or out).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// A host folder as it was when its listing was read: while the folder at that path has the same
// device, inode, modification and change times, its listing holds the same names, since every
// entry made, removed or renamed in it, and every change of its permissions, moves its change time.
struct ListingStamp {
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

// A folder's names resolved to its host path, and what that answer rests on besides the
// existence of the names the answer holds: the listings that chose a name of other case or
// found none.
struct ResolvedFolder {
  std::string host;
  bool exists = true;  // every name was found, so the names below it are looked up
  std::vector<ListingStamp> listings;
};

// Remembers up to `capacity` resolved folders by key. Owns copies of what it is given.
class HostFolderCache {
 public:
  explicit HostFolderCache(size_t capacity) : capacity_(capacity) {}
  HostFolderCache(const HostFolderCache&) = delete;
  HostFolderCache& operator=(const HostFolderCache&) = delete;

  // True with a copy of the folder remembered under `key` in `out`, which then counts as the
  // most recently used; false (out untouched) when none is.
  bool Find(const std::string& key, ResolvedFolder* out);
  // Remembers `folder` under `key`, replacing what was there; forgets the least recently used
  // folder when more than `capacity` would be remembered.
  void Remember(const std::string& key, ResolvedFolder folder);
  // Forgets the folder under `key`, if any.
  void Forget(const std::string& key);
  // Forgets every folder.
  void Clear();
  size_t size();

 private:
  using Entry = std::pair<std::string, ResolvedFolder>;

  const size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

}  // namespace platform
