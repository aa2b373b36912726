// Benchmarks of the library facade on a library of 100,000 songs and 100,000 artists. Workloads
// (choose with --benchmark_filter): FindSongByPath of random stored paths, FindSongsByText of a
// word, GetSongCount of a free-text marker, FindSongsBySQL with two terms, FindSongsByFaves(20),
// FindSongsBySQL returning 12,500 to 100,000 songs (linear in the count), FindArtists.
// The library file is built once under $MERVALE_BENCH_DIR (default /tmp/mervale-bench) and
// reused; single-threaded.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/AsciiCase.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

namespace {

constexpr int kSongs = 100000;
constexpr int kArtists = 100000;
constexpr char kLibraryFolder[] = "C:\\Lib\\";
constexpr char kLibraryFile[] = "C:\\Lib\\Wexbridge.wdb";

// A made-up name of `words` words, the same for the same seed.
std::string MadeUpName(uint32_t seed, int words) {
  static const char* const kSyllables[] = {"ka",  "lo",   "mi",  "ne",  "ru",  "sa",  "to",  "vi",
                                           "bre", "dan",  "fel", "gor", "hin", "jul", "mar", "pol",
                                           "qua", "ster", "wen", "zor", "ash", "el",  "om",  "ut"};
  std::mt19937 random(seed);
  std::string name;
  for (int w = 0; w < words; w++) {
    if (w > 0) name += ' ';
    size_t start = name.size();
    int syllables = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < syllables; s++) name += kSyllables[random() % std::size(kSyllables)];
    name[start] = platform::AsciiUpper(name[start]);
  }
  return name;
}

std::string ArtistName(int i) { return MadeUpName(1000003u + static_cast<uint32_t>(i % 5000), 2); }
std::string AlbumName(int i) { return MadeUpName(2000003u + static_cast<uint32_t>(i % 9000), 3); }
std::string SongTitle(int i) {
  return MadeUpName(3000003u + static_cast<uint32_t>(i), 3) + (i % 100 == 0 ? " zebra" : "");
}

// Folders by artist and album, the track number and the title, as a ripped library has them.
std::string SongPath(int i) {
  return "C:\\Music\\" + ArtistName(i) + "\\" + AlbumName(i) + "\\" + std::to_string(1 + i % 20) +
         " " + SongTitle(i) + ".mp3";
}

// Points the platform layer at the benchmark folder: drive C:, registry and logs live there.
std::filesystem::path PrepareEnvironment() {
  const char* chosen = std::getenv("MERVALE_BENCH_DIR");
  std::filesystem::path root = chosen != nullptr ? chosen : "/tmp/mervale-bench";
  std::filesystem::create_directories(root / "c" / "Lib");
  std::filesystem::create_directories(root / "registry");
  setenv("WEXBRIDGE_DRIVES", ("C=" + (root / "c").string()).c_str(), 1);
  setenv("WEXBRIDGE_REGISTRY", (root / "registry").c_str(), 1);
  setenv("WEXBRIDGE_LOG", (root / "mervale.log").c_str(), 1);
  std::filesystem::current_path(root);
  return root;
}

// Builds a table's definition from its class.
bool DefineLibraryTable(WDB_CTable* table) {
  if (auto* t = dynamic_cast<CTSongs*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTSources*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTBurns*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTBurnFails*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTPlaylists*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTPlaylistCats*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTArtists*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTAlbums*>(table)) return t->Create();
  if (auto* t = dynamic_cast<CTGenres*>(table)) return t->Create();
  return false;
}

// Writes a library file whose song and artist tables have room for the whole fixture, so that
// filling them never rewrites the file; then fills them and writes it once with normal margins.
bool BuildLibrary() {
  {
    CDBWexbridge db;
    if (!db.WDB_CDatabase::Create(kLibraryFile)) return false;
    for (int i = 0; i < 9; i++) {
      WDB_CTable* table = db.CreateTableClass(i);
      if (table == nullptr || !DefineLibraryTable(table)) return false;
      if (i == 0 || i == 6) table->margin = kSongs + 10;
      if (!db.AddTable(table)) {
        delete table;
        return false;
      }
    }
    db.isOpen = true;
    db.modified = true;
    if (!db.Close(nullptr)) return false;
  }
  CDBWexbridge db;
  if (!db.Open(kLibraryFile)) return false;
  auto* songs = dynamic_cast<CTSongs*>(db.FindTable("Songs"));
  auto* artists = dynamic_cast<CTArtists*>(db.FindTable("Artists"));
  if (songs == nullptr || artists == nullptr) return false;
  std::mt19937 random(7);
  auto song = std::make_unique<TMVR_Song>();
  for (int i = 0; i < kSongs; i++) {
    *song = TMVR_Song();
    std::snprintf(song->Title, sizeof(song->Title), "%s", SongTitle(i).c_str());
    std::snprintf(song->Artist, sizeof(song->Artist), "%s", ArtistName(i).c_str());
    std::snprintf(song->Album, sizeof(song->Album), "%s", AlbumName(i).c_str());
    std::snprintf(song->Comment, sizeof(song->Comment), "ripped from disc %d", i % 700);
    std::snprintf(song->FilePath, sizeof(song->FilePath), "%s", SongPath(i).c_str());
    song->Genre = static_cast<int16_t>(i % 126);
    song->Year = static_cast<int16_t>(1950 + i % 70);
    song->Plays = static_cast<int32_t>(random() % 1000);
    if (!songs->AddNew()) return false;
    songs->XferFromSong(*song);
    if (!songs->Update()) return false;
  }
  for (int i = 0; i < kArtists; i++) {
    if (!artists->AddNew()) return false;
    std::snprintf(artists->Name, sizeof(artists->Name), "%s",
                  MadeUpName(static_cast<uint32_t>(i), 2).c_str());
    if (!artists->Update()) return false;
  }
  songs->margin = 100;
  artists->margin = 100;
  return db.Close(nullptr);
}

// The engine, opened once on the fixture for all benchmarks.
MVRENG_CMervale* Engine() {
  static CDBWexbridge* database = new CDBWexbridge();
  static MVRENG_CMervale* engine = [] {
    auto* made = new MVRENG_CMervale();
    if (!made->Initialize(database)) std::abort();
    return made;
  }();
  return engine;
}

// Holds the terms of one query.
struct Query {
  std::vector<std::unique_ptr<WDB_Query>> terms;
  VXList<WDB_Query*> list;
  void Add(WDB_Query* term) {
    terms.emplace_back(term);
    list.Add(term);
  }
};

void BM_FindSongByPath(benchmark::State& state) {
  std::mt19937 random(11);
  std::vector<std::string> paths;
  for (int i = 0; i < 10000; i++) paths.push_back(SongPath(static_cast<int>(random() % kSongs)));
  auto song = std::make_unique<TMVR_Song>();
  size_t next = 0;
  for (auto _ : state) {
    bool found = Engine()->FindSongByPath(*song, paths[next].c_str(), 0);
    if (!found) state.SkipWithError("a stored path was not found");
    next = (next + 1) % paths.size();
  }
}
BENCHMARK(BM_FindSongByPath);

void BM_FindSongsByTextWord(benchmark::State& state) {
  for (auto _ : state) {
    VXList<TMVR_Song>* found = Engine()->FindSongsByText("zebra");
    state.counters["songs"] = found == nullptr ? -1 : found->count;
    Engine()->DeallocSongList(found, true);
  }
}
BENCHMARK(BM_FindSongsByTextWord)->Unit(benchmark::kMillisecond);

// The same search compared without regard to case or accents (the program's setting).
void BM_FindSongsByTextWordFolded(benchmark::State& state) {
  Engine()->SetAccentFolding(true);
  for (auto _ : state) {
    VXList<TMVR_Song>* found = Engine()->FindSongsByText("zebra");
    state.counters["songs"] = found == nullptr ? -1 : found->count;
    Engine()->DeallocSongList(found, true);
  }
  Engine()->SetAccentFolding(false);
}
BENCHMARK(BM_FindSongsByTextWordFolded)->Unit(benchmark::kMillisecond);

void BM_GetSongCountOfMarker(benchmark::State& state) {
  Query marker;
  marker.Add(WDB_Query::Text("", opContains, "zebra"));
  for (auto _ : state) state.counters["songs"] = Engine()->GetSongCount(marker.list);
}
BENCHMARK(BM_GetSongCountOfMarker)->Unit(benchmark::kMillisecond);

void BM_FindSongsBySQLTwoTerms(benchmark::State& state) {
  Query query;
  query.Add(WDB_Query::Text("Artist", opIs, ArtistName(42).c_str()));
  query.Add(WDB_Query::Number("Year", opGE, 1990));
  for (auto _ : state) {
    VXList<TMVR_Song>* found = Engine()->FindSongsBySQL(query.list);
    state.counters["songs"] = found == nullptr ? -1 : found->count;
    Engine()->DeallocSongList(found, true);
  }
}
BENCHMARK(BM_FindSongsBySQLTwoTerms)->Unit(benchmark::kMillisecond);

void BM_FindSongsByFaves20(benchmark::State& state) {
  for (auto _ : state) {
    VXList<TMVR_Song>* found = Engine()->FindSongsByFaves(20);
    state.counters["songs"] = found == nullptr ? -1 : found->count;
    Engine()->DeallocSongList(found, true);
  }
}
BENCHMARK(BM_FindSongsByFaves20)->Unit(benchmark::kMillisecond);

// Songs 0 to n-1 by identifier: the result grows with n while the table scan stays the same.
void BM_FindSongsBySQLReturningN(benchmark::State& state) {
  Query query;
  if (state.range(0) < kSongs)
    query.Add(WDB_Query::Number("SongID", opLT, static_cast<int32_t>(state.range(0))));
  for (auto _ : state) {
    VXList<TMVR_Song>* found = Engine()->FindSongsBySQL(query.list);
    state.counters["songs"] = found == nullptr ? -1 : found->count;
    Engine()->DeallocSongList(found, true);
  }
}
BENCHMARK(BM_FindSongsBySQLReturningN)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(kSongs)
    ->Unit(benchmark::kMillisecond);

void BM_FindArtists(benchmark::State& state) {
  VXList<TMVR_Artist> list;
  for (auto _ : state) {
    list.RemoveAll();
    if (!Engine()->FindArtists(list)) state.SkipWithError("no artist table");
    state.counters["artists"] = list.count;
  }
}
BENCHMARK(BM_FindArtists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::filesystem::path root = PrepareEnvironment();
  if (!std::filesystem::exists(root / "c" / "Lib" / "wexbridge.wdb") &&
      !std::filesystem::exists(root / "c" / "Lib" / "Wexbridge.wdb")) {
    std::fprintf(stderr, "Building the %d-song library under %s ...\n", kSongs, root.c_str());
    if (!BuildLibrary()) {
      std::fprintf(stderr, "Could not build the library\n");
      return 1;
    }
  }
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key);
  RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLibraryFolder),
                 sizeof(kLibraryFolder));
  RegCloseKey(key);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
