// The moves of an import: candidates given or looked up, and the moves done.

#include "app/MovedFiles.h"

#include <cstring>

#include "platform/FileSystem.h"

namespace {

// Takes each song it visits once: its identifier, size and path.
class SongSizes final : public MVRENG_CMervale::SongVisitor {
 public:
  explicit SongSizes(std::multimap<int32_t, std::pair<int32_t, std::string>>& sizes)
      : sizes_(sizes) {}
  bool Visit(const TMVR_Song& song) override {
    if (seen_.insert(song.SongID).second) {
      sizes_.emplace(
          song.FileSize,
          std::make_pair(song.SongID, std::string(song.FilePath,
                                                  strnlen(song.FilePath, sizeof(song.FilePath)))));
    }
    return true;
  }

 private:
  std::multimap<int32_t, std::pair<int32_t, std::string>>& sizes_;
  std::set<int32_t> seen_;
};

}  // namespace

void MovedFiles::AddGone(const TMVR_Song& song) {
  moves_.AddGone(song);
  from_.emplace(song.SongID,
                std::string(song.FilePath, strnlen(song.FilePath, sizeof(song.FilePath))));
}

int32_t MovedFiles::MovedFrom(const TMVR_Song& fresh) {
  if (engine_ != nullptr) LookUpGone(fresh.FileSize);
  return moves_.Open() > 0 ? moves_.Take(fresh) : -1;
}

void MovedFiles::Moved(const TMVR_Song& song, bool stored) {
  if (!stored) {
    failed_++;
    return;
  }
  const auto it = from_.find(song.SongID);
  moved_.emplace_back(it != from_.end() ? it->second : std::string(), song.FilePath);
  movedSongs_.insert(song.SongID);
}

void MovedFiles::LookUpGone(int32_t size) {
  if (!songsRead_) {
    songsRead_ = true;
    std::multimap<int32_t, std::pair<int32_t, std::string>> sizes;
    SongSizes visitor(sizes);
    // Songs that cannot be read give no candidates: the files are then added, as without moves.
    if (engine_->VisitSongsUnderFolder(nullptr, visitor)) {
      for (auto& [fileSize, song] : sizes) {
        bySize_.emplace(fileSize, Stored{song.first, std::move(song.second)});
      }
    }
  }
  // Each song is looked at once: those of this size leave the map, the gone ones as candidates.
  const auto [first, last] = bySize_.equal_range(size);
  for (auto it = first; it != last; ++it) {
    const Stored& stored = it->second;
    TMVR_Song song;
    platform::FileStatus status;
    const bool gone = !platform::GetFileStatus(stored.path.c_str(), &status);
    if (gone && engine_->GetSong(stored.id, song, false)) AddGone(song);
  }
  bySize_.erase(first, last);
}
