// Benchmarks of the database file: the whole-file rewrite against `cp` of the same file, opening
// a large library (indexes included), and adding songs one by one into an empty library (every
// 100th addition fills the margin and rewrites the file). Single-threaded.
//
// Workloads (choose with --benchmark_filter):
//   BM_Rewrite/10000        Write(null) of a 10,000-song library (about 45 MB)
//   BM_CopyWithCp/10000     `cp` of the same file, for comparison in the same run
//   BM_CopyWithCpAndSync/10000  `cp` followed by `sync` of the copy (the rewrite syncs too)
//   BM_Open/100000          Open of a 100,000-song library (about 450 MB)
//   BM_AddOneByOne/10000    10,000 AddNew/Update into an empty library

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/WDB_CDatabase.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

namespace {

constexpr const char* kLibrary = "C:\\Wexbridge.wdb";

// A folder of its own for the run, mapped to C: and made the working folder (for "wdb.log").
const std::filesystem::path& BenchFolder() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/mervale-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::filesystem::path path = made != nullptr ? made : "/tmp";
    platform::MapDrive('C', path.string());
    std::filesystem::current_path(path);
    return path;
  }();
  return folder;
}

std::string HostLibrary() { return platform::HostPath(kLibrary); }

void FillSong(CTSongs& songs, int32_t i) {
  std::memset(songs.recordBuffer, 0, static_cast<size_t>(songs.recordSize));
  songs.ExchangeFields(false);
  songs.SongID = i;
  std::snprintf(songs.Title, sizeof(songs.Title), "Song number %d", i);
  std::snprintf(songs.Artist, sizeof(songs.Artist), "Artist %d", i % 700);
  std::snprintf(songs.Album, sizeof(songs.Album), "Album %d", i % 1500);
  std::snprintf(songs.FilePath, sizeof(songs.FilePath), "C:\\Music\\Artist %d\\Album %d\\%05d.mp3",
                i % 700, i % 1500, i);
  songs.Length = 180000 + i % 60000;
  songs.Genre = static_cast<int16_t>(i % 126);
  songs.FileSize = 4000000 + i;
}

// Writes a library holding `count` songs at kLibrary, quickly: the songs' area is first grown to
// `count` free slots by a rewrite, the records are written straight into it, and a last rewrite
// gives the table its usual margin.
bool BuildLibrary(int32_t count) {
  std::filesystem::remove(HostLibrary());
  {
    CDBWexbridge creator;
    if (!creator.Create(kLibrary)) return false;
  }
  CDBWexbridge database;
  if (!database.Open(kLibrary)) return false;
  auto* songs = static_cast<CTSongs*>(database.FindTable("Songs"));
  const int32_t usualMargin = songs->margin;
  songs->margin = count;
  if (!database.Write(nullptr)) return false;
  songs = static_cast<CTSongs*>(database.FindTable("Songs"));
  if (!platform::SeekFile(database.file, songs->dataOffset)) return false;
  for (int32_t i = 0; i < count; i++) {
    FillSong(*songs, i);
    songs->ExchangeFields(true);
    if (!platform::WriteBytes(database.file, songs->recordBuffer,
                              static_cast<size_t>(songs->recordSize))) {
      return false;
    }
  }
  if (!platform::FlushFile(database.file)) return false;
  songs->recordCount = count;
  songs->addedSinceWrite = count;
  songs->nextID = count;
  songs->margin = usualMargin;
  if (!database.Write(nullptr)) return false;
  database.modified = false;
  return database.Close(nullptr);
}

void BM_Rewrite(benchmark::State& state) {
  BenchFolder();
  if (!BuildLibrary(static_cast<int32_t>(state.range(0)))) state.SkipWithError("no library");
  CDBWexbridge database;
  if (!database.Open(kLibrary)) state.SkipWithError("cannot open");
  for (auto _ : state) {
    if (!database.Write(nullptr)) state.SkipWithError("rewrite failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(HostLibrary())));
  database.modified = false;
}
BENCHMARK(BM_Rewrite)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void Copy(benchmark::State& state, bool sync) {
  BenchFolder();
  if (!BuildLibrary(static_cast<int32_t>(state.range(0)))) state.SkipWithError("no library");
  const std::string command =
      "cp -f '" + HostLibrary() + "' '" + (BenchFolder() / "copy.wdb").string() + "'" +
      (sync ? " && sync '" + (BenchFolder() / "copy.wdb").string() + "'" : "");
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(HostLibrary())));
}
void BM_CopyWithCp(benchmark::State& state) { Copy(state, false); }
void BM_CopyWithCpAndSync(benchmark::State& state) { Copy(state, true); }
BENCHMARK(BM_CopyWithCp)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CopyWithCpAndSync)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_Open(benchmark::State& state) {
  BenchFolder();
  if (!BuildLibrary(static_cast<int32_t>(state.range(0)))) state.SkipWithError("no library");
  for (auto _ : state) {
    CDBWexbridge database;
    if (!database.Open(kLibrary)) state.SkipWithError("cannot open");
    state.PauseTiming();
    database.modified = false;
    (void)database.Close(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Open)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_AddOneByOne(benchmark::State& state) {
  BenchFolder();
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    if (!BuildLibrary(0)) state.SkipWithError("no library");
    CDBWexbridge database;
    if (!database.Open(kLibrary)) state.SkipWithError("cannot open");
    state.ResumeTiming();
    for (int32_t i = 0; i < count; i++) {
      auto* songs = static_cast<CTSongs*>(database.FindTable("Songs"));
      if (!songs->AddNew()) state.SkipWithError("AddNew failed");
      FillSong(*songs, songs->nextID);
      if (!songs->Update()) state.SkipWithError("Update failed");
    }
    state.PauseTiming();
    database.modified = false;
    (void)database.Close(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddOneByOne)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
