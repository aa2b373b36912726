// The update of the command-line application: the songs under the folders checked against their
// files through the engine, then the folders imported for new files.

#include "app/UpdateRun.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include "app/ExitCode.h"
#include "app/ImportReport.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongOutput.h"

namespace {

// What the check needs of one song, taken from a walk of the songs.
struct SongFile {
  int32_t id;
  int32_t size;
  int32_t date;
  bool marked;
  std::string path;
};

// Takes each song it visits whose identifier it has not seen yet.
class SongFiles final : public MVRENG_CMervale::SongVisitor {
 public:
  bool Visit(const TMVR_Song& song) override {
    if (!seen_.insert(song.SongID).second) return true;
    files_.push_back({song.SongID, song.FileSize, song.FileDate, (song.Flags & kDeletedMark) != 0,
                      std::string(song.FilePath, strnlen(song.FilePath, sizeof(song.FilePath)))});
    return true;
  }
  const std::vector<SongFile>& files() const { return files_; }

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

// Marks the song of a file that is gone, or removes it with `prune` (a marked song takes one
// delete, an unmarked one two). The file is never touched. False when the engine refused.
bool PassGoneSong(MVRENG_CMervale& engine, const SongFile& song, bool prune) {
  if (!song.marked && !engine.DeleteSong(song.id, false)) return false;
  return !prune || engine.DeleteSong(song.id, false);
}

// Set by the first Ctrl-C of an update the program runs; a second one ends the program at once.
// (A lock-free atomic: a signal handler may set it.)
std::atomic<bool> interrupted{false};

extern "C" void OnUpdateInterrupt(int) {
  interrupted = true;
  std::signal(SIGINT, SIG_DFL);
}

// How many songs are checked between two reports to the observer.
constexpr int kCheckReportEvery = 64;

// Checks each song of `files` against its file, telling `observe` (when set) how far it came.
void CheckSongs(MVRENG_CMervale& engine, const std::vector<SongFile>& files,
                const UpdateRequest& request, UpdateSummary* summary) {
  const std::function<void(const UpdateProgress&)>& observe = request.observe;
  using State = MVRENG_CMervale::SongFileState;
  UpdateProgress progress;
  progress.songs = static_cast<int>(files.size());
  TMVR_Song working;
  for (const SongFile& file : files) {
    if (request.stop != nullptr && *request.stop) {
      summary->import.stopped = true;
      break;
    }
    if (observe && progress.checked % kCheckReportEvery == 0) observe(progress);
    progress.checked++;
    working.SongID = file.id;
    working.FileSize = file.size;
    working.FileDate = file.date;
    std::memcpy(working.FilePath, file.path.c_str(), file.path.size() + 1);
    switch (engine.RefreshSongFile(working)) {
      case State::kUnchanged:
        summary->unchanged++;
        break;
      case State::kChanged:
        summary->changed.push_back(file.path);
        break;
      case State::kGone:
        if (PassGoneSong(engine, file, request.prune)) {
          summary->gone.push_back(file.path);
        } else {
          summary->failed++;
        }
        break;
      case State::kUnreadable:
        summary->unreadable.push_back(file.path);
        break;
      case State::kFailed:
        summary->failed++;
        break;
    }
  }
  if (observe) observe(progress);
}

// The host folders that hold songs of `files` and are still there: where an update of the whole
// library looks for new files (each folder's own files).
std::vector<std::string> SongFolders(const std::vector<SongFile>& files) {
  std::set<std::string> folders;
  for (const SongFile& file : files) {
    const size_t slash = file.path.rfind('\\');
    if (slash != std::string::npos) folders.insert(file.path.substr(0, slash + 1));
  }
  std::vector<std::string> host;
  for (const std::string& folder : folders) {
    platform::FileStatus status;
    if (platform::GetFileStatus(folder.c_str(), &status) && status.isDirectory) {
      host.push_back(DisplayPath(folder.c_str()));
    }
  }
  return host;
}

// What tells the update's observer how the import of new files goes, after `checked` songs.
std::function<void(const ImportProgress&)> ImportObserver(const UpdateRequest& request,
                                                          size_t checked) {
  const int songs = static_cast<int>(checked);
  return [&request, songs](const ImportProgress& now) {
    request.observe(UpdateProgress{songs, songs, true, now});
  };
}

}  // namespace

UpdateSummary RunUpdate(MVRENG_CMervale& engine, const UpdateRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  UpdateSummary summary;
  SongFiles songs;
  if (request.folders.empty()) {
    summary.songsUnread = !engine.VisitSongsUnderFolder(nullptr, songs);
  } else {
    for (const std::string& folder : request.folders) {
      const std::string prefix = LibraryFolder(folder);
      const size_t before = songs.files().size();
      if (!prefix.empty() && !engine.VisitSongsUnderFolder(prefix.c_str(), songs)) {
        summary.songsUnread = true;
      }
      if (songs.files().size() == before && platform::IsMissing(prefix.c_str())) {
        summary.missing.push_back(folder);
      }
    }
  }
  CheckSongs(engine, songs.files(), request, &summary);

  ImportRequest import;
  import.importFlags = request.importFlags;
  import.progress = request.progress;
  import.verbose = request.verbose;
  import.count = request.count;
  import.folderLine = request.folderLine;
  import.stop = request.stop;
  if (request.observe) import.observe = ImportObserver(request, songs.files().size());
  if (request.folders.empty()) {
    import.kind = ImportRequest::Kind::kSingleFolder;
    import.folders = SongFolders(songs.files());
  } else {
    // A folder that is gone had its songs checked; there is nothing in it to import.
    for (const std::string& folder : request.folders) {
      platform::FileStatus status;
      const std::string path = LibraryFolder(folder);
      if (!path.empty() && platform::GetFileStatus(path.c_str(), &status)) {
        import.folders.push_back(folder);
      }
    }
  }
  if (!import.folders.empty() && !summary.import.stopped)
    summary.import = RunImport(engine, import);
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

std::string UpdateSummaryLine(const UpdateSummary& summary) {
  char line[256];
  std::snprintf(line, sizeof(line), "%s%zu changed, %zu gone, %d added, %d unchanged, in %.1f s.",
                summary.import.stopped ? "Stopped. " : "", summary.changed.size(),
                summary.gone.size(), summary.import.added, summary.unchanged, summary.seconds);
  return line;
}

int RunUpdateRequest(LibrarySession& session, const UpdateRequest& request, Reply& reply) {
  // Ctrl-C stops the check of the songs as it stops the import of new files (which takes the
  // signal for itself meanwhile and sees the stop already asked).
  UpdateRequest stoppable = request;
  interrupted = false;
  if (stoppable.stop == nullptr) stoppable.stop = &interrupted;
  const auto previous = std::signal(SIGINT, OnUpdateInterrupt);
  const UpdateSummary summary = RunUpdate(session.engine(), stoppable);
  std::signal(SIGINT, previous);
  return ReportUpdate(summary, request, session.folder(), reply);
}

int ReportUpdate(const UpdateSummary& summary, const UpdateRequest& request,
                 const std::string& libraryFolder, Reply& reply) {
  const ImportSummary& import = summary.import;
  for (const std::string& folder : summary.missing) {
    reply.Error("cannot update " + folder + ": no such folder, and no songs under it");
  }
  if (request.verbose) {
    NamePaths(summary.changed, "changed", true, reply);
    NamePaths(import.addedPaths, "added", true, reply);
  }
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
  if (summary.songsUnread) {
    reply.Error("cannot read the library's songs (see the log in " + libraryFolder + ")");
    return kExitFailure;
  }
  if (!summary.missing.empty()) return kExitFailure;
  if (summary.failed > 0 || import.notStored > 0) {
    reply.Error(std::to_string(summary.failed + import.notStored) + " songs could not be stored" +
                WriteFailureCause() + " (see wdb.log and the log in " + libraryFolder + ")");
    return kExitFailure;
  }
  return import.stopped ? kExitInterrupted : kExitOk;
}
