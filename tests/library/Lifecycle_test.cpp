// Tests of the facade's lifecycle: the library directory from the registry, a missing library
// file created, an unreadable one moved aside (never replaced), the too-long directory, the
// engine without a database, the library lock, saving and the deallocators.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "library/LibraryFolder.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/ExeDirectory.h"
#include "platform/FaultInjection.h"

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

// A fresh registry and drive C for the tests that run Initialize themselves.
class LifecycleTest : public testing::Test {
 protected:
  // Both registry values are removed and the engine is left uninitialised, so each test decides
  // where the directory comes from. Drive D is reset too because one test puts its library there.
  void SetUp() override {
    ResetDrive('C');
    ResetDrive('D');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    SetRegistryText("LibraryPath", nullptr);
    SetRegistryText("SpinwellDir", nullptr);
    LogCaptureStart();
  }
  // Shutdown also succeeds on an engine that was never initialised, so this suits every test. The
  // clock is reset here so that a time fixed by one test does not reach the next.
  void TearDown() override {
    (void)engine.Shutdown(nullptr);  // teardown: each test checks what it needs itself
    LogCaptureStop();
    SetFixedTime(-1);
  }
  // Matches a whole line exactly, anywhere in the captured log; a part of a line is not enough.
  bool Logged(const std::string& line) {
    std::vector<std::string> lines = LogCaptured();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Members are destroyed in reverse order, so the database outlives the engine that points to it.
  CDBWexbridge database;
  MVRENG_CMervale engine;
};

// The directory is joined to the file name as it stands. With no trailing backslash, "C:\Lib"
// gives "C:\LibWexbridge.wdb", a file beside the folder and not in it.
TEST_F(LifecycleTest, LibraryPathFromTheRegistryIsUsedAsAPrefixAndNotRewritten) {
  struct Case {
    const char* directory;
    const char* path;
    std::filesystem::path hostFile;
  };
  const Case cases[] = {
      {"C:\\Lib\\", "C:\\Lib\\Wexbridge.wdb", DriveFolder('C') / "Lib" / "Wexbridge.wdb"},
      {"C:\\Lib", "C:\\LibWexbridge.wdb", DriveFolder('C') / "LibWexbridge.wdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    SetRegistryText("LibraryPath", c.directory);
    CDBWexbridge db;
    MVRENG_CMervale fresh;
    ASSERT_TRUE(fresh.Initialize(&db));
    EXPECT_STREQ(fresh.path, c.path);
    EXPECT_TRUE(std::filesystem::exists(c.hostFile));
    EXPECT_TRUE(Logged(std::string("Mervale::Initialize - DB Path is ") + c.path));
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(GetRegistryValue("LibraryPath", type, stored));
    // The comparison includes the terminating zero, so "C:\Lib\" must still be 8 bytes. A value
    // stored by Initialize itself would be 260 bytes long.
    EXPECT_EQ(stored, std::string(c.directory) + '\0');  // as the test wrote it
    EXPECT_TRUE(fresh.Shutdown(nullptr));
  }
}

// The application's helpers: a host folder named with UseLibraryFolder is where Initialize
// opens the library, its library path as the folder imports take it; a second call with the same
// folder leaves the store untouched; a folder with no library path changes nothing.
TEST_F(LifecycleTest, UseLibraryFolderNamesTheFolderInitializeOpens) {
  const std::filesystem::path folder = DriveFolder('C') / "Lib";
  EXPECT_EQ(mervale::LibraryFolder(folder.string()), "C:\\Lib\\");
  ASSERT_TRUE(mervale::UseLibraryFolder(folder.string()));
  const std::string store = platform::RegistryStoreFile();
  // Both the time and the bytes are compared: writing the same content again would leave the bytes
  // equal but could change the time.
  const auto written = std::filesystem::last_write_time(store);
  const std::string bytes = ReadAll(store);
  ASSERT_TRUE(mervale::UseLibraryFolder(folder.string()));
  EXPECT_EQ(std::filesystem::last_write_time(store), written);
  EXPECT_EQ(ReadAll(store), bytes);
  // A backslash separates folders in a library path, so a host folder with one in its name has no
  // such path. The Initialize below still opens C:\Lib, which shows that the refused call left the
  // setting alone.
  EXPECT_FALSE(mervale::UseLibraryFolder((DriveFolder('C') / "back\\slash").string()));

  ASSERT_TRUE(engine.Initialize(&database));
  EXPECT_STREQ(engine.path, "C:\\Lib\\Wexbridge.wdb");
  // HostPath is the way back, from the engine's path to the file on the host.
  EXPECT_EQ(mervale::HostPath(engine.path), (folder / "Wexbridge.wdb").string());
  EXPECT_TRUE(std::filesystem::exists(folder / "Wexbridge.wdb"));
}

// With no "LibraryPath" the directory comes from "SpinwellDir" and is stored under "LibraryPath",
// where the next Initialize finds it first.
TEST_F(LifecycleTest, SpinwellDirBecomesTheLibraryPathStoredWithTheWholeBuffer) {
  SetRegistryText("SpinwellDir", "D:\\App\\");
  std::filesystem::create_directories(DriveFolder('D') / "App");
  ASSERT_TRUE(engine.Initialize(&database));
  EXPECT_STREQ(engine.path, "D:\\App\\Wexbridge.wdb");
  DWORD type = 0;
  std::string stored;
  ASSERT_TRUE(GetRegistryValue("LibraryPath", type, stored));
  EXPECT_EQ(type, REG_SZ);
  // The whole 260-byte buffer is stored, not just the 7 characters and their zero. The text
  // comparison below stops at the first zero, so the bytes after it are not checked.
  ASSERT_EQ(stored.size(), 260u);
  EXPECT_STREQ(stored.c_str(), "D:\\App\\");
}

// The program directory is the last choice, taken when neither registry value exists.
TEST_F(LifecycleTest, WithoutEitherValueTheProgramDirectoryIsUsedAndStored) {
  char exeDirectory[260] = {};
  GetExeDirectory(exeDirectory, sizeof(exeDirectory));
  // No database: the directory is settled and stored, but no file is made beside the program.
  EXPECT_FALSE(engine.Initialize(nullptr));
  // The path is built before the database is needed, so it is set even though Initialize fails.
  // The same holds for the stored registry value.
  EXPECT_EQ(std::string(engine.path), std::string(exeDirectory) + "Wexbridge.wdb");
  DWORD type = 0;
  std::string stored;
  ASSERT_TRUE(GetRegistryValue("LibraryPath", type, stored));
  EXPECT_EQ(stored.size(), 260u);
  EXPECT_STREQ(stored.c_str(), exeDirectory);
  EXPECT_TRUE(Logged("Mervale::Initialize - MVRLib Initialization failed."));
  EXPECT_FALSE(engine.initialized);
}

TEST_F(LifecycleTest, MissingFileIsCreatedWithTheNineEmptyTables) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  EXPECT_TRUE(engine.initialized);
  EXPECT_TRUE(Logged("Mervale::Initialize - MVRLib Initialized correctly"));
  // Nine is also the number of tables that Open demands of a file before it accepts it as a
  // library.
  EXPECT_EQ(database.tables.count, 9);
  EXPECT_EQ(engine.GetSongCount(), 0);
  EXPECT_EQ(engine.GetArtistCount(), 0);
}

TEST_F(LifecycleTest, UnreadableFileIsMovedAsideBeforeANewOneIsCreated) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  // With the clock standing still both runs arrive at the same time stamp, which forces the name
  // clash the second run is about.
  SetFixedTime(1700000000);
  SYSTEMTIME now{};
  // The expected stamp is taken from the same fixed clock in local time, so it holds in any time
  // zone.
  GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "Wexbridge.wdb.unreadable-%04u%02u%02u-%02u%02u%02u",
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  const std::filesystem::path folder = DriveFolder('C') / "Lib";
  const std::string damaged[] = {std::string("short"), std::string(3000, '\x7f')};
  const std::string asideNames[] = {stamp, std::string(stamp) + "-1"};
  // The first run moves its file to the plain stamped name. The second finds that name taken and
  // must add "-1" instead of overwriting the earlier file.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    { std::ofstream(folder / "Wexbridge.wdb", std::ios::binary) << damaged[run]; }
    CDBWexbridge db;
    MVRENG_CMervale fresh;
    ASSERT_TRUE(fresh.Initialize(&db));
    EXPECT_EQ(fresh.GetSongCount(), 0);
    ASSERT_TRUE(fresh.Shutdown(nullptr));
    EXPECT_TRUE(
        Logged("Mervale::Initialize - Could not open C:\\Lib\\Wexbridge.wdb, moved it "
               "aside to C:\\Lib\\" +
               asideNames[run]));
    // MovedAside gives the full library path of the file that was moved, not just its name.
    EXPECT_EQ(std::string(fresh.MovedAside()), "C:\\Lib\\" + asideNames[run]);
    // The next Initialize, which finds a library, moves nothing.
    CDBWexbridge again;
    ASSERT_TRUE(fresh.Initialize(&again));
    // The answer belongs to the latest Initialize only: one that moves nothing empties it again.
    EXPECT_STREQ(fresh.MovedAside(), "");
    ASSERT_TRUE(fresh.Shutdown(nullptr));
  }
  // Both damaged files are kept, byte for byte, beside the new library.
  EXPECT_EQ(ReadAll(folder / asideNames[0]), damaged[0]);
  // The bytes differ between the runs, so a second move that replaced the first file would show
  // here.
  EXPECT_EQ(ReadAll(folder / asideNames[1]), damaged[1]);
}

// Files that open as databases but are not libraries are treated as damaged ones: kept aside,
// byte for byte, and a new library takes their place. Each is made from a new library's bytes.
TEST_F(LifecycleTest, FileThatIsNoLibraryIsMovedAsideAndReplaced) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  const std::filesystem::path folder = DriveFolder('C') / "Lib";
  {
    // This object is destroyed at the end of the scope, before the bytes of its file are read
    // below.
    CDBWexbridge made;
    ASSERT_TRUE(made.Create("C:\\Lib\\Wexbridge.wdb"));
  }
  const std::string good = ReadAll(folder / "Wexbridge.wdb");
  // Overwrites the first occurrence of a name in a copy of the library's bytes. Both names must
  // have the same length, as "Songs" and "Sangs" do, so that the file keeps its size and
  // everything behind the name stays in place. A name that is not found leaves the copy unchanged,
  // and the case then fails for want of the expected log line.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string bytes = good;
    const size_t at = bytes.find(from);
    if (at != std::string::npos) bytes.replace(at, to.size(), to);
    return bytes;
  };
  std::string fewerTables = good;
  fewerTables[0] = 8;  // the header's table count, little-endian
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  // The expected reasons show what is checked: the number of tables, the name of the table in each
  // place and the names of the fields. The file of zeros has a table count of 0 and is reported
  // for that.
  const Case cases[] = {
      {"no tables", std::string(575504, '\0'), "it holds 0 tables, not 9"},
      {"a missing table", fewerTables, "it holds 8 tables, not 9"},
      {"a damaged table name", replaced("Songs", "Sangs"),
       "the table in the place of Songs is named Sangs"},
      {"a damaged field name", replaced("FilePath", "FilePatX"),
       "field 7 of table Songs is not FilePath"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::filesystem::remove(entry.path());
    }
    { std::ofstream(folder / "Wexbridge.wdb", std::ios::binary) << c.bytes; }
    LogCaptureStart();
    CDBWexbridge db;
    MVRENG_CMervale fresh;
    ASSERT_TRUE(fresh.Initialize(&db));
    EXPECT_EQ(db.tables.count, 9);
    EXPECT_EQ(fresh.GetSongCount(), 0);
    ASSERT_TRUE(fresh.Shutdown(nullptr));
    EXPECT_TRUE(Logged(std::string("CDBWexbridge::Open - C:\\Lib\\Wexbridge.wdb is not a music "
                                   "library: ") +
                       c.why));
    // The folder was emptied at the start of the case, so the count covers this case alone.
    // Exactly one file must have been moved.
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // It passes over the new library, whose name lacks the suffix.
      if (entry.path().filename().string().rfind("Wexbridge.wdb.unreadable-", 0) != 0) continue;
      aside++;
      EXPECT_EQ(ReadAll(entry.path()), c.bytes);
    }
    EXPECT_EQ(aside, 1);
    CDBWexbridge reopened;
    EXPECT_TRUE(reopened.Open("C:\\Lib\\Wexbridge.wdb"));  // the new library is one
    reopened.modified = false;
  }
}

// Whichever file step fails, the unreadable file survives: at its place or moved aside.
TEST_F(LifecycleTest, NoFailingStepLosesTheUnreadableFile) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  const std::string damaged(100, '\x7f');
  const std::filesystem::path folder = DriveFolder('C') / "Lib";
  // Makes the first file step fail, then the second, and so on, until a run in which the fault is
  // never reached. If Initialize takes n steps, runs 1 to n each lose one of them and run n + 1
  // ends the loop.
  for (int64_t step = 1;; step++) {
    SCOPED_TRACE(step);
    // Each run starts from a folder holding only the damaged file; leftovers of an earlier run
    // would upset the count of copies.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "Wexbridge.wdb", std::ios::binary) << damaged; }
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kFail, 0);
    bool fired = false;
    {
      CDBWexbridge db;
      MVRENG_CMervale fresh;
      bool initialized = fresh.Initialize(&db);
      // The answer is taken before the faults are cleared, and they are cleared before Shutdown,
      // so a fault that Initialize did not reach cannot strike while closing.
      fired = platform::FaultFired();
      platform::ClearFaults();
      // Success is not required, since a failing step may well make Initialize fail. Its answer
      // and the flag must agree in either case.
      EXPECT_EQ(initialized, fresh.initialized);
      (void)fresh.Shutdown(nullptr);  // only to close; the case is about Initialize
    }
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      copies += ReadAll(entry.path()) == damaged ? 1 : 0;
    }
    // The file is recognised by its content, so it counts under its old name as well as its new
    // one. Zero would mean it was lost, two that it was duplicated.
    EXPECT_EQ(copies, 1);
    if (!fired) break;
    // The loop has no condition of its own; this bound ends it if the fault keeps firing.
    ASSERT_LT(step, 500);
  }
}

TEST_F(LifecycleTest, LibraryDirectoryTooLongForThePathFailsInitialize) {
  // 246 characters of directory and "Wexbridge.wdb" fill the 259 characters of the path.
  const std::string fits = "C:\\" + std::string(242, 'a') + "\\";
  // One character more than fits: 247 + 13 makes 260, which leaves no room for the terminating
  // zero in a 260-byte path.
  const std::string tooLong = "C:\\" + std::string(243, 'a') + "\\";
  // These 404 characters exceed a 260-byte buffer even without the file name, so here reading the
  // value is the problem and not joining the two.
  const std::string beyondTheBuffer = "C:\\" + std::string(400, 'a') + "\\";
  ASSERT_EQ(fits.size(), 246u);

  SetRegistryText("LibraryPath", fits.c_str());
  // Initialize fails only for want of a database; the complete path shows that the directory
  // itself was accepted.
  EXPECT_FALSE(engine.Initialize(nullptr));
  EXPECT_EQ(std::string(engine.path), fits + "Wexbridge.wdb");

  for (const std::string& directory : {tooLong, beyondTheBuffer}) {
    SCOPED_TRACE(directory.size());
    SetRegistryText("LibraryPath", directory.c_str());
    // A usable "SpinwellDir" is present as well. It must not step in for a "LibraryPath" that
    // exists but is too long.
    SetRegistryText("SpinwellDir", "D:\\App\\");
    size_t mark = LogCaptured().size();
    CDBWexbridge db;
    MVRENG_CMervale fresh;
    EXPECT_FALSE(fresh.Initialize(&db));
    EXPECT_FALSE(fresh.initialized);
    std::vector<std::string> lines = LogCaptured();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
    // The lines are compared as a whole, so no "DB Path is" line may appear: the engine gives up
    // before it announces a path.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Mervale::Initialize - Library directory too long for the database path",
                         "Mervale::Initialize - MVRLib Initialization failed."}));
    // The long value is the user's setting: it is neither replaced nor shortened.
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(GetRegistryValue("LibraryPath", type, stored));
    EXPECT_EQ(stored, directory + '\0');
    EXPECT_TRUE(fresh.Shutdown(nullptr));
  }
}

// The first half uses an engine that was never initialised, the second one that has been shut
// down. Both must behave alike, and Shutdown may be called again without harm.
TEST_F(LifecycleTest, EngineWithoutDatabaseAnswersAtOnce) {
  EXPECT_TRUE(engine.Shutdown(nullptr));
  EXPECT_FALSE(engine.WriteDB());
  EXPECT_EQ(engine.GetSongCount(), 0);
  EXPECT_EQ(engine.GetArtistCount(), 0);
  TMVR_Song song;
  EXPECT_FALSE(engine.GetSong(0, song, false));
  EXPECT_TRUE(Logged("CMervale::GetSong - Table not found!"));

  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  ASSERT_TRUE(engine.Shutdown(nullptr));
  // Shutdown lets go of the database, which still belongs to the caller.
  EXPECT_EQ(engine.database, nullptr);
  EXPECT_FALSE(engine.initialized);
  EXPECT_TRUE(engine.Shutdown(nullptr));
  EXPECT_FALSE(engine.WriteDB());
  size_t before = LogCaptured().size();
  // The counts without arguments stay silent here, while GetSong above logs the missing table. The
  // next test shows that GetSongCount with a query logs it too.
  EXPECT_EQ(engine.GetSongCount(), 0);
  EXPECT_EQ(engine.GetArtistCount(), 0);
  EXPECT_EQ(LogCaptured().size(), before);  // the counts of an uninitialised engine log nothing
}

// Before Initialize and after Shutdown every operation answers as if its table were missing.
TEST_F(LifecycleTest, EveryOperationWithoutDatabaseAnswersAsIfItsTableWereMissing) {
  TMVR_Song song;
  TMVR_Source source;
  TMVR_Burn burn{};
  TMVR_Playlist playlist;
  TMVR_Artist artist{};
  TMVR_Album album{};
  TMVR_Genre genre{};
  VXList<TMVR_Artist> artists;
  VXList<TMVR_Source> sources;
  VXList<TMVR_Album> albums;
  VXList<TMVR_Genre> genres;
  VXList<WDB_Query*> query;
  int32_t id = 0;
  char name[256] = {};
  MVRENG_CMervale& e = engine;
  // Pairs a log line with a call that answers true when the operation reported failure. The sign
  // of failure varies: false for most, a null list for the searches that return one, and 0 for
  // AddSong and for the song count by query.
  struct Case {
    const char* line;
    std::function<bool()> failed;
  };
  // The lambdas capture by reference, so the records and lists above are shared by all the calls
  // and must outlive both passes.
  const std::vector<Case> cases = {
      {"CMervale::FindSourceByName - Table not found!",
       [&] { return !e.FindSourceByName("a", id); }},
      {"CMervale::FindSourceByID - Table not found!", [&] { return !e.FindSourceByID(0, name); }},
      {"CMervale::AddSource - Table not found!", [&] { return !e.AddSource(source, true); }},
      {"CMervale::FindSources - Table not found!", [&] { return !e.FindSources(sources); }},
      {"CMervale::FindPlaylistCatByName - Table not found!",
       [&] { return !e.FindPlaylistCatByName("a", id); }},
      {"CMervale::FindPlaylistCatByID - Table not found!",
       [&] { return !e.FindPlaylistCatByID(0, name); }},
      {"CMervale::AddBurn - Table not found!", [&] { return !e.AddBurn(burn, true); }},
      {"CMervale::FindBurnsBySQL - Burns table not found!",
       [&] { return e.FindBurnsBySQL(query, true) == nullptr; }},
      {"CMervale::AddPlaylist - Table not found!", [&] { return !e.AddPlaylist(playlist, true); }},
      {"CMervale::FindPlaylistsBySQL - Table not found!",
       [&] { return e.FindPlaylistsBySQL(query) == nullptr; }},
      {"CMervale::RemovePlaylist - Table not found!", [&] { return !e.RemovePlaylist(0); }},
      {"CMervale::FindArtists - Table not found!", [&] { return !e.FindArtists(artists); }},
      {"CMervale::GetArtist - Table not found!", [&] { return !e.GetArtist(0, artist, false); }},
      {"CMervale::UpdateArtist - Table not found!", [&] { return !e.UpdateArtist(artist); }},
      {"CMervale::DeleteArtist - Table not found!", [&] { return !e.DeleteArtist(0); }},
      {"CMervale::UndeleteArtist - Table not found!", [&] { return !e.UndeleteArtist(0); }},
      {"CMervale::FindAlbums - Table not found!", [&] { return !e.FindAlbums(albums); }},
      {"CMervale::GetAlbum - Table not found!", [&] { return !e.GetAlbum(0, album, false); }},
      {"CMervale::UpdateAlbum - Table not found!", [&] { return !e.UpdateAlbum(album); }},
      {"CMervale::DeleteAlbum - Table not found!", [&] { return !e.DeleteAlbum(0); }},
      {"CMervale::UndeleteAlbum - Table not found!", [&] { return !e.UndeleteAlbum(0); }},
      {"CMervale::FindGenres - Table not found!", [&] { return !e.FindGenres(genres); }},
      {"CMervale::GetGenre - Table not found!", [&] { return !e.GetGenre(0, genre, false); }},
      {"CMervale::UpdateGenre - Table not found!", [&] { return !e.UpdateGenre(genre); }},
      {"CMervale::DeleteGenre - Table not found!", [&] { return !e.DeleteGenre(0); }},
      {"CMervale::UndeleteGenre - Table not found!", [&] { return !e.UndeleteGenre(0); }},
      {"CMervale::GetSong - Table not found!", [&] { return !e.GetSong(0, song, false); }},
      {"CMervale::FindSongByPath - Table not found!",
       [&] { return !e.FindSongByPath(song, "C:\\a.mp3", 0); }},
      {"CMervale::AddSong - Table not found!", [&] { return e.AddSong(song, true) == 0; }},
      {"CMervale::UpdateSong - Table not found!", [&] { return !e.UpdateSong(song); }},
      {"CMervale::DeleteSong - Table not found!", [&] { return !e.DeleteSong(0, true); }},
      {"CMervale::UndeleteSong - Table not found!", [&] { return !e.UndeleteSong(0); }},
      {"CMervale::FindSongsBySQL - Table not found!",
       [&] { return e.FindSongsBySQL(query) == nullptr; }},
      {"CMervale::GetSongCount - Table not found!", [&] { return e.GetSongCount(query) == 0; }},
      {"CMervale::FindSongsByText - Table not found!",
       [&] { return e.FindSongsByText("a") == nullptr; }},
      {"CMervale::FindSongsByFaves - Table not found!",
       [&] { return e.FindSongsByFaves(5) == nullptr; }},
  };
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  // The first pass runs before any Initialize, the second after a full Initialize and Shutdown.
  for (bool afterShutdown : {false, true}) {
    if (afterShutdown) {
      ASSERT_TRUE(engine.Initialize(&database));
      ASSERT_TRUE(engine.Shutdown(nullptr));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.line << (afterShutdown ? " after Shutdown" : ""));
      size_t mark = LogCaptured().size();
      EXPECT_TRUE(c.failed());
      std::vector<std::string> lines = LogCaptured();
      // The search starts at the mark; otherwise a line logged in the first pass would satisfy the
      // second. Further lines are allowed.
      EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(), c.line),
                lines.end());
    }
  }
  // A failed search must add nothing to the caller's list. The sum can only be zero if all three
  // counts are, as none is negative.
  EXPECT_EQ(artists.count + albums.count + genres.count, 0);
}

TEST_F(LifecycleTest, ChangesSurviveShutdownAndWriteDB) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  TMVR_Artist artist{};
  // The id -1 makes UpdateArtist add a new artist. It writes the new identifier back into the
  // record, which is what the lookup in the reopened library relies on.
  artist.ArtistID = -1;
  std::strcpy(artist.Name, "Kept");
  ASSERT_TRUE(engine.UpdateArtist(artist));
  EXPECT_TRUE(engine.WriteDB());
  ASSERT_TRUE(engine.Shutdown(nullptr));

  // A second database and engine share nothing with the first pair in memory, so the name can only
  // come from the file.
  CDBWexbridge db;
  MVRENG_CMervale again;
  ASSERT_TRUE(again.Initialize(&db));
  TMVR_Artist read{};
  ASSERT_TRUE(again.GetArtist(artist.ArtistID, read, false));
  EXPECT_STREQ(read.Name, "Kept");
  EXPECT_TRUE(again.Shutdown(nullptr));
}

// The log's lines wait in memory (here for an hour) until Shutdown writes them all, in order.
TEST_F(LifecycleTest, EveryLoggedLineIsInTheLogFileWhenShutdownReturns) {
  const std::filesystem::path file = Root() / "shutdown.log";
  LogUseFile(file.c_str());
  // With a delay of an hour the timed flush cannot come during the test, so whatever is in the
  // file was put there by Shutdown.
  LogSetFlushDelay(3600 * 1000);
  LogCaptureStart();
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  TMVR_Song song;
  EXPECT_FALSE(engine.GetSong(12345, song, false));
  ASSERT_TRUE(engine.Shutdown(nullptr));
  // Read straight after Shutdown without waiting: the lines must be on disk when it returns, not
  // some time later.
  const std::string written = ReadAll(file);
  std::string expected;
  for (const std::string& line : LogCaptured()) {
    // Each line ends with exactly one newline in the file, so it is added where the captured line
    // has none. The test for an empty line comes first because back() must not be called on an
    // empty string.
    expected += line.empty() || line.back() != '\n' ? line + "\n" : line;
  }
  // The fixture does not reset the flush delay or the log file, so that happens here, ahead of the
  // checks.
  LogSetFlushDelay(100);
  LogUseFile(nullptr);
  // Makes sure there was something to write; two empty texts would also be equal.
  EXPECT_NE(expected.find("CMervale::GetSong"), std::string::npos) << expected;
  EXPECT_EQ(written, expected);
}

TEST_F(LifecycleTest, TheLockIsReEnteredByItsHolderAndSerialisesOthers) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  // The test's own thread takes the engine's lock. GetSongCount takes the same lock, so it would
  // hang here if the holder could not enter twice.
  EnterCriticalSection(&engine.lock);
  EXPECT_EQ(engine.GetSongCount(), 0);  // the holder enters again without waiting

  std::atomic<bool> done{false};
  std::thread other([&] {
    (void)engine.GetSongCount();  // only to wait for the lock
    done = true;
  });
  // Gives the other thread time to reach the lock. If it starts late, done is still false, so a
  // slow machine cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);  // the other thread waits for the lock
  LeaveCriticalSection(&engine.lock);
  // Joining only after the lock is released is essential: the other thread cannot finish before
  // that, and the test would wait forever.
  other.join();
  EXPECT_TRUE(done);
}

TEST_F(LifecycleTest, TwoThreadsAddingSongsAcrossAMarginRewriteLoseNone) {
  SetRegistryText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(&database));
  constexpr int kPerThread = 70;  // 140 additions: the margin of 100 fills once
  auto addSongs = [&](char thread) {
    for (int i = 0; i < kPerThread; i++) {
      // The letter of the thread keeps the paths apart, from "C:\M\a0.mp3" to "C:\M\b69.mp3", so
      // no addition meets a path that is already stored.
      TMVR_Song song = MakeSong("C:\\M\\" + std::string(1, thread) + std::to_string(i) + ".mp3");
      song.SongID = -1;
      // The answer is the new identifier; a negative one means the song was not stored.
      EXPECT_GE(engine.AddSong(song, false), 0);
    }
  };
  std::thread first(addSongs, 'a');
  std::thread second(addSongs, 'b');
  first.join();
  second.join();
  // A record overwritten by the other thread would bring the count below 140.
  EXPECT_EQ(engine.GetSongCount(), 2 * kPerThread);
  std::vector<int32_t> ids;
  for (char thread : {'a', 'b'}) {
    for (int i = 0; i < kPerThread; i++) {
      TMVR_Song song;
      std::string path = "C:\\M\\" + std::string(1, thread) + std::to_string(i) + ".mp3";
      // Each song is also looked up by its path, because a correct count alone does not show that
      // the records are intact.
      ASSERT_TRUE(engine.FindSongByPath(song, path.c_str(), 0)) << path;
      EXPECT_STREQ(song.FilePath, path.c_str());
      ids.push_back(song.SongID);
    }
  }
  std::sort(ids.begin(), ids.end());
  // The search compares neighbours only, hence the sort before it. Reaching the end means that no
  // identifier was given out twice.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(LifecycleDealloc, ListsAreEmptiedAndDeletedOnlyWhenAsked) {
  MVRENG_CMervale engine;  // the deallocators need no initialised engine
  VXList<TMVR_Song> songs;
  songs.Add(TMVR_Song());
  // The list lives on the stack, so it must be emptied without being deleted. It stays usable, as
  // the Add below shows.
  engine.DeallocSongList(&songs, false);
  EXPECT_EQ(songs.count, 0);
  EXPECT_EQ(songs.capacity, 0);
  EXPECT_EQ(songs.items, nullptr);
  EXPECT_TRUE(songs.Add(TMVR_Song()));

  // Burns and playlists carry lists of their own, released with them (the leak check sees it).
  auto* burns = new VXList<TMVR_Burn>();
  TMVR_Burn burn{};
  burn.Numbers.Add(7);
  burns->Add(burn);
  // With true the list object itself is deleted as well, so it has to come from new.
  engine.DeallocBurnList(burns, true);
  auto* playlists = new VXList<TMVR_Playlist>();
  TMVR_Playlist list;
  list.Numbers.Add(3);
  playlists->Add(list);
  engine.DeallocPlaylistList(playlists, true);

  // A null pointer is accepted by these two calls and does nothing.
  engine.DeallocSongList(nullptr, true);
  engine.DeallocString(nullptr);
  // Each deallocator takes over memory of its own kind: a string from strdup, a character array
  // from new[], single objects from new. The pointers must not be used afterwards.
  engine.DeallocString(strdup("posted folder"));
  engine.DeallocBuffer(new char[16]);
  engine.DeallocSong(new TMVR_Song());
  engine.DeallocKnownDir(new TKnownDirInfo());
}

}  // namespace
}  // namespace mervale_test
