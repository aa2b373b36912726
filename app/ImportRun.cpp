// The import of the command-line application: worker thread, message pump, progress, Ctrl-C.

#include "app/ImportRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/FileSystem.h"
#include "platform/LogLine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/StopSignals.h"
#include "platform/WindowMessages.h"

#include "app/CatalogueView.h"
#include "app/ImportProgress.h"
#include "app/MovedFiles.h"
#include "app/MusicFolders.h"
#include "app/RemovedSongs.h"
#include "app/Reply.h"
#include "app/SongActions.h"
#include "app/SongOutput.h"
#include "app/TerminalText.h"

namespace {

// What the import passed over, sorted as the summary tells it, and the files it found stored
// already. Filled on the import's thread; the lists are read once the import has ended, the count
// of known files also while it runs.
class PassedOverLists final : public MVRENG_CMervale::ImportListener {
 public:
  explicit PassedOverLists(ImportSummary& summary) : summary_(summary) {}
  void PassedOver(const char* path, MVRENG_CMervale::ImportRefusal reason) override {
    if (reason == MVRENG_CMervale::ImportRefusal::kAlreadyStored) {
      known_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const ImportSummary::Passed passed{path, reason, met_++};
    if (RefusedAfterALook(reason)) {
      summary_.refusedFiles.push_back(passed);
    } else if (reason == MVRENG_CMervale::ImportRefusal::kFormatLeftOut) {
      summary_.leftOut.push_back(passed);
    } else {
      summary_.passedOver.push_back(passed);
    }
  }
  int known() const { return known_.load(std::memory_order_relaxed); }

 private:
  ImportSummary& summary_;
  size_t met_ = 0;
  std::atomic<int> known_{0};
};

// What a walk consults about the files it meets: a removed song's file is passed over (and
// noted); every other file goes to what the request lent, if anything. Called on the import's
// thread; the paths noted are read once the import has ended.
class KeepRemovedOut final : public MVRENG_CMervale::KnownFiles {
 public:
  KeepRemovedOut(const RemovedSongs& removed, MVRENG_CMervale::KnownFiles* lent,
                 std::vector<std::string>* keptOut)
      : removed_(removed), lent_(lent), keptOut_(*keptOut) {}
  bool Take(const char* path, int32_t format, int64_t size, int64_t modifiedTime) override {
    if (removed_.Holds(path)) {
      keptOut_.emplace_back(path);
      return true;
    }
    return lent_ != nullptr && lent_->Take(path, format, size, modifiedTime);
  }
  int32_t MovedFrom(const TMVR_Song& fresh) override {
    return lent_ != nullptr ? lent_->MovedFrom(fresh) : -1;
  }
  void Moved(const TMVR_Song& song, bool moved) override {
    if (lent_ != nullptr) lent_->Moved(song, moved);
  }

 private:
  const RemovedSongs& removed_;
  MVRENG_CMervale::KnownFiles* lent_;
  std::vector<std::string>& keptOut_;
};

// Fills `item` with the library path of `hostPath`, a folder or (`file`) a music file: through
// a stand-in drive for the folder (or the file's folder) when its path is too long to store;
// false when it cannot be written as one.
bool ToLibraryPath(const std::string& hostPath, bool file, TVXPath* item) {
  std::memset(item, 0, sizeof(*item));
  const std::string absolute = platform::AbsoluteHostPath(hostPath);
  if (platform::LibraryPath(absolute, item->path, sizeof(item->path))) return true;
  if (absolute.find('\\') != std::string::npos) return false;  // no form holds a backslash
  const std::string folder = file ? absolute.substr(0, absolute.rfind('/') + 1) : absolute;
  std::string refusal;  // told by TakeStandInRefusal
  return platform::MakeStandInDrive(folder, &refusal) &&
         platform::LibraryPath(absolute, item->path, sizeof(item->path));
}

// Builds a list of folders or (`files`) music files; those that cannot be written as library
// paths go to `unusable`.
void ToLibraryFolders(const std::vector<std::string>& hostFolders, bool files,
                      VXList<TVXPath>* list, std::vector<std::string>* unusable) {
  for (const std::string& folder : hostFolders) {
    TVXPath item;
    if (ToLibraryPath(folder, files, &item)) {
      list->Add(item);
    } else {
      unusable->push_back(folder);
    }
  }
}

// The entries of the music files `paths` (library paths), each of the format its extension
// names.
VXList<TMVR_ImportEntry> FileEntries(const VXList<TVXPath>& paths) {
  VXList<TMVR_ImportEntry> entries;
  for (int32_t i = 0; i < paths.count; i++) {
    TMVR_ImportEntry entry{};
    std::memcpy(entry.path, paths.items[i].path, sizeof(entry.path));
    const platform::AudioFormat* format = platform::AudioFormatFoundByExtension(entry.path);
    entry.format = format != nullptr ? format->code : kFormatNone;
    entries.Add(entry);
  }
  return entries;
}

// The engine's side of the import; runs on the worker thread. `stopping` is set once a stop was
// asked for: no further folder is begun (the engine's own stop ends the one it is in).
void ImportOnWorker(MVRENG_CMervale& engine, HWND window, const ImportRequest& request,
                    VXList<TVXPath>& folders, VXList<TVXPath>& ownFilesOnly, VXList<TVXPath>& skip,
                    const std::atomic<bool>& stopping) {
  // A stopped run is told by `stopping`; either way the worker is done.
  if (request.kind == ImportRequest::Kind::kFavorites) {
    (void)engine.ImportFavorites(window, request.importFlags, folders, skip);
    return;
  }
  if (request.kind == ImportRequest::Kind::kFiles) {
    VXList<TMVR_ImportEntry> files = FileEntries(folders);
    (void)engine.ImportFileList(window, request.importFlags, files);
    return;
  }
  for (int32_t i = 0; i < folders.count && !stopping; i++) {
    (void)(request.kind == ImportRequest::Kind::kTree
               ? engine.ImportAllFolders(window, request.importFlags, folders.items[i].path, skip)
               : engine.ImportSingleFolder(window, request.importFlags, folders.items[i].path,
                                           nullptr));
  }
  for (int32_t i = 0; i < ownFilesOnly.count && !stopping; i++) {
    (void)engine.ImportSingleFolder(window, request.importFlags, ownFilesOnly.items[i].path,
                                    nullptr);
  }
}

// True once the user (Ctrl-C) or the request's owner asked the import to stop.
bool StopAsked(const ImportRequest& request, const platform::StopSignals& signals) {
  return signals.Asked() || (request.stop != nullptr && request.stop->load());
}

// The state of the run on a terminal: a progress bar rewritten in place, against the count of a
// first walk that runs on a thread of its own meanwhile (also without the bar when `count`).
class ProgressLine {
 public:
  ProgressLine(const ImportRequest& request, VXList<TVXPath>& folders, VXList<TVXPath>& skip)
      : live_(request.progress) {
    if (!live_ && !request.count) return;
    if (request.kind == ImportRequest::Kind::kFiles) {  // counted as they are named
      total_ = folders.count;
      return;
    }
    std::vector<std::string> roots, left;
    for (int32_t i = 0; i < folders.count; i++) roots.push_back(folders.items[i].path);
    for (int32_t i = 0; i < skip.count; i++) left.push_back(skip.items[i].path);
    const bool recurse = request.kind != ImportRequest::Kind::kSingleFolder;
    counter_ = std::thread([this, roots, left, recurse, flags = request.importFlags] {
      total_ = CountMusicFiles(roots, left, recurse, flags, stop_);
    });
  }
  ~ProgressLine() { StopCounting(); }

  // The files the first walk counted; -1 while it counts or when it does not run.
  int64_t total() const { return total_.load(); }

  void Show(const ImportProgress& progress, double seconds) {
    if (live_) DrawProgressBar(FiguresOf(progress, seconds));
  }

  void Finish() {
    StopCounting();
    if (live_) ClearProgressBar();
  }

 private:
  void StopCounting() {
    stop_ = true;
    if (counter_.joinable()) counter_.join();
  }

  bool live_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> total_{-1};
  std::thread counter_;
};

struct PumpState {
  ImportSummary summary;
  int files = 0;
  std::string folder;  // the folder being read, for the observer
};

// Takes one message of the import; a folder done is told as a plain line unless the live bar runs.
void Handle(MVRENG_CMervale& engine, const MSG& msg, const ImportRequest& request,
            PumpState* state) {
  if (msg.message == WM_IMPORT_FOUNDSONG) {
    state->summary.added++;
    auto* song = reinterpret_cast<TMVR_Song*>(msg.lParam);
    if (song->SongID >= 0) state->summary.addedPaths.emplace_back(song->FilePath);
    engine.DeallocSong(song);
  } else if (msg.message == WM_IMPORT_STARTFOLDER) {
    auto* path = reinterpret_cast<char*>(msg.wParam);
    state->folder = DisplayPath(path);
    engine.DeallocString(path);
  } else if (msg.message == WM_IMPORT_FOLDERDONE) {
    auto* info = reinterpret_cast<TKnownDirInfo*>(msg.wParam);
    state->files += info->fileCount;
    state->summary.folders++;
    if (!request.progress) {
      // A line as each folder is done, also into a pipe or file, so a reader follows the import.
      const std::string line = FormatText("%s: %s\n", TerminalText(DisplayPath(info->path)).c_str(),
                                          Counted(info->fileCount, "file", "files").c_str());
      if (request.folderLine) {
        request.folderLine(line);
      } else {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
      }
    }
    engine.DeallocKnownDir(info);
  }
}

}  // namespace

int AllFormatsFlags() {
  int flags = 0;
  for (const platform::AudioFormat& format : platform::AudioFormats()) flags |= format.importBit;
  return flags;
}

ImportFigures FiguresOf(const ImportProgress& progress, double seconds) {
  ImportFigures figures;
  figures.seen = std::max(progress.files, progress.added + progress.known);
  figures.total = progress.total;
  figures.added = progress.added;
  figures.seconds = seconds;
  return figures;
}

bool RefusedAfterALook(MVRENG_CMervale::ImportRefusal reason) {
  using Refusal = MVRENG_CMervale::ImportRefusal;
  return reason == Refusal::kCannotOpen || reason == Refusal::kCannotParse ||
         reason == Refusal::kTooShort;
}

const char* RefusalText(MVRENG_CMervale::ImportRefusal reason) {
  using Refusal = MVRENG_CMervale::ImportRefusal;
  switch (reason) {
    case Refusal::kCannotOpen:
      return "cannot be opened";
    case Refusal::kCannotParse:
      return "cannot be read as music";
    case Refusal::kTooShort:
      return "too short";
    case Refusal::kPathTooLong:
      return "path too long to store";
    case Refusal::kNotRegularFile:
      return "not a regular file";
    case Refusal::kFormatLeftOut:
      return "a format not imported";
    case Refusal::kFolderPathTooLong:
      return "folder path too long to store";
    case Refusal::kFolderUnreadable:
      return "folder cannot be read";
    case Refusal::kFolderEnteredBefore:
      return "a link back into the walk";
    case Refusal::kNameNotStorable:
      return "its name holds a backslash, which a library path cannot";
    case Refusal::kAlreadyStored:
      return "already in the library";
  }
  return "passed over";
}

ImportSummary RunImport(MVRENG_CMervale& engine, const ImportRequest& request) {
  PumpState state;
  RemovedSongs removed(LibraryFolderOf(engine));
  if (!removed.Load(&state.summary.removedUnread)) return state.summary;
  VXList<TVXPath> folders, ownFilesOnly, skip;
  const bool files = request.kind == ImportRequest::Kind::kFiles;
  ToLibraryFolders(request.folders, files, &folders, &state.summary.unusable);
  ToLibraryFolders(request.ownFilesOnly, false, &ownFilesOnly, &state.summary.unusable);
  std::vector<std::string> unusableSkips;
  ToLibraryFolders(request.skip, false, &skip, &unusableSkips);

  PassedOverLists passed(state.summary);
  engine.SetImportListener(&passed);
  MovedFiles moves(engine);
  MVRENG_CMervale::KnownFiles* lent = request.known != nullptr ? request.known : &moves;
  KeepRemovedOut keepOut(removed, lent, &state.summary.keptOut);
  engine.SetKnownFiles(removed.empty() ? lent : &keepOut);
  const int songsBefore = engine.GetSongCount();
  // The first Ctrl-C stops the import cleanly; a second one ends the program at once.
  std::optional<platform::StopSignals> signals;
  signals.emplace(platform::StopSignals::kInterrupt, platform::StopSignals::Second::kEndsProgram);
  HWND window = CreateMessageWindow(nullptr);
  auto started = std::chrono::steady_clock::now();
  std::atomic<bool> done{false}, stopping{false};
  std::thread worker([&] {
    ImportOnWorker(engine, window, request, folders, ownFilesOnly, skip, stopping);
    done = true;
  });

  ProgressLine progress(request, folders, skip);
  auto figures = [&] {
    return ImportProgress{state.summary.folders, state.files,  state.summary.added,
                          passed.known(),        state.folder, progress.total()};
  };
  auto shown = started;
  for (;;) {
    MSG msg;
    // The queue is drained without waiting on it, with a short sleep once it is empty: the worker
    // then posts into a queue nobody waits on, instead of waking this thread for every song.
    bool got = PeekMessageWait(&msg, window, 0) != 0;
    if (got) {
      Handle(engine, msg, request, &state);
      if (request.observe) request.observe(figures());
    }
    if (!stopping && StopAsked(request, *signals)) {
      stopping = true;
      engine.KillImport();
    }
    if (!got && done) break;
    // The bar moves ten times a second, also while messages keep coming.
    const auto now = std::chrono::steady_clock::now();
    if (now - shown >= std::chrono::milliseconds(100)) {
      progress.Show(figures(), std::chrono::duration<double>(now - started).count());
      shown = now;
    }
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  (void)LoadCatalogueView(engine);  // the records this run linked
  for (MSG msg; PeekMessageWait(&msg, window, 0) != 0;) Handle(engine, msg, request, &state);
  progress.Finish();
  DestroyMessageWindow(window);
  engine.SetImportListener(nullptr);
  engine.SetKnownFiles(nullptr);
  signals.reset();

  if (request.recordFolders && request.kind == ImportRequest::Kind::kTree) {
    for (int32_t i = 0; i < folders.count; i++) {
      std::string folder = folders.items[i].path;
      if (folder.empty() || folder.back() != '\\') folder += '\\';
      platform::FileStatus status;
      if (!platform::GetFileStatus(folder.c_str(), &status) || !status.isDirectory) continue;
      // A folder that cannot be recorded is still imported; the update then walks it as the
      // folder of its songs.
      (void)RecordMusicFolder(engine, folder);
    }
  }
  if (request.kind == ImportRequest::Kind::kFiles && !removed.empty()) {
    // A removed song's file named by itself is wanted again. Read anew under the hold: a
    // removal may have noted another file meanwhile.
    LibraryHold hold(engine);
    RemovedSongs now(LibraryFolderOf(engine));
    std::string error;
    if (!now.Load(&error) || !now.Take(state.summary.addedPaths, &error)) {
      LogLine(kLongLogBufferBytes, "Mervale::Import - Songs added back stay in %s: %s",
              now.file().c_str(), error.c_str());
    }
  }
  // What was stored, not what was announced: the message goes out whatever AddSong answered.
  const int announced = state.summary.added;
  state.summary.added = engine.GetSongCount() - songsBefore;
  state.summary.notStored = announced > state.summary.added ? announced - state.summary.added : 0;
  if (request.known == nullptr) {
    state.summary.moved = moves.moved();
    state.summary.notStored += moves.failed();
  }
  state.summary.known = passed.known();
  // The refusals counted are the ones named, also when a stop left a folder's report unsent.
  state.summary.refused = static_cast<int>(state.summary.refusedFiles.size());
  state.summary.stopped = stopping;
  (void)platform::TakeStandInRefusal(&state.summary.standInRefusal);
  state.summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return state.summary;
}
