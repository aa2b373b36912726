// Benchmarks of the music import over a generated corpus of 5,000 files (80% tagged MP3, 10%
// WAV, 10% WMA) in an Artist\Album folder tree. Workloads (choose with --benchmark_filter):
//   BM_ImportAllFolders  the whole tree into an empty library (files per second)
//   BM_TagLibOnly        TagLib alone opening every file and reading its tags and length
//   BM_ReadAudioFile     the platform layer's audio reader (kind by content, length cap, tags)
//   BM_WalkOnly          the tree walk and file listing without importing a file
//   BM_AddSongOnly       storing 5,000 prepared songs into an empty library
// The corpus is built once under $MERVALE_BENCH_DIR (default /tmp/mervale-bench-import) and
// reused; every run is single-threaded apart from the worker thread the import runs on.

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/AudioFile.h"
#include "platform/FolderSearch.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"

#include "bench/MusicTree.h"

namespace {

namespace fs = std::filesystem;

// Both the number of files written and the count that the import and walk benchmarks demand. The
// marker corpus.done does not record it, so after a change the old corpus has to be deleted by
// hand.
constexpr int kFiles = 5000;
constexpr char kLibraryFolder[] = "C:\\Lib\\";
constexpr char kLibraryFile[] = "C:\\Lib\\Wexbridge.wdb";
// Resolves through the D= entry of WEXBRIDGE_DRIVES to the folder d/Corpus below Root(), where
// BuildCorpus writes.
constexpr char kCorpus[] = "D:\\Corpus";
constexpr int kAllFormats = kImportMpeg | kImportWav | kImportWma;

// The environment is read on the first call only; the folder then stays fixed for the whole
// process.
fs::path Root() {
  static const fs::path root = [] {
    const char* chosen = std::getenv("MERVALE_BENCH_DIR");
    return fs::path(chosen != nullptr ? chosen : "/tmp/mervale-bench-import");
  }();
  return root;
}

// One file under its two names: the drive-letter path for the engine and the platform layer, and
// the host path for writing it and for TagLib.
struct CorpusFile {
  std::string libraryPath;
  fs::path hostPath;
};

// Empty until BuildCorpus has run, and in the order of the song numbers. BuildCorpus appends
// without clearing, so it may run only once per process.
std::vector<CorpusFile>& Corpus() {
  static std::vector<CorpusFile> files;
  return files;
}

// Writes the corpus unless a complete one is there already.
void BuildCorpus() {
  const fs::path done = Root() / "d" / "corpus.done";
  const bool present = fs::exists(done);
  for (int i = 0; i < kFiles; ++i) {
    const fs::path relative = bench_tree::RelativePath(i);
    std::string libraryPath = kCorpus;
    // Joins the parts with backslashes: a relative path A/B/c.mp3 becomes D:\Corpus\A\B\c.mp3.
    for (const fs::path& part : relative) libraryPath += "\\" + part.string();
    CorpusFile file{libraryPath, Root() / "d" / "Corpus" / relative};
    // The entry is added even when the files already exist, because the benchmarks take their
    // paths from this list and not from the disk.
    Corpus().push_back(file);
    if (!present && !bench_tree::WriteSong(file.hostPath, i)) {
      std::fprintf(stderr, "cannot write %s\n", file.hostPath.c_str());
      std::exit(1);
    }
  }
  // Written last, so a build that was cut short leaves no marker and the next run writes every
  // file again.
  if (!present) mervale_test::WriteBytesTo(done, "");
}

// Must run before any benchmark: it sets up the drive mapping and the registry folder, stores the
// library path there and fills Corpus(). The variables are set ahead of the registry calls so that
// the key lands below Root().
void PrepareEnvironment() {
  fs::create_directories(Root() / "c" / "Lib");
  fs::create_directories(Root() / "d");
  fs::create_directories(Root() / "registry");
  const std::string drives = "C=" + (Root() / "c").string() + ";D=" + (Root() / "d").string();
  setenv("WEXBRIDGE_DRIVES", drives.c_str(), 1);
  setenv("WEXBRIDGE_REGISTRY", (Root() / "registry").c_str(), 1);
  setenv("WEXBRIDGE_LOG", (Root() / "mervale.log").c_str(), 1);
  fs::current_path(Root());
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key) == ERROR_SUCCESS) {
    // The size counts the closing zero, as REG_SZ data should: 7 characters and the zero make 8
    // bytes.
    RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLibraryFolder),
                   sizeof(kLibraryFolder));
    RegCloseKey(key);
  }
  BuildCorpus();
}

// Receives and gives back every message the import posts, on its own thread.
class MessageSink {
 public:
  // The engine is held by reference and must outlive the sink, so callers declare the sink after
  // it.
  explicit MessageSink(MVRENG_CMervale& engine) : engine_(engine) {
    window_ = CreateMessageWindow(nullptr);
  }
  ~MessageSink() { DestroyMessageWindow(window_); }
  HWND window() const { return window_; }

  // Gives back what is queued.
  void Drain() {
    MSG msg;
    while (PeekMessageWait(&msg, window_, 0)) {
      // Each of these messages carries an engine allocation that the receiver has to give back:
      // the song in lParam, the folder record and the folder name in wParam. Other messages are
      // taken off the queue and ignored.
      if (msg.message == WM_IMPORT_FOUNDSONG) {
        engine_.DeallocSong(reinterpret_cast<TMVR_Song*>(msg.lParam));
      } else if (msg.message == WM_IMPORT_FOLDERDONE) {
        engine_.DeallocKnownDir(reinterpret_cast<TKnownDirInfo*>(msg.wParam));
      } else if (msg.message == WM_IMPORT_STARTFOLDER) {
        engine_.DeallocString(reinterpret_cast<char*>(msg.wParam));
      }
    }
  }

 private:
  MVRENG_CMervale& engine_;
  HWND window_;
};

void BM_ImportAllFolders(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Every pass starts without a library file; songs left from an earlier pass would spoil the
    // count check below.
    fs::remove(Root() / "c" / "Lib" / "Wexbridge.wdb");
    CDBWexbridge database;
    MVRENG_CMervale engine;
    if (!engine.Initialize(&database)) {
      state.SkipWithError("Initialize failed");
      return;
    }
    MessageSink sink(engine);
    VXList<TVXPath> skip;
    std::string folder = kCorpus;
    state.ResumeTiming();

    bool done = false;
    // The import runs on a second thread while this one only waits, so its messages stay queued
    // until Drain. The join also makes it safe to read done, which the worker writes.
    std::thread worker(
        [&] { done = engine.ImportAllFolders(sink.window(), kAllFormats, folder.data(), skip); });
    worker.join();

    state.PauseTiming();
    // Comes after the join, when no more messages can arrive from the import, and before Shutdown,
    // while the engine can still take its allocations back.
    sink.Drain();
    if (!done || engine.GetSongCount() != kFiles) {
      state.SkipWithError("import incomplete");
    }
    (void)engine.Shutdown(nullptr);  // outside the timing; the figure is the import's
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_TagLibOnly(benchmark::State& state) {
  size_t characters = 0;
  int64_t totalMs = 0;
  for (auto _ : state) {
    for (const CorpusFile& file : Corpus()) {
      TagLib::FileRef ref(file.hostPath.c_str());
      if (ref.isNull() || ref.audioProperties() == nullptr) {
        state.SkipWithError("TagLib could not read a corpus file");
        return;
      }
      const TagLib::Tag* tag = ref.tag();
      // The sums exist only to use what was read; handing them to DoNotOptimize keeps the compiler
      // from dropping the reads.
      characters += tag->title().size() + tag->artist().size() + tag->album().size() +
                    tag->comment().size() + tag->genre().size();
      totalMs += ref.audioProperties()->lengthInMilliseconds();
    }
  }
  benchmark::DoNotOptimize(characters);
  benchmark::DoNotOptimize(totalMs);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ReadAudioFile(benchmark::State& state) {
  int64_t totalMs = 0;
  for (auto _ : state) {
    for (const CorpusFile& file : Corpus()) {
      // A fresh record for each file, so nothing carries over from the one before.
      platform::AudioInfo info;
      if (!platform::ReadAudioFile(file.libraryPath.c_str(), &info)) {
        state.SkipWithError("a corpus file was refused");
        return;
      }
      totalMs += info.lengthMs;
    }
  }
  benchmark::DoNotOptimize(totalMs);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_WalkOnly(benchmark::State& state) {
  // The same walk as the import, listing each folder's music files with the five masks.
  for (auto _ : state) {
    int found = 0;
    std::vector<std::string> folders = {std::string(kCorpus) + "\\"};
    while (!folders.empty()) {
      // Taking the last entry makes the walk depth first, with no recursion.
      const std::string folder = folders.back();
      folders.pop_back();
      WIN32_FIND_DATAA data;
      HANDLE search = FindFirstFileA((folder + "*").c_str(), &data);
      for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &data)) {
        // Skipping names that begin with a dot leaves out "." and "..", which would otherwise be
        // pushed again without end.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != '.') {
          folders.push_back(folder + data.cFileName + "\\");
        }
      }
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
      // With the listing above, each folder costs six searches. The masks name different
      // extensions, so a file is counted once.
      for (const char* mask : {"*.mp1", "*.mp2", "*.mp3", "*.wav", "*.wma"}) {
        search = FindFirstFileA((folder + mask).c_str(), &data);
        for (bool more = search != INVALID_HANDLE_VALUE; more;
             more = FindNextFileA(search, &data)) {
          ++found;
        }
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
      }
    }
    if (found != kFiles) state.SkipWithError("walk found a different number of files");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_AddSongOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Root() / "c" / "Lib" / "Wexbridge.wdb");
    CDBWexbridge database;
    MVRENG_CMervale engine;
    if (!engine.Initialize(&database)) {
      state.SkipWithError("Initialize failed");
      return;
    }
    state.ResumeTiming();
    for (const CorpusFile& file : Corpus()) {
      TMVR_Song song;
      TMVR_Song found;
      // At most size - 1 characters are copied and the last byte is left alone, so a path that
      // fills the field relies on that byte already being zero.
      std::strncpy(song.FilePath, file.libraryPath.c_str(), sizeof(song.FilePath) - 1);
      std::strncpy(song.Title, "Title", sizeof(song.Title) - 1);
      // The lookup before each insertion is part of the measured time; a path already stored is
      // passed over.
      if (engine.FindSongByPath(found, song.FilePath, 0)) continue;
      benchmark::DoNotOptimize(engine.AddSong(song, false));
    }
    state.PauseTiming();
    (void)engine.Shutdown(nullptr);  // outside the timing; the figure is the import's
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Wall-clock time is needed because the calling thread sleeps in join; its own CPU time would
// leave out the worker's. One iteration is a whole import, repeated five times to show the spread.
BENCHMARK(BM_ImportAllFolders)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_TagLibOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ReadAudioFile)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_AddSongOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the arguments are parsed, so even a mistyped option is reported only once the
  // corpus is in place.
  PrepareEnvironment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
