// Benchmarks of the table engine. Workloads (choose with --benchmark_filter=NAME):
//   VXListAppendSongs/N  appending N songs of about 4.5 KB to a list that grows 10 slots a time
//   RebuildSongIndexes   rebuilding the three song indexes over 100,000 songs in one pass
//   SeekFilePath         10,000 indexed SeekString calls on "FilePath"
//   AddCurrent           inserting one record into a 100,000-entry text index
//   RunQuerySevenTerms   a table query of seven opContains terms as an or-list over 100,000 songs
//   WalkSongs            MoveFirst and MoveNext over every song, one record read per move
//   WalkWithDeletions    the same walk with 10,000 songs in the deleted list
// The song table lives in a temporary file of about 450 MB, written once per run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "schema/LibraryRecords.h"
#include "schema/LibraryTables.h"

namespace {

constexpr int32_t kSongs = 100000;

std::string FilePathOf(int32_t i) {
  return "C:\\Music\\Artist " + std::to_string(i % 997) + "\\Album " + std::to_string(i % 4001) +
         "\\" + std::to_string(i) + " Song title.mp3";
}

// The song table over its temporary file, built on first use and kept for the whole run.
class SongLibrary {
 public:
  static SongLibrary& Get() {
    static SongLibrary library;
    return library;
  }
  CTSongs songs;

 private:
  SongLibrary() {
    char pattern[] = "/tmp/mervale-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/songs.dat";
    file_ = std::fopen(path_.c_str(), "w+b");
    if (file_ == nullptr || !songs.Create() || !songs.AllocateRecordBuffer()) std::abort();
    std::mt19937 random(7);
    for (int32_t i = 0; i < kSongs; i++) {
      std::memset(songs.recordBuffer, 0, static_cast<size_t>(songs.recordSize));
      songs.ExchangeFields(false);
      songs.SongID = i;
      std::snprintf(songs.Title, sizeof(songs.Title), "Song title %d", i);
      std::snprintf(songs.Artist, sizeof(songs.Artist), "Artist %d", i % 997);
      std::snprintf(songs.Album, sizeof(songs.Album), "Album %d", i % 4001);
      std::snprintf(songs.FilePath, sizeof(songs.FilePath), "%s", FilePathOf(i).c_str());
      if (i % 10 == 0) std::snprintf(songs.Comment, sizeof(songs.Comment), "ripped from CD %d", i);
      songs.Genre = static_cast<int16_t>(random() % 140 < 126 ? random() % 126 : 255);
      songs.Plays = static_cast<int32_t>(random() % 50);
      songs.ExchangeFields(true);
      if (std::fwrite(songs.recordBuffer, 1, static_cast<size_t>(songs.recordSize), file_) !=
          static_cast<size_t>(songs.recordSize)) {
        std::abort();
      }
    }
    std::fflush(file_);
    songs.file = file_;
    songs.dataOffset = 0;
    songs.recordCount = kSongs;
    // As a table read from its file: the records into the table's store, the indexes built.
    if (!songs.LoadRecords()) std::abort();
  }
  ~SongLibrary() {
    std::fclose(file_);
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::string path_;
  FILE* file_ = nullptr;
};

void VXListAppendSongs(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  TMVR_Song song;
  for (auto _ : state) {
    VXList<TMVR_Song> list;
    for (int32_t i = 0; i < count; i++) {
      song.SongID = i;
      list.Add(song);
    }
    benchmark::DoNotOptimize(list.items);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(VXListAppendSongs)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void RebuildSongIndexes(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  for (auto _ : state) songs.RebuildIndexes();
  state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(RebuildSongIndexes)->Unit(benchmark::kMillisecond);

void SeekFilePath(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  std::mt19937 random(11);
  std::string paths[10000];
  for (std::string& path : paths) path = FilePathOf(static_cast<int32_t>(random() % kSongs));
  for (auto _ : state) {
    for (const std::string& path : paths) {
      if (!songs.SeekString("FilePath", path.c_str())) std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(SeekFilePath)->Unit(benchmark::kMillisecond);

void AddCurrent(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  songs.RebuildIndexes();
  WDB_Index& paths = *songs.indexes.items[2];
  std::mt19937 random(13);
  for (auto _ : state) {
    // An existing record stands in for an appended one; the entry count grows by one a time.
    songs.current = static_cast<int32_t>(random() % kSongs);
    if (!paths.AddCurrent()) std::abort();
  }
  state.counters["entries"] = paths.entries.count;
  songs.RebuildIndexes();
}
BENCHMARK(AddCurrent)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void RunQuerySevenTerms(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  VXList<WDB_Query*> terms;
  for (const char* field :
       {"Title", "Album", "Artist", "TrackName", "FilePath", "Comment", "Genre"}) {
    terms.Add(WDB_Query::Text(field, opContains, "cd 4711"));
  }
  VXList<int32_t> results;
  for (auto _ : state) {
    if (!songs.RunQuery(&terms, nullptr, &results)) {
      state.SkipWithError("the query failed");
      break;
    }
    benchmark::DoNotOptimize(results.count);
  }
  state.counters["matches"] = results.count;
  for (int32_t i = 0; i < terms.count; i++) delete terms.items[i];
}
BENCHMARK(RunQuerySevenTerms)->Unit(benchmark::kMillisecond);

void WalkSongs(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  for (auto _ : state) {
    int32_t visited = 0;
    for (bool on = songs.MoveFirst(nullptr, false); on; on = songs.MoveNext(nullptr, false)) {
      visited++;
    }
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(WalkSongs)->Unit(benchmark::kMillisecond);

void WalkWithDeletions(benchmark::State& state) {
  CTSongs& songs = SongLibrary::Get().songs;
  for (int32_t i = 0; i < kSongs; i += 10) songs.deleted.Add(i);
  for (auto _ : state) {
    int32_t visited = 0;
    for (bool on = songs.MoveFirst(nullptr, false); on; on = songs.MoveNext(nullptr, false)) {
      visited++;
    }
    if (visited != kSongs - kSongs / 10) std::abort();
  }
  songs.deleted.RemoveAll();
  state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(WalkWithDeletions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
