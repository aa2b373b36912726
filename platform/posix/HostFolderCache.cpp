// The bounded map of resolved folders: a list in order of use and an index into it by key.

#include "platform/posix/HostFolderCache.h"

namespace platform {

// Keeps entries in a list ordered by use and finds them through byKey_, whose iterators point into
// that list. Each key must be in both or in neither, so changes to the two happen under one lock.
bool HostFolderCache::Find(const std::string& key, ResolvedFolder* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) {
    return false;
  }
  // Splicing moves the node without copying it, and the iterator in byKey_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  *out = found->second->second;
  return true;
}

void HostFolderCache::Remember(const std::string& key, ResolvedFolder folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    found->second->second = std::move(folder);
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  entries_.emplace_front(key, std::move(folder));
  byKey_.emplace(key, entries_.begin());
  if (entries_.size() > capacity_) {
    // The index goes first, as its key is read from the entry about to be destroyed.
    byKey_.erase(entries_.back().first);
    entries_.pop_back();
  }
}

void HostFolderCache::Forget(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    entries_.erase(found->second);
    byKey_.erase(found);
  }
}

void HostFolderCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  byKey_.clear();
  entries_.clear();
}

size_t HostFolderCache::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace platform
