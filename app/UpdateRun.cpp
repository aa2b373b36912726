// The update of the command-line application and the web server: the songs under the folders
// taken from the library, the folders walked once (the engine's folder import, lent the known
// files), the songs the walk did not meet looked up by path, the new files imported (a move
// taking over its song), and only then the gone songs marked.

#include "app/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/FolderSearch.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

#include "app/ExitCode.h"
#include "app/ImportReport.h"
#include "app/LibrarySession.h"
#include "app/MovedFiles.h"
#include "app/MusicFolders.h"
#include "app/Reply.h"
#include "app/SongOutput.h"

namespace {

using State = MVRENG_CMervale::SongFileState;

// What the update needs of one song, taken from a walk of the songs.
struct SongFile {
  int32_t id;
  int32_t size;
  int32_t date;
  uint32_t flags;
  std::string path;
  bool met = false;  // the walk of the folders met its file
};

bool Marked(const SongFile& song) { return (song.flags & kDeletedMark) != 0; }
// Marked by an update that found the file gone, not by the user.
bool MarkedGone(const SongFile& song) {
  return (song.flags & (kDeletedMark | kGoneMark)) == (kDeletedMark | kGoneMark);
}

// Takes each song it visits whose identifier it has not seen yet.
class SongFiles final : public MVRENG_CMervale::SongVisitor {
 public:
  bool Visit(const TMVR_Song& song) override {
    if (!seen_.insert(song.SongID).second) return true;
    files_.push_back({song.SongID, song.FileSize, song.FileDate, song.Flags,
                      std::string(song.FilePath, strnlen(song.FilePath, sizeof(song.FilePath)))});
    return true;
  }
  std::vector<SongFile>& files() { return files_; }

 private:
  std::set<int32_t> seen_;
  std::vector<SongFile> files_;
};

// The library path of the host folder `folder`, with its closing backslash; empty when it cannot
// be written as one.
std::string LibraryFolder(const std::string& folder) {
  char path[260];
  if (!platform::LibraryPath(platform::AbsoluteHostPath(folder), path, sizeof(path) - 1)) {
    return std::string();
  }
  std::string text = path;
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

bool IsFolder(const std::string& libraryFolder) {
  platform::FileStatus status;
  return platform::GetFileStatus(libraryFolder.c_str(), &status) && status.isDirectory;
}

// Whether the library folder `folder` lists no entry at all (a mount point without its drive).
bool IsEmptyFolder(const std::string& libraryFolder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((libraryFolder + "*").c_str(), &found);
  bool empty = true;
  for (bool more = search != INVALID_HANDLE_VALUE; more && empty;
       more = FindNextFileA(search, &found) != 0) {
    empty = std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0;
  }
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return empty && GetLastError() != ERROR_ACCESS_DENIED;
}

size_t SongsIn(const std::vector<SongFile>& files, const std::string& folder) {
  return static_cast<size_t>(std::count_if(
      files.begin(), files.end(), [&](const SongFile& f) { return InFolder(f.path, folder); }));
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The songs of one update and what became of them; filled by the walk (on the import's worker
// thread, while the calling thread waits for it) and by the steps after it.
class UpdateState {
 public:
  UpdateState(MVRENG_CMervale& engine, std::vector<SongFile>& files, UpdateSummary& summary)
      : engine_(engine), files_(files), summary_(summary) {
    for (size_t i = 0; i < files_.size(); i++) {
      byPath_.emplace(platform::AsciiLowered(files_[i].path), i);
    }
  }

  // The song stored at `path`, or null.
  SongFile* Find(const char* path) {
    const auto it = byPath_.find(platform::AsciiLowered(path));
    return it == byPath_.end() ? nullptr : &files_[it->second];
  }

  // Follows the song `file` whose file the walk met with `size` and `modifiedTime`.
  void Met(SongFile& file, int64_t size, int64_t modifiedTime) {
    file.met = true;
    checked_++;
    if (Clamp32(size) == file.size && Clamp32(modifiedTime) == file.date) {
      Follow(file, State::kUnchanged);
    } else {
      Follow(file, Refresh(file));
    }
  }

  // Looks up the file of each song the walk did not meet (a folder it passed over or that is
  // gone), until `stopped` answers true.
  template <class Stopped>
  void CheckUnmet(Stopped stopped, const std::function<void(int)>& tell) {
    for (SongFile& file : files_) {
      if (file.met) continue;
      if (stopped()) {
        summary_.import.stopped = true;
        return;
      }
      checked_++;
      if (checked_ % 64 == 0) tell(checked_);
      Follow(file, Refresh(file));
    }
  }

  int checked() const { return checked_.load(); }
  std::vector<size_t>& goneFiles() { return gone_; }
  SongFile& file(size_t i) { return files_[i]; }

  // Marks (or with `prune` removes) each gone song no move took over. A song marked before is
  // not marked again, and so not counted again.
  void PassGone(bool prune, const std::set<int32_t>& moved) {
    for (size_t i : gone_) {
      const SongFile& song = files_[i];
      if (moved.count(song.id) != 0) continue;
      bool done = true;
      if (prune) {
        done = (Marked(song) || engine_.DeleteSong(song.id, false)) &&
               engine_.DeleteSong(song.id, false);
      } else if (Marked(song)) {
        continue;
      } else {
        done = engine_.MarkSongGone(song.id);
      }
      if (!done) {
        summary_.failed++;
        continue;
      }
      LogLine(kLongLogBufferBytes, "Mervale::Update - Gone, %s: %s",
              prune ? "removed" : "marked as deleted", song.path.c_str());
      summary_.gone.push_back(song.path);
    }
  }

 private:
  State Refresh(const SongFile& file) {
    TMVR_Song working;
    working.SongID = file.id;
    working.FileSize = file.size;
    working.FileDate = file.date;
    std::memcpy(working.FilePath, file.path.c_str(), file.path.size() + 1);
    return engine_.RefreshSongFile(working);
  }

  void Follow(SongFile& file, State state) {
    switch (state) {
      case State::kUnchanged:
        summary_.unchanged++;
        break;
      case State::kChanged:
        summary_.changed.push_back(file.path);
        break;
      case State::kGone:
        gone_.push_back(static_cast<size_t>(&file - files_.data()));
        return;
      case State::kUnreadable:
        summary_.unreadable.push_back(file.path);
        return;
      case State::kFailed:
        summary_.failed++;
        return;
    }
    // The file is there: a mark an earlier update set for its absence goes.
    if (!MarkedGone(file)) return;
    if (engine_.UndeleteSong(file.id)) {
      LogLine(kLongLogBufferBytes, "Mervale::Update - Back, mark cleared: %s", file.path.c_str());
      summary_.back.push_back(file.path);
    } else {
      summary_.failed++;
    }
  }

  MVRENG_CMervale& engine_;
  std::vector<SongFile>& files_;
  UpdateSummary& summary_;
  std::unordered_map<std::string, size_t> byPath_;  // lowered path: index into files_
  std::atomic<int> checked_{0};
  std::vector<size_t> gone_;  // indexes of the songs whose files are gone
};

// The walk's side: each file the folder import meets is taken; a known one is followed, a new one
// kept for after the walk, when the gone songs are known.
class WalkFiles final : public MVRENG_CMervale::KnownFiles {
 public:
  explicit WalkFiles(UpdateState& state) : state_(state) {}
  bool Take(const char* path, int32_t format, int64_t size, int64_t modifiedTime) override {
    SongFile* file = state_.Find(path);
    if (file == nullptr) {
      fresh_.push_back({path, format});
    } else if (!file->met) {  // a folder under two music folders is met twice
      state_.Met(*file, size, modifiedTime);
    }
    return true;
  }
  int32_t MovedFrom(const TMVR_Song&) override { return -1; }
  void Moved(const TMVR_Song&, bool) override {}

  // The new files, library paths with their formats, in the order met.
  std::vector<std::pair<std::string, int32_t>>& fresh() { return fresh_; }

 private:
  UpdateState& state_;
  std::vector<std::pair<std::string, int32_t>> fresh_;
};

// The folders of `files` that are there and lie in none of `roots`: the folders an update of the
// whole library walks for their own files.
std::vector<std::string> LooseSongFolders(const std::vector<SongFile>& files,
                                          const std::vector<std::string>& roots) {
  std::set<std::string> folders;
  for (const SongFile& file : files) {
    const size_t slash = file.path.rfind('\\');
    if (slash == std::string::npos) continue;
    const std::string folder = file.path.substr(0, slash + 1);
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return InFolder(folder, root); })) {
      folders.insert(folder);
    }
  }
  std::vector<std::string> host;
  for (const std::string& folder : folders) {
    if (IsFolder(folder)) host.push_back(DisplayPath(folder.c_str()));
  }
  return host;
}

// Why the music folder `folder` (a library path) holding `songs` songs cannot be walked as it is:
// missing or empty, unless it lies in another music folder that is there (then its songs are
// simply gone). Empty when it can.
std::string UnmountedWhy(const std::string& folder, size_t songs,
                         const std::vector<std::string>& roots) {
  if (songs == 0) return std::string();
  const bool missing = !IsFolder(folder);
  if (!missing && !IsEmptyFolder(folder)) return std::string();
  for (const std::string& root : roots) {
    if (root.size() < folder.size() && InFolder(folder, root) && IsFolder(root) &&
        !IsEmptyFolder(root)) {
      return std::string();
    }
  }
  const std::string shown = DisplayPath(folder.c_str());
  return missing ? shown + " is missing: is the drive mounted?"
                 : shown + " is empty where " + std::to_string(songs) +
                       " songs were: is the drive mounted?";
}

// Adds what the import `from` did to `into`, but for the folders: the walk counts those.
void AddImport(const ImportSummary& from, ImportSummary* into) {
  into->added += from.added;
  into->notStored += from.notStored;
  into->known += from.known;
  into->refused += from.refused;
  into->stopped = into->stopped || from.stopped;
  auto append = [](auto& to, const auto& items) {
    to.insert(to.end(), items.begin(), items.end());
  };
  append(into->unusable, from.unusable);
  if (into->standInRefusal.empty()) into->standInRefusal = from.standInRefusal;
  append(into->refusedFiles, from.refusedFiles);
  append(into->passedOver, from.passedOver);
  append(into->leftOut, from.leftOut);
  append(into->addedPaths, from.addedPaths);
  append(into->keptOut, from.keptOut);
  if (into->removedUnread.empty()) into->removedUnread = from.removedUnread;
}

// The import request of one step of the update.
ImportRequest StepRequest(const UpdateRequest& request) {
  ImportRequest import;
  import.importFlags = request.importFlags;
  import.progress = request.progress;
  import.verbose = request.verbose;
  import.folderLine = request.folderLine;
  import.stop = request.stop;
  return import;
}

}  // namespace

UpdateSummary RunUpdate(MVRENG_CMervale& engine, const UpdateRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  UpdateSummary summary;
  auto finish = [&] {
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
  };
  // The songs to follow, and the folders to walk.
  SongFiles songs;
  const std::vector<std::string> roots = RecordedMusicFolders(engine);
  std::vector<std::string> trees, walkedRoots;
  if (request.folders.empty()) {
    summary.songsUnread = !engine.VisitSongsUnderFolder(nullptr, songs);
    walkedRoots = roots;
  } else {
    for (const std::string& folder : request.folders) {
      const std::string prefix = LibraryFolder(folder);
      if (prefix.empty()) continue;
      if (!engine.VisitSongsUnderFolder(prefix.c_str(), songs)) summary.songsUnread = true;
      walkedRoots.push_back(prefix);
      if (!IsFolder(prefix) && SongsIn(songs.files(), prefix) == 0) {
        summary.missing.push_back(folder);
      }
    }
  }
  std::vector<SongFile>& files = songs.files();
  if (summary.songsUnread || !summary.missing.empty()) return finish();
  // A drive that is not mounted leaves its folder missing or empty: its songs are not gone.
  for (const std::string& folder : walkedRoots) {
    const std::string why = UnmountedWhy(folder, SongsIn(files, folder), roots);
    if (!why.empty()) summary.unmounted.push_back(why);
  }
  if (!summary.unmounted.empty() && !request.prune) return finish();
  for (const std::string& folder : walkedRoots) {
    if (IsFolder(folder)) trees.push_back(DisplayPath(folder.c_str()));
  }

  UpdateState state(engine, files, summary);
  const int songCount = static_cast<int>(files.size());
  auto tell = [&](int checked, bool importing, const ImportProgress& import) {
    if (request.observe) request.observe(UpdateProgress{checked, songCount, importing, import});
  };
  tell(0, false, ImportProgress{});

  // The walk: every file's status read once, in its folder's listing.
  WalkFiles walk(state);
  ImportRequest walkRequest = StepRequest(request);
  walkRequest.kind = ImportRequest::Kind::kTree;
  walkRequest.folders = trees;
  if (request.folders.empty()) walkRequest.ownFilesOnly = LooseSongFolders(files, roots);
  walkRequest.count = request.count;
  walkRequest.known = &walk;
  if (request.observe) {
    walkRequest.observe = [&](const ImportProgress& now) { tell(state.checked(), false, now); };
  }
  if (!walkRequest.folders.empty() || !walkRequest.ownFilesOnly.empty()) {
    if (request.stop != nullptr && *request.stop) {
      summary.import.stopped = true;
      return finish();
    }
    const ImportSummary walked = RunImport(engine, walkRequest);
    AddImport(walked, &summary.import);
    summary.import.folders = walked.folders;
  }
  // Without the list of removed songs the walk did not run: nothing is changed.
  if (summary.import.stopped || !summary.import.removedUnread.empty()) return finish();

  // The songs the walk did not meet, by their paths.
  state.CheckUnmet([&] { return request.stop != nullptr && request.stop->load(); },
                   [&](int checked) { tell(checked, false, ImportProgress{}); });
  tell(state.checked(), false, ImportProgress{});
  if (summary.import.stopped) return finish();

  // The new files: those that are gone songs move them, the others are added.
  MovedFiles moved;
  for (size_t i : state.goneFiles()) {
    TMVR_Song song;
    if (engine.GetSong(state.file(i).id, song, false)) moved.AddGone(song);
  }
  if (!walk.fresh().empty()) {
    ImportRequest importRequest = StepRequest(request);
    importRequest.kind = ImportRequest::Kind::kFiles;
    for (const auto& [path, format] : walk.fresh()) {
      importRequest.folders.push_back(DisplayPath(path.c_str()));
    }
    importRequest.known = &moved;
    importRequest.folderLine = [](const std::string&) {};  // the walk told its folders
    if (request.observe) {
      importRequest.observe = [&](const ImportProgress& now) { tell(state.checked(), true, now); };
    }
    AddImport(RunImport(engine, importRequest), &summary.import);
  }
  summary.moved = moved.moved();
  summary.failed += moved.failed();
  if (summary.import.stopped) return finish();
  state.PassGone(request.prune, moved.movedSongs());
  LogLine(kLongLogBufferBytes, "Mervale::Update - %s", UpdateSummaryLine(finish()).c_str());
  return finish();
}

std::string UpdateSummaryLine(const UpdateSummary& summary) {
  char line[256];
  std::snprintf(
      line, sizeof(line),
      "%s%zu changed, %zu moved, %zu gone, %d added, %d unchanged%s, in %.1f s.",
      summary.import.stopped ? "Stopped. " : "", summary.changed.size(), summary.moved.size(),
      summary.gone.size(), summary.import.added, summary.unchanged,
      summary.back.empty() ? "" : (", " + std::to_string(summary.back.size()) + " back").c_str(),
      summary.seconds);
  return line;
}

int RunUpdateRequest(LibrarySession& session, const UpdateRequest& request, Reply& reply) {
  // Ctrl-C stops the check of the songs as it stops the import of new files (which takes the
  // signal for itself meanwhile and sees the stop already asked).
  // The first Ctrl-C stops the update cleanly; a second one ends the program at once.
  UpdateRequest stoppable = request;
  std::optional<platform::StopSignals> signals;
  signals.emplace(platform::StopSignals::kInterrupt, platform::StopSignals::Second::kEndsProgram);
  if (stoppable.stop == nullptr) stoppable.stop = &signals->Asked();
  const UpdateSummary summary = RunUpdate(session.engine(), stoppable);
  signals.reset();
  return ReportUpdate(summary, request, session.folder(), reply);
}

int ReportUpdate(const UpdateSummary& summary, const UpdateRequest& request,
                 const std::string& libraryFolder, Reply& reply) {
  const ImportSummary& import = summary.import;
  if (!import.removedUnread.empty()) {
    reply.Error("nothing was updated: " + import.removedUnread);
    return kExitFailure;
  }
  // What stopped the update before it began is told alone: there is nothing to sum up.
  if (summary.songsUnread) {
    reply.Error("cannot read the library's songs (see the log in " + libraryFolder + ")");
    return kExitFailure;
  }
  if (!summary.missing.empty()) {
    for (const std::string& folder : summary.missing) {
      reply.Error("cannot update " + folder + ": no such folder, and no songs under it");
    }
    return kExitFailure;
  }
  if (!summary.unmounted.empty() && !request.prune) {
    for (const std::string& why : summary.unmounted) reply.Error("cannot update: " + why);
    reply.Error(
        "nothing was marked; 'mervale update --prune FOLDER' removes the songs of a folder that "
        "is gone for good");
    return kExitFailure;
  }
  if (request.verbose) {
    NamePaths(summary.changed, "changed", true, reply);
    NamePaths(import.addedPaths, "added", true, reply);
    NamePaths(summary.back, "back, mark cleared:", true, reply);
  }
  NameMoves(summary.moved, request.verbose, reply);
  NamePaths(summary.gone,
            request.prune ? "gone, removed:" : "gone, marked as deleted:", request.verbose, reply);
  NamePaths(summary.unreadable, "cannot be read, left as it was:", request.verbose, reply);
  ReportPassedOver(import, request.verbose, reply);
  reply.Out("%s\n", UpdateSummaryLine(summary).c_str());
  if (!summary.gone.empty() && !request.prune) {
    reply.Out(
        "The songs whose files are gone are marked as deleted: 'mervale restore ID' keeps "
        "one, 'mervale update --prune' removes them.\n");
  }
  if (summary.failed > 0 || import.notStored > 0) {
    reply.Error("storing " + Counted(summary.failed + import.notStored, "song", "songs") +
                " failed" + WriteFailureCause() + " (see wdb.log and the log in " + libraryFolder +
                ")");
    return kExitFailure;
  }
  return import.stopped ? kExitInterrupted : kExitOk;
}
