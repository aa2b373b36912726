// Side-by-side benchmark: the same workloads on the music library (through MVRENG_CMervale) and
// on SQLite (a songs table of the same 35 columns, case-insensitive indexes on title and file
// path, WAL with synchronous=NORMAL, one transaction per added song), on generated songs (fixed
// seed) at N = 1,000, 10,000 and 100,000. Workloads (choose with --workloads=a,b,...):
//   add       add all N songs one by one into an empty library
//   open      open a library of N songs from its file alone until it answers, beside SQLite's
//             open
//   openread  the library's usual open, with the cache its last close wrote, beside SQLite's
//             open and read of every row
//   lookup    10,000 finds by file path
//   text      free-text search for 20 words over title, album, artist, track name, path, comment
//   faves     the 20 most played songs
//   count     count the songs matching two terms (artist contains "the", year >= 2000)
//   delete    mark and then remove 1,000 songs, one call each
//   size      bytes of the library file
//   memory    peak resident memory of a process that opens the file of N songs, answers each
//             query once (lookup, text, faves, count) and closes it: this program run again as a
//             child per side (--child=library or sqlite), its peak (VmHWM) less the peak of a
//             child that only makes the songs (--child=idle)
// Each figure is the median of --reps runs (default 5); the table of medians and ratios goes to
// stdout, the figures to --csv. Both systems must give the same answers; any difference is
// reported and makes the exit status 1. --smoke: N = 1,000, one run. Single-threaded; everything
// lives in a temporary folder (--dir, removed unless --keep; fixtures found there are reused).

#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/WDB_CTable.h"
#include "engine/WDB_Query.h"
#include "library/MVRENG_CMervale.h"
#include "platform/AsciiCase.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryRecords.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 20240917;
constexpr int kTracksPerAlbum = 10;
constexpr int kLookups = 10000;
constexpr int kSearchWords = 20;
constexpr int kFavourites = 20;
constexpr int kDeletions = 1000;
constexpr char kCountWord[] = "the";
constexpr int16_t kCountYear = 2000;
constexpr char kLibraryFolder[] = "C:\\Lib\\";
constexpr char kLiveSqlite[] = "live.db";   // in the working folder
constexpr char kPeakFile[] = "child-peak";  // where a memory child leaves its peak memory

[[noreturn]] void Fatal(const std::string& what) {
  std::fprintf(stderr, "bench_compare: %s\n", what.c_str());
  std::exit(2);
}

// ---------------------------------------------------------------------------------------------
// Generated songs

constexpr const char* kAdjectives[] = {
    "Silver",  "Broken",   "Golden", "Electric", "Silent",  "Burning",   "Crystal",  "Velvet",
    "Frozen",  "Hollow",   "Wild",   "Lonely",   "Bright",  "Dark",      "Empty",    "Endless",
    "Fading",  "Falling",  "Gentle", "Hidden",   "Lost",    "Midnight",  "Neon",     "Paper",
    "Quiet",   "Restless", "Rising", "Sacred",   "Secret",  "Shining",   "Sleeping", "Slow",
    "Strange", "Sweet",    "Tender", "Twisted",  "Violet",  "Wandering", "Wicked",   "Young",
    "Ancient", "Amber",    "Bitter", "Blue",     "Crimson", "Distant",   "Emerald",  "Fragile",
    "Heavy",   "Iron",     "Lucky",  "Northern", "Pale",    "Purple",    "Rusty",    "Scarlet",
    "Summer",  "Winter",   "Autumn", "Vivid",    "Warm",    "Yellow",    "Brave",    "Cold"};
constexpr const char* kNouns[] = {
    "Heart",  "River",  "Road",     "Night",    "Sky",     "Fire",    "Rain",    "Dream",
    "Light",  "Shadow", "Ocean",    "Mountain", "City",    "Garden",  "Window",  "Mirror",
    "Train",  "Star",   "Moon",     "Sun",      "Wolf",    "Bird",    "Horse",   "Rose",
    "Stone",  "Wave",   "Storm",    "Echo",     "Letter",  "Morning", "Evening", "Highway",
    "Harbor", "Valley", "Forest",   "Desert",   "Island",  "Bridge",  "Tower",   "Crown",
    "Angel",  "Ghost",  "Stranger", "Lover",    "Friend",  "Sister",  "Brother", "Mother",
    "Father", "Child",  "Kingdom",  "Empire",   "Machine", "Engine",  "Radio",   "Signal",
    "Circle", "Line",   "Corner",   "Station",  "Season",  "Memory",  "Promise", "Secret"};
constexpr const char* kFirstNames[] = {
    "Anna", "Ben",   "Clara", "David", "Elena", "Frank", "Grace", "Henry", "Iris", "Jack",
    "Kate", "Leo",   "Maria", "Nina",  "Oscar", "Paul",  "Rosa",  "Sam",   "Tom",  "Vera",
    "Will", "Zoe",   "Adam",  "Beth",  "Carl",  "Dora",  "Emil",  "Fay",   "Gus",  "Hana",
    "Ivan", "Julia", "Karl",  "Lena",  "Marc",  "Nora",  "Otto",  "Pia",   "Rick", "Sara"};
constexpr const char* kLastNames[] = {
    "Adams",  "Baker",  "Carter",  "Diaz",   "Evans",  "Fischer", "Garcia", "Hughes",
    "Ivanov", "Jensen", "Keller",  "Lopez",  "Martin", "Novak",   "Olsen",  "Park",
    "Quinn",  "Reyes",  "Schmidt", "Turner", "Ueda",   "Varga",   "Walsh",  "Young",
    "Moreau", "Rossi",  "Silva",   "Tanaka", "Weber",  "Kowalski"};
constexpr const char* kComments[] = {"Ripped from CD",     "Bought at the concert",
                                     "Remastered edition", "Live recording",
                                     "Gift from a friend", "Vinyl transfer"};
// Genre numbers of a typical collection, most common first; 255 stands for an unknown genre.
constexpr int16_t kGenres[] = {17, 13, 8, 32, 52, 7, 0, 2, 80, 20, 9, 16, 42, 24, 26, 1, 79, 31};
constexpr double kGenreWeights[] = {20, 15, 8, 6, 6, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2};

template <typename T, size_t n>
const T& Pick(std::mt19937& random, const T (&list)[n]) {
  return list[std::uniform_int_distribution<size_t>(0, n - 1)(random)];
}

// What the ten songs of one album share.
struct Album {
  std::string artist;
  std::string name;
  int16_t year;
  int16_t genre;
  int16_t format;  // 1 MPEG audio, 2 WAV, 4 WMA
  int16_t bitRate;
};

// A library of `count` realistic songs: artists with one to four albums of ten tracks, paths
// Z:\home\user\Music\Artist\Album\NN Title.mp3, mostly empty comments, play counts mostly 0.
// Album data is made once; each song is made on demand from its index, so the songs of a smaller
// catalogue are the first songs of a larger one.
class Catalogue {
 public:
  explicit Catalogue(int count) : count_(count) {
    std::mt19937 random(kSeed);
    std::set<std::string> taken;  // artist\album, unique so that every path is
    int albumsLeft = 0;
    std::string artist;
    for (int a = 0; a * kTracksPerAlbum < count; a++) {
      if (albumsLeft == 0) {
        artist = ArtistName(random);
        albumsLeft = std::uniform_int_distribution<int>(1, 4)(random);
      }
      albumsLeft--;
      albums_.push_back(MakeAlbum(random, artist, taken));
    }
  }

  int Count() const { return count_; }

  // Song `index` (0 to Count() - 1), not stored yet (SongID 0).
  void Fill(int index, TMVR_Song& song) const {
    song = TMVR_Song();
    const Album& album = albums_[static_cast<size_t>(index / kTracksPerAlbum)];
    std::mt19937 random(kSeed ^ (static_cast<uint32_t>(index) * 2654435761u));
    std::string title = Title(random);
    int track = index % kTracksPerAlbum + 1;
    Copy(song.Title, title);
    Copy(song.TrackName, std::uniform_int_distribution<int>(0, 9)(random) < 2
                             ? title + " (" + Pick(random, kAdjectives) + " Mix)"
                             : title);
    Copy(song.Artist, album.artist);
    Copy(song.Album, album.name);
    Copy(song.FilePath, Path(album, track, title));
    if (std::uniform_int_distribution<int>(0, 99)(random) < 15) {
      Copy(song.Comment, std::uniform_int_distribution<int>(0, 1)(random) == 0
                             ? std::string(Pick(random, kComments))
                             : std::string("Recorded at the ") + Pick(random, kNouns) + " Hall");
    }
    song.Genre = album.genre;
    song.Year = album.year;
    song.BPM = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 4)(random) == 0
                                        ? std::uniform_int_distribution<int>(70, 180)(random)
                                        : 0);
    song.Length = std::uniform_int_distribution<int32_t>(120000, 420000)(random);
    song.Format = album.format;
    song.Plays = Plays(random);
    song.TrackNum = static_cast<int16_t>(track);
    song.TrackCount = kTracksPerAlbum;
    song.FileSize = static_cast<int32_t>(int64_t{song.Length} * album.bitRate / 8);
    song.FileDate = std::uniform_int_distribution<int32_t>(1104537600, 1700000000)(random);
    song.ImportDate = song.FileDate + std::uniform_int_distribution<int32_t>(0, 86400000)(random);
    song.BitRate = album.bitRate;
    song.SampleRate = static_cast<int16_t>(44100 & 0x7FFF);  // as the 16-bit field keeps it
    song.Channels = 2;
    song.EndMil = song.Length;
    song.AutoEndMil = song.Length;
    song.MaxAmp = std::uniform_int_distribution<uint64_t>(1000, 32767)(random);
    if (song.Plays > 0) song.PlayDate = song.ImportDate + 86400;
  }

  // The file path of song `index`.
  std::string PathOf(int index) const {
    auto song = std::make_unique<TMVR_Song>();
    Fill(index, *song);
    return song->FilePath;
  }

 private:
  template <size_t n>
  static void Copy(char (&field)[n], const std::string& text) {
    std::snprintf(field, n, "%s", text.c_str());
  }

  static std::string ArtistName(std::mt19937& random) {
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
      return std::string("The ") + Pick(random, kAdjectives) + " " + Pick(random, kNouns) + "s";
    }
    return std::string(Pick(random, kFirstNames)) + " " + Pick(random, kLastNames);
  }

  static std::string Title(std::mt19937& random) {
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        return Pick(random, kNouns);
      case 1:
        return std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns);
      case 2:
        return std::string("The ") + Pick(random, kAdjectives) + " " + Pick(random, kNouns);
      default:
        return std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns) + " of the " +
               Pick(random, kNouns);
    }
  }

  static Album MakeAlbum(std::mt19937& random, const std::string& artist,
                         std::set<std::string>& taken) {
    Album album;
    album.artist = artist;
    album.name = Title(random);
    for (int edition = 2; !taken.insert(artist + "\\" + album.name).second; edition++) {
      album.name = Title(random) + " " + std::to_string(edition);
    }
    double recent = std::sqrt(std::uniform_real_distribution<double>(0, 1)(random));
    album.year = static_cast<int16_t>(1960 + static_cast<int>(63 * recent));
    std::discrete_distribution<size_t> genre(std::begin(kGenreWeights), std::end(kGenreWeights));
    album.genre = std::uniform_int_distribution<int>(0, 19)(random) == 0 ? int16_t{255}
                                                                         : kGenres[genre(random)];
    int kind = std::uniform_int_distribution<int>(0, 99)(random);
    album.format = kind < 90 ? int16_t{1} : kind < 97 ? int16_t{4} : int16_t{2};
    constexpr int16_t kBitRates[] = {128, 192, 256, 320};
    album.bitRate = album.format == 2 ? int16_t{1411} : Pick(random, kBitRates);
    return album;
  }

  static std::string Path(const Album& album, int track, const std::string& title) {
    const char* extension = album.format == 1 ? ".mp3" : album.format == 4 ? ".wma" : ".wav";
    char number[8];
    std::snprintf(number, sizeof(number), "%02d", track);
    return "Z:\\home\\user\\Music\\" + album.artist + "\\" + album.name + "\\" + number + " " +
           title + extension;
  }

  // Mostly 0; the rest spread from 1 to about 500 with few large counts.
  static int32_t Plays(std::mt19937& random) {
    double u = std::uniform_real_distribution<double>(0, 1)(random);
    if (u < 0.6) return 0;
    double v = std::uniform_real_distribution<double>(0, 1)(random);
    return static_cast<int32_t>(std::pow(500.0, v));
  }

  int count_;
  std::vector<Album> albums_;
};

// The 20 search words: title words, none of which occurs in a genre name (the library's text
// search also looks at the genre's name, which the six searched columns do not hold).
std::vector<std::string> SearchWords() {
  std::vector<std::string> words;
  std::mt19937 random(kSeed + 1);
  while (static_cast<int>(words.size()) < kSearchWords) {
    std::string word = std::uniform_int_distribution<int>(0, 1)(random) == 0
                           ? Pick(random, kAdjectives)
                           : Pick(random, kNouns);
    word = platform::AsciiLowered(word);
    bool inGenre = false;
    for (int g = 0; g < kGenreCount; g++) {
      const std::string name = platform::AsciiLowered(GenreName(g));
      inGenre = inGenre || name.find(word) != std::string::npos;
    }
    if (!inGenre && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  return words;
}

// 10,000 stored paths, every fourth in upper case (both systems compare paths ignoring case).
std::vector<std::string> LookupPaths(const Catalogue& catalogue) {
  std::mt19937 random(kSeed + 2);
  std::uniform_int_distribution<int> song(0, catalogue.Count() - 1);
  std::vector<std::string> paths;
  for (int i = 0; i < kLookups; i++) {
    std::string path = catalogue.PathOf(song(random));
    if (i % 4 == 3) {
      for (char& c : path) c = platform::AsciiUpper(c);
    }
    paths.push_back(path);
  }
  return paths;
}

// Indexes of the songs the delete workload removes: distinct, at most kDeletions.
std::vector<int> DeletedSongs(int count) {
  std::vector<int> all(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) all[static_cast<size_t>(i)] = i;
  std::mt19937 random(kSeed + 3);
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<size_t>(std::min(count, kDeletions)));
  return all;
}

// ---------------------------------------------------------------------------------------------
// Timing

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------------------------
// SQLite side

enum class Kind { kText, kInt16, kInt32, kUInt32, kUInt64 };

// One column of the songs table and the member of TMVR_Song that it carries.
struct Column {
  const char* name;
  Kind kind;
  size_t offset;
  size_t size;
};

// How a number member of type T is read back.
template <typename T>
constexpr Kind NumberKind() {
  if constexpr (std::is_same_v<T, int16_t>) {
    return Kind::kInt16;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return Kind::kInt32;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return Kind::kUInt32;
  } else {
    static_assert(std::is_same_v<T, uint64_t>, "a song number is 16, 32 or 64 bits wide");
    return Kind::kUInt64;
  }
}

#define NUMBER_COLUMN(member, type, Type) \
  Column{#member, NumberKind<Type>(), offsetof(TMVR_Song, member), sizeof(TMVR_Song::member)},
#define TEXT_COLUMN(member, size) \
  Column{#member, Kind::kText, offsetof(TMVR_Song, member), sizeof(TMVR_Song::member)},
// The 35 columns in the order of the library's song fields.
const Column kColumns[] = {MERVALE_SONG_FIELDS(NUMBER_COLUMN, TEXT_COLUMN)};
#undef NUMBER_COLUMN
#undef TEXT_COLUMN
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);
static_assert(kColumnCount == 35, "one column per song field");

std::string ColumnList(int first) {
  std::string list;
  for (int i = first; i < kColumnCount; i++)
    list += (i > first ? "," : "") + std::string(kColumns[i].name);
  return list;
}

// Title and FilePath compare without regard to case (NOCASE folds A to Z, as the library does),
// and so do their indexes.
std::string CreateStatement() {
  std::string sql = "CREATE TABLE songs (SongID INTEGER PRIMARY KEY";
  for (int i = 1; i < kColumnCount; i++) {
    const Column& c = kColumns[i];
    sql += std::string(", ") + c.name + (c.kind == Kind::kText ? " TEXT" : " INTEGER");
    if (std::strcmp(c.name, "Title") == 0 || std::strcmp(c.name, "FilePath") == 0) {
      sql += " COLLATE NOCASE";
    }
  }
  return sql +
         ");CREATE INDEX songs_title ON songs(Title);"
         "CREATE INDEX songs_path ON songs(FilePath);";
}

int64_t ColumnValue(const TMVR_Song& song, const Column& c) {
  const char* at = reinterpret_cast<const char*>(&song) + c.offset;
  switch (c.kind) {
    case Kind::kInt16: {
      int16_t v;
      std::memcpy(&v, at, sizeof(v));
      return v;
    }
    case Kind::kInt32: {
      int32_t v;
      std::memcpy(&v, at, sizeof(v));
      return v;
    }
    case Kind::kUInt32: {
      uint32_t v;
      std::memcpy(&v, at, sizeof(v));
      return v;
    }
    case Kind::kUInt64: {
      uint64_t v;
      std::memcpy(&v, at, sizeof(v));
      return static_cast<int64_t>(v);
    }
    case Kind::kText:
      break;
  }
  return 0;
}

void SetColumnValue(TMVR_Song& song, const Column& c, int64_t value) {
  char* at = reinterpret_cast<char*>(&song) + c.offset;
  int16_t v16 = static_cast<int16_t>(value);
  int32_t v32 = static_cast<int32_t>(value);
  uint64_t v64 = static_cast<uint64_t>(value);
  switch (c.kind) {
    case Kind::kInt16:
      std::memcpy(at, &v16, sizeof(v16));
      break;
    case Kind::kInt32:
    case Kind::kUInt32:
      std::memcpy(at, &v32, sizeof(v32));
      break;
    case Kind::kUInt64:
      std::memcpy(at, &v64, sizeof(v64));
      break;
    case Kind::kText:
      break;
  }
}

// A song library on SQLite, used as an application would: prepared statements, one transaction
// per change. Owns its connection and statements; single-threaded.
class SqliteLibrary {
 public:
  SqliteLibrary() = default;
  SqliteLibrary(const SqliteLibrary&) = delete;
  SqliteLibrary& operator=(const SqliteLibrary&) = delete;
  ~SqliteLibrary() { Close(); }

  // Opens the database at `file` in WAL mode with synchronous=NORMAL, creating the table and its
  // indexes when `create`, and prepares every statement. False (closed again) on any failure.
  bool Open(const std::string& file, bool create) {
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    bool ok = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) == SQLITE_OK &&
              Exec("PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;") &&
              (!create || Exec(CreateStatement())) && PrepareAll();
    if (!ok) {
      std::fprintf(stderr, "sqlite: %s\n", db_ == nullptr ? "no memory" : sqlite3_errmsg(db_));
      Close();
    }
    return ok;
  }

  // Finalises the statements and closes the connection (checkpointing the WAL into the file).
  void Close() {
    for (sqlite3_stmt** s : {&begin_, &commit_, &rollback_, &insert_, &byPath_, &text_, &faves_,
                             &count_, &flags_, &mark_, &remove_}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }

  // Adds `song` unless its path is stored, in one transaction. Its new identifier; -1 when the
  // path is stored, -3 on failure.
  int64_t AddSong(const TMVR_Song& song) {
    if (!Step(begin_)) return -3;
    sqlite3_bind_text(byPath_, 1, song.FilePath, -1, SQLITE_STATIC);
    bool stored = sqlite3_step(byPath_) == SQLITE_ROW;
    sqlite3_reset(byPath_);
    if (stored) {
      Step(rollback_);
      return -1;
    }
    BindSong(insert_, song);
    if (!Step(insert_) || !Step(commit_)) return -3;
    return sqlite3_last_insert_rowid(db_);
  }

  // Adds songs 0 to count - 1 of `catalogue` in one transaction (building a fixture). False on
  // failure.
  bool AddAll(const Catalogue& catalogue, int count) {
    auto song = std::make_unique<TMVR_Song>();
    bool ok = Step(begin_);
    for (int i = 0; ok && i < count; i++) {
      catalogue.Fill(i, *song);
      BindSong(insert_, *song);
      ok = Step(insert_);
    }
    return ok && Step(commit_);
  }

  // The song stored under `path` (ignoring case) into `song`. False when there is none.
  bool FindByPath(const std::string& path, TMVR_Song& song) {
    sqlite3_bind_text(byPath_, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_STATIC);
    bool found = sqlite3_step(byPath_) == SQLITE_ROW;
    if (found) ReadSong(byPath_, song);
    sqlite3_reset(byPath_);
    return found;
  }

  // Every song in which one of the six text columns contains `word`, in table order.
  std::vector<TMVR_Song> FindByText(const std::string& word) {
    std::string pattern = "%" + word + "%";
    sqlite3_bind_text(text_, 1, pattern.c_str(), static_cast<int>(pattern.size()),
                      SQLITE_TRANSIENT);
    return Rows(text_);
  }

  // The `limit` most played songs, most plays first.
  std::vector<TMVR_Song> Favourites(int limit) {
    sqlite3_bind_int(faves_, 1, limit);
    return Rows(faves_);
  }

  // Reads every column of every row into a song, as an application that loads its library
  // does. The number of rows read; -1 on failure.
  int ReadEveryRow() {
    sqlite3_stmt* all = nullptr;
    if (!Prepare(&all, "SELECT " + ColumnList(0) + " FROM songs")) return -1;
    auto song = std::make_unique<TMVR_Song>();
    int rows = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(all)) == SQLITE_ROW) {
      ReadSong(all, *song);
      rows++;
    }
    sqlite3_finalize(all);
    return step == SQLITE_DONE ? rows : -1;
  }

  // Number of songs whose artist contains `word` and whose year is at least `year`.
  int Count(const std::string& word, int year) {
    std::string pattern = "%" + word + "%";
    sqlite3_bind_text(count_, 1, pattern.c_str(), static_cast<int>(pattern.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(count_, 2, year);
    int n = sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int(count_, 0) : -1;
    sqlite3_reset(count_);
    return n;
  }

  // The library's two-stage delete in one transaction: an unmarked song gets the deleted mark, a
  // marked one is removed. False when there is no such song or a step failed.
  bool DeleteSong(int64_t id) {
    if (!Step(begin_)) return false;
    sqlite3_bind_int64(flags_, 1, id);
    bool found = sqlite3_step(flags_) == SQLITE_ROW;
    uint32_t flags = found ? static_cast<uint32_t>(sqlite3_column_int64(flags_, 0)) : 0;
    sqlite3_reset(flags_);
    bool ok = found;
    if (ok && (flags & kDeletedMark) == 0) {
      sqlite3_bind_int64(mark_, 1, id);
      sqlite3_bind_int64(mark_, 2, flags | kDeletedMark);
      ok = Step(mark_);
    } else if (ok) {
      sqlite3_bind_int64(remove_, 1, id);
      ok = Step(remove_);
    }
    return Step(ok ? commit_ : rollback_) && ok;
  }

 private:
  bool Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool Prepare(sqlite3_stmt** statement, const std::string& sql) {
    return sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, statement,
                              nullptr) == SQLITE_OK;
  }

  bool PrepareAll() {
    std::string all = ColumnList(0);
    std::string values;
    for (int i = 1; i < kColumnCount; i++) values += i > 1 ? ",?" : "?";
    return Prepare(&begin_, "BEGIN") && Prepare(&commit_, "COMMIT") &&
           Prepare(&rollback_, "ROLLBACK") &&
           Prepare(&insert_, "INSERT INTO songs(" + ColumnList(1) + ") VALUES(" + values + ")") &&
           Prepare(&byPath_, "SELECT " + all + " FROM songs WHERE FilePath = ?1 LIMIT 1") &&
           Prepare(&text_, "SELECT " + all +
                               " FROM songs WHERE Title LIKE ?1 OR Album LIKE ?1 OR Artist LIKE "
                               "?1 OR TrackName LIKE ?1 OR FilePath LIKE ?1 OR Comment LIKE ?1") &&
           Prepare(&faves_, "SELECT " + all + " FROM songs ORDER BY Plays DESC LIMIT ?1") &&
           Prepare(&count_, "SELECT count(*) FROM songs WHERE Artist LIKE ?1 AND Year >= ?2") &&
           Prepare(&flags_, "SELECT Flags FROM songs WHERE SongID = ?1") &&
           Prepare(&mark_, "UPDATE songs SET Flags = ?2 WHERE SongID = ?1") &&
           Prepare(&remove_, "DELETE FROM songs WHERE SongID = ?1");
  }

  // Runs a statement that returns no rows and resets it. False unless it completed.
  static bool Step(sqlite3_stmt* statement) {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
  }

  // Binds every column but SongID, from parameter 1 on.
  static void BindSong(sqlite3_stmt* statement, const TMVR_Song& song) {
    for (int i = 1; i < kColumnCount; i++) {
      const Column& c = kColumns[i];
      if (c.kind == Kind::kText) {
        const char* text = reinterpret_cast<const char*>(&song) + c.offset;
        sqlite3_bind_text(statement, i, text, static_cast<int>(strnlen(text, c.size)),
                          SQLITE_STATIC);
      } else {
        sqlite3_bind_int64(statement, i, ColumnValue(song, c));
      }
    }
  }

  static void ReadSong(sqlite3_stmt* statement, TMVR_Song& song) {
    for (int i = 0; i < kColumnCount; i++) {
      const Column& c = kColumns[i];
      if (c.kind == Kind::kText) {
        char* field = reinterpret_cast<char*>(&song) + c.offset;
        const unsigned char* text = sqlite3_column_text(statement, i);
        size_t length =
            std::min(static_cast<size_t>(sqlite3_column_bytes(statement, i)), c.size - 1);
        if (text != nullptr) std::memcpy(field, text, length);
        field[text == nullptr ? 0 : length] = '\0';
      } else {
        SetColumnValue(song, c, sqlite3_column_int64(statement, i));
      }
    }
  }

  static std::vector<TMVR_Song> Rows(sqlite3_stmt* statement) {
    std::vector<TMVR_Song> songs;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      songs.emplace_back();
      ReadSong(statement, songs.back());
    }
    sqlite3_reset(statement);
    return songs;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* byPath_ = nullptr;
  sqlite3_stmt* text_ = nullptr;
  sqlite3_stmt* faves_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* flags_ = nullptr;
  sqlite3_stmt* mark_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Library side

// The music library as an application holds it: its database object and engine, opened with
// Initialize on the library file the registry names (C:\Lib\Wexbridge.wdb) and closed with
// Shutdown, which rewrites the file. Single-threaded.
class MervaleLibrary {
 public:
  MervaleLibrary() = default;
  MervaleLibrary(const MervaleLibrary&) = delete;
  MervaleLibrary& operator=(const MervaleLibrary&) = delete;
  ~MervaleLibrary() { Close(); }

  // Opens the library file, creating an empty one when there is none. False on failure.
  bool Open() {
    database_ = std::make_unique<CDBWexbridge>();
    engine_ = std::make_unique<MVRENG_CMervale>();
    return engine_->Initialize(database_.get());
  }

  // Shutdown (the file is rewritten) and destruction. False when the close failed.
  bool Close() {
    bool ok = engine_ == nullptr || engine_->Shutdown(nullptr);
    engine_.reset();
    database_.reset();
    return ok;
  }

  MVRENG_CMervale& Engine() { return *engine_; }

  // Gives the song table room for `slots` additions without a rewrite (building a fixture): the
  // file is rewritten once with that margin. False when the rewrite failed.
  bool Widen(int32_t slots) {
    WDB_CTable* songs = database_->FindTable("Songs");
    if (songs == nullptr) return false;
    songs->margin = slots;
    return engine_->WriteDB();
  }

  // Puts the song table's margin back to its normal 100 slots; the next rewrite uses it.
  void Narrow() {
    WDB_CTable* songs = database_->FindTable("Songs");
    if (songs != nullptr) songs->margin = 100;
  }

 private:
  std::unique_ptr<CDBWexbridge> database_;
  std::unique_ptr<MVRENG_CMervale> engine_;
};

// Holds the terms of one query and deletes them.
class Query {
 public:
  Query() = default;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() {
    for (int32_t i = 0; i < list_.count; i++) delete list_.items[i];
  }
  void Add(WDB_Query* term) {
    if (term == nullptr || !list_.Add(term)) Fatal("no memory for a query term");
  }
  VXList<WDB_Query*>& List() { return list_; }

 private:
  VXList<WDB_Query*> list_;
};

// ---------------------------------------------------------------------------------------------
// The queries on each side, shared by the timed runs and the memory children

// How many of `paths` were found.
int LibraryLookups(MervaleLibrary& library, const std::vector<std::string>& paths) {
  auto song = std::make_unique<TMVR_Song>();
  int found = 0;
  for (const std::string& path : paths) {
    found += library.Engine().FindSongByPath(*song, path.c_str(), 0) ? 1 : 0;
  }
  return found;
}

int SqliteLookups(SqliteLibrary& sqlite, const std::vector<std::string>& paths) {
  auto song = std::make_unique<TMVR_Song>();
  int found = 0;
  for (const std::string& path : paths) found += sqlite.FindByPath(path, *song) ? 1 : 0;
  return found;
}

// The number of songs found for each word.
using Counts = std::vector<int>;

Counts LibraryText(MervaleLibrary& library, const std::vector<std::string>& words) {
  Counts counts;
  for (const std::string& word : words) {
    VXList<TMVR_Song>* found = library.Engine().FindSongsByText(word.c_str());
    counts.push_back(found == nullptr ? -1 : found->count);
    library.Engine().DeallocSongList(found, true);
  }
  return counts;
}

Counts SqliteText(SqliteLibrary& sqlite, const std::vector<std::string>& words) {
  Counts counts;
  for (const std::string& word : words) {
    counts.push_back(static_cast<int>(sqlite.FindByText(word).size()));
  }
  return counts;
}

// The play counts of the most played songs, in order (equal counts may come in a different
// order of songs).
using Plays = std::vector<int32_t>;

Plays LibraryFavourites(MervaleLibrary& library) {
  Plays plays;
  VXList<TMVR_Song>* found = library.Engine().FindSongsByFaves(kFavourites);
  for (int32_t i = 0; found != nullptr && i < found->count; i++) {
    plays.push_back(found->items[i].Plays);
  }
  library.Engine().DeallocSongList(found, true);
  return plays;
}

Plays SqliteFavourites(SqliteLibrary& sqlite) {
  Plays plays;
  for (const TMVR_Song& song : sqlite.Favourites(kFavourites)) plays.push_back(song.Plays);
  return plays;
}

// The songs whose artist contains kCountWord and whose year is at least kCountYear.
int LibraryCount(MervaleLibrary& library) {
  Query query;
  query.Add(WDB_Query::Text("Artist", opContains, kCountWord));
  query.Add(WDB_Query::Number("Year", opGE, kCountYear));
  return library.Engine().GetSongCount(query.List());
}

int SqliteCount(SqliteLibrary& sqlite) { return sqlite.Count(kCountWord, kCountYear); }

// ---------------------------------------------------------------------------------------------
// The comparison

constexpr const char* kWorkloads[] = {"add",   "open",  "openread", "lookup", "text",
                                      "faves", "count", "delete",   "size",   "memory"};

int WorkloadRank(const std::string& workload) {
  int rank = 0;
  while (rank < static_cast<int>(std::size(kWorkloads)) && workload != kWorkloads[rank]) rank++;
  return rank;
}

// One line of the results: a workload at one N, both medians (seconds, or bytes for "size").
struct Row {
  std::string workload;
  int n;
  int operations;
  bool bytes;
  double mervale;
  double sqlite;
  int runs;
  std::string note;
};

// The command line: which sizes and workloads, how many runs, where results and files go.
struct Options {
  std::vector<int> sizes{1000, 10000, 100000};
  std::set<std::string> workloads{std::begin(kWorkloads), std::end(kWorkloads)};
  int reps = 5;
  bool smoke = false;
  bool keep = false;
  std::string child;  // set in a memory child: idle, library or sqlite
  std::string csv;
  std::string dir;
};

// Runs the chosen workloads on both systems and collects one row per workload and N. Keeps the
// fixture files (a closed library and a closed SQLite database of N songs) and the live copies
// the workloads open in `root`; fixtures already there are reused. Single-threaded.
class Comparison {
 public:
  Comparison(const Options& options, fs::path root) : options_(options), root_(std::move(root)) {}

  // Runs every chosen workload at every chosen N. False when the two systems disagreed.
  bool Run() {
    for (int n : options_.sizes) {
      Catalogue catalogue(n);
      std::printf("N = %d\n", n);
      std::fflush(stdout);
      if (Chosen("add")) RunAdd(catalogue);
      EnsureFixtures(catalogue);
      if (Chosen("open") || Chosen("openread")) RunOpen(n);
      RunQueries(catalogue);
      if (Chosen("delete")) RunDelete(n);
      if (Chosen("size")) RunSize(n);
      if (Chosen("memory")) RunMemory(n);
    }
    return agree_;
  }

  // The rows grouped by workload, in the order of the list at the top, each group by N.
  std::vector<Row> Rows() const {
    std::vector<Row> sorted = rows_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
      return WorkloadRank(a.workload) < WorkloadRank(b.workload);
    });
    return sorted;
  }

 private:
  bool Chosen(const char* workload) const { return options_.workloads.count(workload) > 0; }

  int Runs() const { return options_.smoke ? 1 : options_.reps; }

  fs::path LiveLibrary() const { return root_ / "c" / "Lib" / "Wexbridge.wdb"; }
  fs::path LiveSqlite() const { return root_ / kLiveSqlite; }
  fs::path LibraryFixture(int n) const { return root_ / ("library-" + std::to_string(n) + ".wdb"); }
  fs::path SqliteFixture(int n) const { return root_ / ("sqlite-" + std::to_string(n) + ".db"); }

  static void Remove(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }

  static void CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) Fatal("cannot copy " + from.string() + ": " + error.message());
  }

  // Makes `fixture` the live library file (or removes the live file when `fixture` is empty).
  void PlaceLibrary(const fs::path& fixture) {
    Remove(LiveLibrary());
    if (!fixture.empty()) CopyFile(fixture, LiveLibrary());
  }

  void PlaceSqlite(const fs::path& fixture) {
    for (const char* suffix : {"", "-wal", "-shm"}) Remove(LiveSqlite().string() + suffix);
    if (!fixture.empty()) CopyFile(fixture, LiveSqlite());
  }

  void Disagree(const std::string& what) {
    std::fprintf(stderr, "bench_compare: the systems disagree: %s\n", what.c_str());
    agree_ = false;
  }

  void Record(Row row) {
    std::printf("  %-8s %10.6f  %10.6f  (%s)\n", row.workload.c_str(), row.mervale, row.sqlite,
                row.note.empty() ? (row.bytes ? "bytes" : "seconds") : row.note.c_str());
    std::fflush(stdout);
    rows_.push_back(std::move(row));
  }

  // Adds songs 0 to count - 1 one by one through AddSong. False when an identifier differs
  // from the song's index (the fixtures rely on identifier = index).
  static bool AddToLibrary(MervaleLibrary& library, const Catalogue& catalogue, int count) {
    auto song = std::make_unique<TMVR_Song>();
    for (int i = 0; i < count; i++) {
      catalogue.Fill(i, *song);
      if (library.Engine().AddSong(*song, false) != i) return false;
    }
    return true;
  }

  // SQLite identifiers start at 1: song i has identifier i + 1.
  static bool AddToSqlite(SqliteLibrary& sqlite, const Catalogue& catalogue, int count) {
    auto song = std::make_unique<TMVR_Song>();
    for (int i = 0; i < count; i++) {
      catalogue.Fill(i, *song);
      if (sqlite.AddSong(*song) != i + 1) return false;
    }
    return true;
  }

  // A library file of the first `count` songs, built through AddSong with the song table's margin
  // widened first so that building does not rewrite the file every 100 songs; the final close
  // writes it with the normal margin.
  void BuildLibraryFixture(const Catalogue& catalogue, int count, const fs::path& fixture) {
    PlaceLibrary({});
    MervaleLibrary library;
    if (!library.Open() || !library.Widen(count + 100)) Fatal("cannot create the library");
    if (!AddToLibrary(library, catalogue, count)) Fatal("a fixture song got an odd id");
    library.Narrow();
    if (!library.Close()) Fatal("cannot write the library");
    CopyFile(LiveLibrary(), fixture);
  }

  void BuildSqliteFixture(const Catalogue& catalogue, int count, const fs::path& fixture) {
    PlaceSqlite({});
    SqliteLibrary sqlite;
    if (!sqlite.Open(LiveSqlite().string(), true) || !sqlite.AddAll(catalogue, count)) {
      Fatal("cannot build the SQLite database");
    }
    sqlite.Close();
    CopyFile(LiveSqlite(), fixture);
  }

  void EnsureFixtures(const Catalogue& catalogue) {
    int n = catalogue.Count();
    std::error_code ignored;
    if (!fs::exists(LibraryFixture(n), ignored)) {
      BuildLibraryFixture(catalogue, n, LibraryFixture(n));
    }
    if (!fs::exists(SqliteFixture(n), ignored)) BuildSqliteFixture(catalogue, n, SqliteFixture(n));
  }

  // Workload 1: all N additions one by one into an empty library. The first run's result
  // becomes the fixture of N songs for the other workloads.
  void RunAdd(const Catalogue& catalogue) {
    int n = catalogue.Count();
    std::vector<double> library;
    std::vector<double> sqlite;
    for (int run = 0; run < Runs(); run++) {
      PlaceLibrary({});
      MervaleLibrary engine;
      if (!engine.Open()) Fatal("cannot open the library");
      bool added = true;
      library.push_back(Seconds([&] { added = AddToLibrary(engine, catalogue, n); }));
      if (!added) Disagree("AddSong returned an unexpected identifier");
      if (!engine.Close()) Fatal("cannot write the library");
      if (run == 0) CopyFile(LiveLibrary(), LibraryFixture(n));

      PlaceSqlite({});
      SqliteLibrary db;
      if (!db.Open(LiveSqlite().string(), true)) Fatal("cannot open SQLite");
      sqlite.push_back(Seconds([&] { added = AddToSqlite(db, catalogue, n); }));
      if (!added) Fatal("SQLite returned an unexpected identifier");
      db.Close();
      if (run == 0) CopyFile(LiveSqlite(), SqliteFixture(n));
    }
    Record({"add", n, n, false, Median(library), Median(sqlite), Runs(), ""});
  }

  // Workloads 2 and 3: from nothing in memory to an engine that answers (the close is not
  // timed), beside SQLite's open and, for "openread", its open and read of every row.
  void RunOpen(int n) {
    std::vector<double> library;
    std::vector<double> libraryCached;
    std::vector<double> sqlite;
    std::vector<double> sqliteRead;
    for (int run = 0; run < Runs(); run++) {
      PlaceLibrary(LibraryFixture(n));
      // A file just put in place has no cache yet: the first open reads the whole file, and
      // its close writes the cache that the next open takes.
      for (std::vector<double>* times : {&library, &libraryCached}) {
        MervaleLibrary engine;
        bool opened = false;
        times->push_back(Seconds([&] { opened = engine.Open(); }));
        if (!opened || engine.Engine().GetSongCount() != n) Fatal("the library did not open");
      }
      PlaceSqlite(SqliteFixture(n));
      {
        SqliteLibrary db;
        bool opened = false;
        sqlite.push_back(Seconds([&] { opened = db.Open(LiveSqlite().string(), false); }));
        if (!opened) Fatal("SQLite did not open");
      }
      SqliteLibrary db;
      int rows = -1;
      sqliteRead.push_back(Seconds([&] {
        if (db.Open(LiveSqlite().string(), false)) rows = db.ReadEveryRow();
      }));
      if (rows != n) Fatal("SQLite did not read every row");
    }
    if (Chosen("open")) {
      Record({"open", n, 1, false, Median(library), Median(sqlite), Runs(),
              "the library read from its file, without a cache"});
    }
    if (Chosen("openread")) {
      Record({"openread", n, 1, false, Median(libraryCached), Median(sqliteRead), Runs(),
              "the library opened with its cache; SQLite also reads every row"});
    }
  }

  // Workloads 3 to 6 on one opened library of each system.
  void RunQueries(const Catalogue& catalogue) {
    int n = catalogue.Count();
    if (!Chosen("lookup") && !Chosen("text") && !Chosen("faves") && !Chosen("count")) return;
    PlaceLibrary(LibraryFixture(n));
    PlaceSqlite(SqliteFixture(n));
    MervaleLibrary library;
    SqliteLibrary sqlite;
    if (!library.Open() || !sqlite.Open(LiveSqlite().string(), false)) Fatal("cannot open");
    if (Chosen("lookup")) RunLookups(catalogue, library, sqlite);
    if (Chosen("text")) RunTextSearch(n, library, sqlite);
    if (Chosen("faves")) RunFavourites(n, library, sqlite);
    if (Chosen("count")) RunCount(n, library, sqlite);
  }

  // Runs both sides `Runs()` times; `library` and `sqlite` return their answer, which must
  // agree.
  template <typename Answer>
  void Measure(const std::string& workload, int n, int operations,
               const std::function<Answer()>& library, const std::function<Answer()>& sqlite,
               const std::function<std::string(const Answer&)>& describe) {
    std::vector<double> libraryTimes;
    std::vector<double> sqliteTimes;
    Answer libraryAnswer{};
    Answer sqliteAnswer{};
    for (int run = 0; run < Runs(); run++) {
      libraryTimes.push_back(Seconds([&] { libraryAnswer = library(); }));
      sqliteTimes.push_back(Seconds([&] { sqliteAnswer = sqlite(); }));
    }
    if (!(libraryAnswer == sqliteAnswer)) {
      Disagree(workload + " at N = " + std::to_string(n) + ": library " + describe(libraryAnswer) +
               ", SQLite " + describe(sqliteAnswer));
    }
    Record({workload, n, operations, false, Median(libraryTimes), Median(sqliteTimes), Runs(),
            describe(libraryAnswer)});
  }

  void RunLookups(const Catalogue& catalogue, MervaleLibrary& library, SqliteLibrary& sqlite) {
    std::vector<std::string> paths = LookupPaths(catalogue);
    Measure<int>(
        "lookup", catalogue.Count(), kLookups, [&] { return LibraryLookups(library, paths); },
        [&] { return SqliteLookups(sqlite, paths); },
        [](const int& found) { return std::to_string(found) + " found"; });
  }

  void RunTextSearch(int n, MervaleLibrary& library, SqliteLibrary& sqlite) {
    std::vector<std::string> words = SearchWords();
    Measure<Counts>(
        "text", n, kSearchWords, [&] { return LibraryText(library, words); },
        [&] { return SqliteText(sqlite, words); },
        [](const Counts& counts) {
          long total = 0;
          for (int c : counts) total += c;
          return std::to_string(total) + " songs found";
        });
  }

  void RunFavourites(int n, MervaleLibrary& library, SqliteLibrary& sqlite) {
    Measure<Plays>(
        "faves", n, 1, [&] { return LibraryFavourites(library); },
        [&] { return SqliteFavourites(sqlite); },
        [](const Plays& plays) {
          return std::to_string(plays.size()) + " songs; most plays " +
                 std::to_string(plays.empty() ? 0 : plays.front());
        });
  }

  void RunCount(int n, MervaleLibrary& library, SqliteLibrary& sqlite) {
    Measure<int>(
        "count", n, 1, [&] { return LibraryCount(library); }, [&] { return SqliteCount(sqlite); },
        [](const int& count) { return std::to_string(count) + " songs"; });
  }

  // Workload 7, on a fresh copy of the fixture each run; opening and closing are not timed.
  void RunDelete(int n) {
    std::vector<int> songs = DeletedSongs(n);
    std::vector<double> library;
    std::vector<double> sqlite;
    for (int run = 0; run < Runs(); run++) {
      PlaceLibrary(LibraryFixture(n));
      MervaleLibrary engine;
      if (!engine.Open()) Fatal("cannot open the library");
      int done = 0;
      library.push_back(Seconds([&] {
        for (int i : songs) done += engine.Engine().DeleteSong(i, false) ? 1 : 0;
        for (int i : songs) done += engine.Engine().DeleteSong(i, false) ? 1 : 0;
      }));
      if (done != 2 * static_cast<int>(songs.size())) Disagree("a DeleteSong failed");
      if (!engine.Close()) Fatal("cannot write the library");

      PlaceSqlite(SqliteFixture(n));
      SqliteLibrary db;
      if (!db.Open(LiveSqlite().string(), false)) Fatal("cannot open SQLite");
      done = 0;
      sqlite.push_back(Seconds([&] {
        for (int i : songs) done += db.DeleteSong(i + 1) ? 1 : 0;
        for (int i : songs) done += db.DeleteSong(i + 1) ? 1 : 0;
      }));
      if (done != 2 * static_cast<int>(songs.size())) Fatal("a SQLite delete failed");
    }
    Record({"delete", n, 2 * static_cast<int>(songs.size()), false, Median(library), Median(sqlite),
            Runs(), ""});
  }

  // Workload "memory": the peak resident memory of a process that opens the file of N songs
  // and answers each query once (lookup, text, faves, count) and closes it, one child process
  // per side, above the peak of a child that only prepares the same songs, words and paths.
  void RunMemory(int n) {
    std::vector<double> idle;
    std::vector<double> library;
    std::vector<double> sqlite;
    for (int run = 0; run < Runs(); run++) {
      idle.push_back(ChildPeak("idle", n));
      PlaceLibrary(LibraryFixture(n));
      library.push_back(ChildPeak("library", n));
      PlaceSqlite(SqliteFixture(n));
      sqlite.push_back(ChildPeak("sqlite", n));
    }
    double base = Median(idle);
    char note[96];
    std::snprintf(note, sizeof(note), "peak RSS above an idle child's %.1f MB", base / 1e6);
    Record({"memory", n, 1, true, Median(library) - base, Median(sqlite) - base, Runs(), note});
  }

  // Runs this program again as a memory child for `side` at `n` songs in the same folder and
  // answers the peak resident memory in bytes that the child wrote before it exited.
  double ChildPeak(const std::string& side, int n) const {
    std::string sideArg = "--child=" + side;
    std::string sizeArg = "--sizes=" + std::to_string(n);
    std::string dirArg = "--dir=" + root_.string();
    char name[] = "bench_compare";
    char* argv[] = {name, sideArg.data(), sizeArg.data(), dirArg.data(), nullptr};
    Remove(root_ / kPeakFile);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) {
      Fatal("cannot start a memory child");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      Fatal("the " + side + " memory child failed");
    }
    FILE* in = std::fopen((root_ / kPeakFile).c_str(), "r");
    double kilobytes = -1;
    if (in == nullptr || std::fscanf(in, "%lf", &kilobytes) != 1) kilobytes = -1;
    if (in != nullptr) std::fclose(in);
    if (kilobytes < 0) Fatal("the " + side + " memory child left no peak");
    return kilobytes * 1024;
  }

  // Workload 8: the closed files of N songs (SQLite's WAL is checkpointed into it on close).
  void RunSize(int n) {
    std::error_code error;
    auto library = static_cast<double>(fs::file_size(LibraryFixture(n), error));
    auto sqlite = static_cast<double>(fs::file_size(SqliteFixture(n), error));
    if (error) Fatal("cannot read a file size");
    Record({"size", n, 1, true, library, sqlite, 1, ""});
  }

  const Options& options_;
  fs::path root_;
  std::vector<Row> rows_;
  bool agree_ = true;
};

// This process's peak resident memory in kilobytes, from /proc/self/status (VmHWM: the peak
// of this program image only; getrusage would also count the parent's, which the child ran on
// until it started this program); -1 when it cannot be read.
long PeakKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long kilobytes = -1;
  char line[256];
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

// The work of a memory child in the prepared folder, on the live files its parent placed:
// "idle" only makes the songs, words and paths; "library" and "sqlite" then open their side,
// answer each query once and close it. Then it writes its peak memory to kPeakFile. 0 when
// every step worked.
int RunChild(const std::string& side, int n) {
  Catalogue catalogue(n);
  std::vector<std::string> paths = LookupPaths(catalogue);
  std::vector<std::string> words = SearchWords();
  bool worked = side == "idle";
  if (side == "library") {
    MervaleLibrary library;
    worked = library.Open() && LibraryLookups(library, paths) == kLookups &&
             LibraryText(library, words).size() == words.size() &&
             !LibraryFavourites(library).empty() && LibraryCount(library) >= 0;
    worked = library.Close() && worked;
  } else if (side == "sqlite") {
    SqliteLibrary sqlite;
    worked = sqlite.Open(kLiveSqlite, false) && SqliteLookups(sqlite, paths) == kLookups &&
             SqliteText(sqlite, words).size() == words.size() &&
             !SqliteFavourites(sqlite).empty() && SqliteCount(sqlite) >= 0;
  }
  long peak = PeakKilobytes();
  FILE* out = std::fopen(kPeakFile, "w");
  bool written = out != nullptr && std::fprintf(out, "%ld\n", peak) > 0;
  written = out != nullptr && std::fclose(out) == 0 && written;
  return worked && peak >= 0 && written ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Output

std::string Figure(double value, bool bytes) {
  char text[32];
  if (bytes) {
    std::snprintf(text, sizeof(text), "%.2f MB", value / 1e6);
  } else if (value >= 1) {
    std::snprintf(text, sizeof(text), "%.2f s", value);
  } else if (value >= 1e-3) {
    std::snprintf(text, sizeof(text), "%.2f ms", value * 1e3);
  } else {
    std::snprintf(text, sizeof(text), "%.1f us", value * 1e6);
  }
  return text;
}

// The table of medians, as Markdown; the ratio is the library's figure over SQLite's.
void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n| workload | N | operations | Mervale | SQLite | Mervale / SQLite |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %d | %d | %s | %s | %.2f |\n", row.workload.c_str(), row.n, row.operations,
                Figure(row.mervale, row.bytes).c_str(), Figure(row.sqlite, row.bytes).c_str(),
                row.mervale / row.sqlite);
  }
}

bool WriteCsv(const std::vector<Row>& rows, const std::string& file) {
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return false;
  std::fprintf(out, "workload,n,operations,unit,mervale,sqlite,ratio,runs,note\n");
  for (const Row& row : rows) {
    std::fprintf(out, "%s,%d,%d,%s,%.9g,%.9g,%.4f,%d,%s\n", row.workload.c_str(), row.n,
                 row.operations, row.bytes ? "bytes" : "seconds", row.mervale, row.sqlite,
                 row.mervale / row.sqlite, row.runs, row.note.c_str());
  }
  return std::fclose(out) == 0;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

// Reads the command line into `options`. False, after a message, for anything unknown.
bool ParseOptions(int argc, char** argv, Options& options) {
  const Options defaults;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t length = std::strlen(flag);
      return arg.compare(0, length, flag) == 0 ? arg.c_str() + length : nullptr;
    };
    if (arg == "--smoke") {
      options.smoke = true;
      options.sizes = {1000};
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (const char* v = value("--sizes=")) {
      options.sizes.clear();
      for (const std::string& part : Split(v)) options.sizes.push_back(std::atoi(part.c_str()));
    } else if (const char* v = value("--workloads=")) {
      options.workloads.clear();
      for (const std::string& part : Split(v)) options.workloads.insert(part);
    } else if (const char* v = value("--reps=")) {
      options.reps = std::atoi(v);
    } else if (const char* v = value("--csv=")) {
      std::error_code error;
      options.csv = fs::absolute(v, error).string();
    } else if (const char* v = value("--dir=")) {
      options.dir = v;
    } else if (const char* v = value("--child=")) {
      options.child = v;
    } else {
      std::fprintf(stderr,
                   "usage: bench_compare [--smoke] [--sizes=1000,10000,100000] [--reps=5]\n"
                   "       [--workloads=add,open,openread,lookup,text,faves,count,delete,size,\n"
                   "       memory]\n"
                   "       [--csv=file] [--dir=folder] [--keep]\n");
      return false;
    }
  }
  for (const std::string& w : options.workloads) {
    if (defaults.workloads.count(w) == 0) {
      std::fprintf(stderr, "bench_compare: unknown workload %s\n", w.c_str());
      return false;
    }
  }
  bool sizesValid = !options.sizes.empty();
  for (int n : options.sizes) sizesValid = sizesValid && n >= kTracksPerAlbum;
  if (!sizesValid || options.reps < 1) {
    std::fprintf(stderr, "bench_compare: sizes must be at least 10 and reps at least 1\n");
    return false;
  }
  return true;
}

// Points the library's registry, drives and logs into `root`, and names C:\Lib\ as the library
// folder, so nothing of the user's is read or written.
void PrepareEnvironment(const fs::path& root) {
  std::error_code error;
  for (const char* folder : {"c/Lib", "registry", "home", "config", "state", "data"}) {
    fs::create_directories(root / folder, error);
    if (error) Fatal("cannot create " + (root / folder).string());
  }
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("WEXBRIDGE_REGISTRY", (root / "registry").c_str(), 1);
  setenv("WEXBRIDGE_LOG", (root / "mervale.log").c_str(), 1);
  setenv("WEXBRIDGE_DRIVES", ("C=" + (root / "c").string()).c_str(), 1);
  fs::current_path(root, error);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key) != ERROR_SUCCESS ||
      RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLibraryFolder),
                     sizeof(kLibraryFolder)) != ERROR_SUCCESS) {
    Fatal("cannot write the registry stand-in");
  }
  RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  fs::path root = options.dir;
  if (!options.child.empty()) {
    if (root.empty()) Fatal("a memory child needs --dir");
    PrepareEnvironment(root);
    return RunChild(options.child, options.sizes.front());
  }
  if (root.empty()) {
    char pattern[] = "/tmp/mervale-compare-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fatal("cannot make a temporary folder");
    root = pattern;
  }
  PrepareEnvironment(root);
  Comparison comparison(options, root);
  bool agree = comparison.Run();
  PrintTable(comparison.Rows());
  bool written = options.csv.empty() || WriteCsv(comparison.Rows(), options.csv);
  if (!written) std::fprintf(stderr, "bench_compare: cannot write %s\n", options.csv.c_str());
  std::error_code ignored;
  fs::current_path("/", ignored);
  if (!options.keep) fs::remove_all(root, ignored);
  return agree && written ? 0 : 1;
}
