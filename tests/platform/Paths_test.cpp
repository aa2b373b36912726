// Tests of the drive mapping, the look-up of names without regard to case, the folders it
// remembers (which must never change an answer), and the way back from host paths to library
// paths.

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

using mervale_test::ReadAll;

class PathsTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    platform::ResetDrives();
    c_ = DriveFolder('C').string();
    Touch(DriveFolder('C') / "Music" / "Song.MP3");
    Touch(DriveFolder('C') / "Lib" / "Wexbridge.wdb");
  }
  void TearDown() override { platform::ResetDrives(); }

  std::string c_;
};

TEST_F(PathsTest, MapsLibraryPathsToHostPaths) {
  struct Case {
    const char* library;
    std::string host;
  } cases[] = {
      {"C:\\Music\\Song.MP3", c_ + "/Music/Song.MP3"},
      {"c:\\music\\song.mp3", c_ + "/Music/Song.MP3"},     // names looked up without regard to case
      {"C:\\MUSIC\\New\\x.mp3", c_ + "/Music/New/x.mp3"},  // missing names stay as given
      {"C:/Music//Song.mp3", c_ + "/Music/Song.MP3"},
      {"C:\\Music\\..\\lib\\.\\WEXBRIDGE.WDB", c_ + "/Lib/Wexbridge.wdb"},
      {"C:\\..\\..\\etc", c_ + "/etc"},  // ".." never leaves the drive's folder
      {"C:", c_},
      {"C:\\", c_},
      {"Z:\\tmp", "/tmp"},
      {"\\tmp\\x", "/tmp/x"},
      {"wdb.log", "wdb.log"},
      {"sub\\x.wdb", "sub/x.wdb"},
      {"..\\x", "../x"},
      {"", "."},
      {"Q:\\x", ""},  // not mapped
  };
  for (int pass = 0; pass < 2; ++pass) {  // the second pass finds the folders remembered
    for (const Case& c : cases) {
      EXPECT_EQ(platform::HostPath(c.library), c.host) << c.library << " pass " << pass;
    }
  }
  EXPECT_EQ(platform::HostPath(nullptr), "");
}

TEST_F(PathsTest, PrefersTheExactNameAndElseTheLeastMatch) {
  Touch(DriveFolder('C') / "Dup" / "song");
  Touch(DriveFolder('C') / "Dup" / "SONG");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\song"), c_ + "/Dup/song");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\SONG"), c_ + "/Dup/SONG");
  EXPECT_EQ(platform::HostPath("C:\\Dup\\Song"), c_ + "/Dup/SONG");
}

TEST_F(PathsTest, WritingUnderAnotherCaseReusesTheExistingFile) {
  FILE* file = platform::OpenFile("C:\\LIB\\wexbridge.wdb", "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteBytes(file, "new", 3));
  ASSERT_TRUE(platform::CloseFile(file));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "Lib" / "Wexbridge.wdb"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C')), {}), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C') / "Lib"), {}), 1);
}

// The mapping trusts a folder's listing only once the folder has been left unchanged for two
// seconds (a change within the same tick of a coarse clock could leave its stamp as it was), so
// tests of remembered listings let what they built age first.
void LetListingsAge() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

uint64_t Reused() { return platform::CurrentPathCacheCounts().reused; }

// A path shown in a listing takes its folder's mapping, resolved once, and its own name as
// given: in a remembered folder it is answered without looking at the file.
TEST_F(PathsTest, AShownPathMapsItsFolderAndKeepsItsName) {
  const struct {
    const char* library;
    std::string shown;
  } cases[] = {
      {"C:\\Music\\Song.MP3", c_ + "/Music/Song.MP3"},
      {"C:\\music\\Song.MP3", c_ + "/Music/Song.MP3"},  // the folder looked up
      {"C:\\Music\\song.mp3", c_ + "/Music/song.mp3"},  // the name as given
      {"C:\\Music\\Gone.mp3", c_ + "/Music/Gone.mp3"},
      {"C:\\MUSIC\\New\\x.mp3", c_ + "/Music/New/x.mp3"},
      {"Q:\\x", ""},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      EXPECT_EQ(platform::ShownHostPath(c.library), c.shown) << c.library << " pass " << pass;
    }
  }
  // Once its folder is remembered, a file's removal changes nothing shown: it is not looked at.
  const uint64_t reused = Reused();
  fs::remove(DriveFolder('C') / "Music" / "Song.MP3");
  EXPECT_EQ(platform::ShownHostPath("C:\\Music\\Song.MP3"), c_ + "/Music/Song.MP3");
  EXPECT_EQ(Reused(), reused + 1);
}

// The first shown path of a folder is walked from the folder above it that is remembered, so a
// listing of many folders of one artist looks up each folder's own name only; a folder above
// that has since moved is found by a walk from the start.
TEST_F(PathsTest, AShownPathIsWalkedFromTheRememberedFolderAboveIt) {
  const fs::path artist = DriveFolder('C') / "Music" / "Artist";
  for (const char* album : {"One", "Two"}) fs::create_directories(artist / album);
  EXPECT_EQ(platform::ShownHostPath("C:\\Music\\Artist\\One\\a.mp3"),
            c_ + "/Music/Artist/One/a.mp3");
  EXPECT_EQ(platform::ShownHostPath("C:\\Music\\Artist\\Two\\b.mp3"),
            c_ + "/Music/Artist/Two/b.mp3");
  // Three is not there: the walk from Artist finds no such name and walks from the start, as it
  // must once Artist has gone too (renamed in case: the fresh walk finds it again).
  fs::rename(artist, artist.parent_path() / "artist");
  fs::create_directories(artist.parent_path() / "artist" / "Three");
  EXPECT_EQ(platform::ShownHostPath("C:\\Music\\Artist\\Three\\c.mp3"),
            c_ + "/Music/artist/Three/c.mp3");
  EXPECT_EQ(platform::HostPath("C:\\Music\\Artist\\Three\\c.mp3"),
            c_ + "/Music/artist/Three/c.mp3");
}

TEST_F(PathsTest, AChangeAfterAFolderWasRememberedGivesTheAnswerOfAFreshWalk) {
  using Change = std::function<void(const fs::path&)>;
  const auto rename = [](const char* from, const char* to) -> Change {
    return [=](const fs::path& at) { fs::rename(at / from, at / to); };
  };
  const auto remove = [](const char* what) -> Change {
    return [=](const fs::path& at) { fs::remove_all(at / what); };
  };
  const auto make = [](const char* file) -> Change {
    return [=](const fs::path& at) { Touch(at / file); };
  };
  const auto both = [](Change first, Change second) -> Change {
    return [=](const fs::path& at) {
      first(at);
      second(at);
    };
  };
  struct Case {
    const char* what;
    std::vector<const char*> files;
    const char* library;  // below the case's own folder
    const char* before;   // the host path below the case's folder, before and after the change
    Change change;
    const char* after;
  } cases[] = {
      {"folder renamed",
       {"Music/Song.MP3"},
       "Music\\Song.MP3",
       "Music/Song.MP3",
       rename("Music", "Tunes"),
       "Music/Song.MP3"},
      {"folder renamed to other case",
       {"Music/Song.MP3"},
       "Music\\Song.MP3",
       "Music/Song.MP3",
       rename("Music", "MUSIC"),
       "MUSIC/Song.MP3"},
      {"folder removed",
       {"Music/Song.MP3"},
       "Music\\Song.MP3",
       "Music/Song.MP3",
       remove("Music"),
       "Music/Song.MP3"},
      {"folder made again in other case",
       {"Music/Song.MP3"},
       "Music\\Song.MP3",
       "Music/Song.MP3",
       both(remove("Music"), make("music/song.mp3")),
       "music/song.mp3"},
      {"file made after its folder was remembered",
       {"Music/Song.MP3"},
       "Music\\new.mp3",
       "Music/new.mp3",
       make("Music/NEW.MP3"),
       "Music/NEW.MP3"},
      {"file of the exact name removed",
       {"Music/Song.MP3", "Music/song.mp3"},
       "Music\\song.mp3",
       "Music/song.mp3",
       remove("Music/song.mp3"),
       "Music/Song.MP3"},
      {"folder chosen by case meets its exact name",
       {"Music/Song.MP3"},
       "music\\Song.MP3",
       "Music/Song.MP3",
       make("music/Song.MP3"),
       "music/Song.MP3"},
      {"a lesser name of other case appears",
       {"Music/Song.MP3"},
       "mUSIC\\Song.MP3",
       "Music/Song.MP3",
       make("MUSIC/Song.MP3"),
       "MUSIC/Song.MP3"},
      {"folder chosen by case renamed",
       {"A/b/Song.mp3"},
       "a\\B\\song.mp3",
       "A/b/Song.mp3",
       rename("A/b", "A/c"),
       "A/B/song.mp3"},
      {"missing folder appears",
       {"x"},
       "Later\\Sub\\x.mp3",
       "Later/Sub/x.mp3",
       make("LATER/SUB/X.MP3"),
       "LATER/SUB/X.MP3"},
      {"folder turned into a link to another",
       {"Music/Song.MP3", "Other/song.mp3"},
       "Music\\Song.MP3",
       "Music/Song.MP3",
       both(remove("Music"),
            [](const fs::path& at) { fs::create_directory_symlink("Other", at / "Music"); }),
       "Music/song.mp3"},
      {"nothing changed",
       {"Music/Song.MP3"},
       "music\\song.mp3",
       "Music/Song.MP3",
       [](const fs::path&) {},
       "Music/Song.MP3"},
  };
  const auto folderOf = [](size_t i) { return "t" + std::to_string(i); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (const char* file : cases[i].files) {
      Touch(DriveFolder('C') / folderOf(i) / file);
    }
  }
  LetListingsAge();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string library = "C:\\" + folderOf(i) + "\\" + c.library;
    const std::string host = c_ + "/" + folderOf(i) + "/";
    EXPECT_EQ(platform::HostPath(library.c_str()), host + c.before) << c.what;
    const uint64_t reused = Reused();
    EXPECT_EQ(platform::HostPath(library.c_str()), host + c.before) << c.what;
    EXPECT_EQ(Reused(), reused + 1) << c.what << ": the folder was not remembered";
    c.change(DriveFolder('C') / folderOf(i));
    EXPECT_EQ(platform::HostPath(library.c_str()), host + c.after) << c.what;
  }
}

// A folder changed just before its listing was read may change again within the same tick of
// the file system's clock without its stamp moving: such a listing must not be trusted. (Where
// time stamps are finer than the steps below, this passes whatever the mapping does.)
TEST_F(PathsTest, AListingReadJustAfterAChangeIsNotTrusted) {
  for (int i = 0; i < 20; ++i) {
    const fs::path folder = DriveFolder('C') / ("n" + std::to_string(i));
    const std::string library = "C:\\n" + std::to_string(i) + "\\music\\Song.MP3";
    Touch(folder / "Music" / "Song.MP3");
    EXPECT_EQ(platform::HostPath(library.c_str()), folder.string() + "/Music/Song.MP3");
    Touch(folder / "music" / "Song.MP3");
    EXPECT_EQ(platform::HostPath(library.c_str()), folder.string() + "/music/Song.MP3");
  }
}

// Random changes to a small tree of names that differ in case, each followed by every path of a
// set mapped through the remembered folders and afresh; the answers must be the same.
TEST_F(PathsTest, RememberedFoldersAnswerAsAFreshWalkAfterRandomChanges) {
  std::mt19937 random(20261223);
  const char* const names[] = {"a", "A", "b", "B"};
  const auto randomPath = [&](int depth, char separator) {
    std::string path;
    for (int i = 0; i < depth; ++i) {
      path += (i == 0 ? "" : std::string(1, separator)) + names[random() % std::size(names)];
    }
    return path;
  };
  const fs::path root = DriveFolder('C') / "r";
  for (int i = 0; i < 30; ++i) {
    Touch(root / randomPath(1 + static_cast<int>(random() % 3), '/') / "f");
  }
  std::vector<std::string> libraryPaths;
  for (int i = 0; i < 80; ++i) {
    libraryPaths.push_back("C:\\r\\" + randomPath(1 + static_cast<int>(random() % 4), '\\'));
  }
  const auto mapAll = [&] {
    std::vector<std::string> hosts;
    for (const std::string& path : libraryPaths) {
      hosts.push_back(platform::HostPath(path.c_str()));
    }
    return hosts;
  };
  LetListingsAge();
  mapAll();
  const uint64_t reusedAtStart = Reused();
  for (int round = 0; round < 60; ++round) {
    const fs::path target = root / randomPath(1 + static_cast<int>(random() % 3), '/');
    std::error_code ignored;
    switch (random() % 4) {
      case 0:
        fs::create_directories(target, ignored);
        break;
      case 1:
        fs::remove_all(target, ignored);
        break;
      case 2:
        fs::rename(target, root / randomPath(1, '/'), ignored);
        break;
      default:
        Touch(target / "f");
        break;
    }
    const std::vector<std::string> remembered = mapAll();
    platform::ResetDrives();  // forgets every remembered folder
    const std::vector<std::string> fresh = mapAll();
    for (size_t i = 0; i < libraryPaths.size(); ++i) {
      ASSERT_EQ(remembered[i], fresh[i]) << libraryPaths[i] << " after round " << round;
    }
  }
  EXPECT_GT(Reused(), reusedAtStart + 1000);
}

TEST_F(PathsTest, RemembersABoundedNumberOfFoldersTheLeastRecentlyUsedGoingFirst) {
  const size_t folders = platform::kRememberedFolderLimit + 10;
  const auto library = [](size_t i) { return "C:\\many\\f" + std::to_string(i) + "\\x"; };
  for (size_t i = 0; i < folders; ++i) {
    fs::create_directories(DriveFolder('C') / "many" / ("f" + std::to_string(i)));
    EXPECT_EQ(platform::HostPath(library(i).c_str()), c_ + "/many/f" + std::to_string(i) + "/x");
  }
  const platform::PathCacheCounts full = platform::CurrentPathCacheCounts();
  EXPECT_EQ(full.remembered, platform::kRememberedFolderLimit);
  platform::HostPath(library(folders - 1).c_str());
  EXPECT_EQ(platform::CurrentPathCacheCounts().reused, full.reused + 1);
  platform::HostPath(library(0).c_str());
  EXPECT_EQ(platform::CurrentPathCacheCounts().walked, full.walked + 1);
  EXPECT_EQ(platform::CurrentPathCacheCounts().remembered, platform::kRememberedFolderLimit);
}

// The import maps paths on its worker thread while the program's main thread may too; more
// folders than are remembered, so both threads also make the cache forget.
TEST_F(PathsTest, TwoThreadsMapPathsInTheSameFolders) {
  const size_t folders = platform::kRememberedFolderLimit + 50;
  std::vector<std::string> libraryPaths;
  std::vector<std::string> hosts;
  for (size_t i = 0; i < folders; ++i) {
    const std::string name = "Folder " + std::to_string(i);
    Touch(DriveFolder('C') / "th" / name / "Song.mp3");
    libraryPaths.push_back("C:\\th\\" + name + (i % 2 == 0 ? "\\Song.mp3" : "\\SONG.MP3"));
    hosts.push_back(c_ + "/th/" + name + "/Song.mp3");
  }
  const auto mapEvery = [&](size_t start, size_t* wrong) {
    for (size_t pass = 0; pass < 3 * folders; ++pass) {
      const size_t i = (start + pass * 7) % folders;
      *wrong += platform::HostPath(libraryPaths[i].c_str()) != hosts[i] ? 1 : 0;
    }
  };
  size_t wrongInWorker = 0;
  size_t wrongInMain = 0;
  std::thread worker(mapEvery, 0, &wrongInWorker);
  mapEvery(folders / 2, &wrongInMain);
  worker.join();
  EXPECT_EQ(wrongInWorker, 0u);
  EXPECT_EQ(wrongInMain, 0u);
  EXPECT_LE(platform::CurrentPathCacheCounts().remembered, platform::kRememberedFolderLimit);
}

TEST_F(PathsTest, ReadsDriveMappingsFromTheEnvironment) {
  const std::string saved = std::getenv("WEXBRIDGE_DRIVES");
  setenv("WEXBRIDGE_DRIVES", "C=/srv/music;d=/media/usb/;;X=relative;Q;Z=/srv", 1);
  LogCaptureStart();
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("C:\\a"), "/srv/music/a");
  EXPECT_EQ(platform::HostPath("D:\\a"), "/media/usb/a");
  EXPECT_EQ(platform::HostPath("Z:\\a"), "/srv/a");
  EXPECT_EQ(platform::HostPath("X:\\a"), "");
  EXPECT_EQ(platform::HostPath("Q:\\a"), "");
  EXPECT_EQ(LogCaptured().size(), 2u);  // the two entries that were refused
  LogCaptureStop();

  setenv("WEXBRIDGE_DRIVES", "Z=", 1);
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("Z:\\a"), "");
  setenv("WEXBRIDGE_DRIVES", saved.c_str(), 1);
}

TEST_F(PathsTest, MapDriveIsForgottenByResetDrives) {
  platform::MapDrive('e', c_ + "/Music/");
  EXPECT_EQ(platform::HostPath("E:\\song.mp3"), c_ + "/Music/Song.MP3");
  platform::MapDrive('E', "");
  EXPECT_EQ(platform::HostPath("E:\\song.mp3"), "");
  platform::MapDrive('E', c_);
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath("E:\\a"), "");
  EXPECT_EQ(platform::HostPath("C:\\Music"), c_ + "/Music");
}

TEST_F(PathsTest, TurnsHostPathsIntoLibraryPaths) {
  platform::MapDrive('E', c_ + "/Music");
  const std::string root = mervale_test::Root().string();
  struct Case {
    std::string host;
    std::string library;
  } cases[] = {
      {c_ + "/Lib/Wexbridge.wdb", "C:\\Lib\\Wexbridge.wdb"},
      {c_ + "/Music/Song.MP3", "E:\\Song.MP3"},  // the longest drive folder wins
      {c_ + "//Lib/./x/../y/", "C:\\Lib\\y"},
      {c_, "C:\\"},
      {c_ + "c/x", "Z:" + (c_ + "c/x")},  // a drive folder matches whole names only
      {"/etc/passwd", "Z:\\etc\\passwd"},
      {"/", "Z:\\"},
      {"name", "Z:" + root + "/work/name"},  // relative to the current folder
  };
  for (Case& c : cases) {
    for (char& ch : c.library) {
      ch = ch == '/' ? '\\' : ch;
    }
    char out[4096];
    EXPECT_TRUE(platform::LibraryPath(c.host, out, sizeof out)) << c.host;
    EXPECT_EQ(std::string(out), c.library) << c.host;
  }
}

TEST_F(PathsTest, LibraryPathRefusesWhatItCannotWrite) {
  char out[64] = "old";
  EXPECT_FALSE(platform::LibraryPath(c_ + "/a\\b", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(platform::LibraryPath("", out, sizeof out));

  const std::string host = c_ + "/abc";  // "C:\abc": 6 characters and a NUL
  char exact[7];
  EXPECT_TRUE(platform::LibraryPath(host, exact, sizeof exact));
  EXPECT_STREQ(exact, "C:\\abc");
  char small[6] = "old";
  EXPECT_FALSE(platform::LibraryPath(host, small, sizeof small));
  EXPECT_STREQ(small, "");

  platform::MapDrive('Z', "");  // with no drive for "/", nothing outside C: and D: has a name
  EXPECT_FALSE(platform::LibraryPath("/etc", out, sizeof out));
}

// A drive made to stand for a deep music folder gives the paths below it that are too long for
// a library path a shorter form that maps back to the same file; it is remembered in the
// registry where mapped drives are kept, so a fresh start gives the same forms. A path that fits
// keeps its form, a folder inside the drive's gets no drive of its own, and one above it does,
// without changing the forms through the first.
TEST_F(PathsTest, AStandInDriveGivesLongPathsAShorterFormAndIsRemembered) {
  mervale_test::ForgetStandInDrives();
  const std::string music = c_ + "/" + std::string(200, 'm');
  const std::string deep = music + "/" + std::string(80, 'd');
  const std::string song = deep + "/song.mp3";
  const std::string near = music + "/near.mp3";
  Touch(song);
  Touch(near);
  char out[260];
  EXPECT_FALSE(platform::LibraryPath(song, out, sizeof out));  // "C:\" + 200 + 80 + ...
  std::string error;
  ASSERT_TRUE(platform::MakeStandInDrive(music, &error)) << error;
  const std::string shortForm = "Y:\\" + std::string(80, 'd') + "\\song.mp3";
  ASSERT_TRUE(platform::LibraryPath(song, out, sizeof out));
  EXPECT_EQ(std::string(out), shortForm);
  EXPECT_EQ(platform::HostPath(out), song);
  ASSERT_TRUE(platform::LibraryPath(near, out, sizeof out));
  EXPECT_EQ(std::string(out), "C:\\" + std::string(200, 'm') + "\\near.mp3");

  // Remembered where mapped drives are kept, and read again after a reset.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Network\\Y", 0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char remembered[512] = {};
  DWORD size = sizeof remembered;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "RemotePath", nullptr, &type, reinterpret_cast<BYTE*>(remembered),
                             &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(remembered), music);
  platform::ResetDrives();
  EXPECT_EQ(platform::HostPath(shortForm.c_str()), song);
  ASSERT_TRUE(platform::LibraryPath(song, out, sizeof out));
  EXPECT_EQ(std::string(out), shortForm);

  // Inside: the drive there serves. Above: a drive of its own, the deep song's form unchanged.
  EXPECT_TRUE(platform::MakeStandInDrive(deep, &error)) << error;
  EXPECT_EQ(platform::StandInDrives().size(), 1u);
  EXPECT_TRUE(platform::MakeStandInDrive(c_, &error)) << error;
  EXPECT_EQ(platform::StandInDrives(),
            (std::vector<std::pair<std::string, std::string>>{{"X:", c_}, {"Y:", music}}));
  ASSERT_TRUE(platform::LibraryPath(song, out, sizeof out));
  EXPECT_EQ(std::string(out), shortForm);
  mervale_test::ForgetStandInDrives();
}

// No stand-in drive is made for what is no folder, when every letter is taken, or when the
// registry cannot keep it; each refusal says why, is given once more without a new try, and the
// first is told once.
TEST_F(PathsTest, AStandInDriveThatCannotBeMadeIsRefusedWithItsReason) {
  mervale_test::ForgetStandInDrives();
  std::string error;
  std::string told;
  EXPECT_FALSE(platform::TakeStandInRefusal(&told));
  const struct {
    std::string folder;
    const char* why;
  } notFolders[] = {
      {c_ + "/Music/Song.MP3", "is no folder a drive can stand for"},
      {c_ + "/missing", "is no folder a drive can stand for"},
      {"relative", "is no folder a drive can stand for"},
  };
  for (const auto& c : notFolders) {
    EXPECT_FALSE(platform::MakeStandInDrive(c.folder, &error)) << c.folder;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }

  for (char letter = 'D'; letter <= 'Y'; ++letter) platform::MapDrive(letter, c_);
  EXPECT_FALSE(platform::MakeStandInDrive(c_ + "/Music", &error));
  EXPECT_EQ(error, "no drive letter is free to stand for " + c_ + "/Music");
  EXPECT_TRUE(platform::StandInDrives().empty());
  ASSERT_TRUE(platform::TakeStandInRefusal(&told));
  EXPECT_EQ(told, error);
  EXPECT_FALSE(platform::TakeStandInRefusal(&told));  // told once
  platform::ResetDrives();

  // A registry folder under a file cannot be written.
  const std::string store = std::getenv("WEXBRIDGE_REGISTRY");
  setenv("WEXBRIDGE_REGISTRY", (c_ + "/Music/Song.MP3/registry").c_str(), 1);
  EXPECT_FALSE(platform::MakeStandInDrive(c_ + "/Lib", &error));
  EXPECT_EQ(error,
            "cannot remember the drive Y: standing for " + c_ + "/Lib in the settings store");
  std::string again;
  EXPECT_FALSE(platform::MakeStandInDrive(c_ + "/Lib", &again));
  EXPECT_EQ(again, error);
  setenv("WEXBRIDGE_REGISTRY", store.c_str(), 1);
  EXPECT_TRUE(platform::StandInDrives().empty());

  ASSERT_TRUE(platform::TakeStandInRefusal(&told));
  EXPECT_EQ(told, error);
  mervale_test::ForgetStandInDrives();
}

}  // namespace
