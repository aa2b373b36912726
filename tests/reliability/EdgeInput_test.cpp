// Bad input at the edges of the library, each with a clear answer and nothing lost: registry
// values without their NUL or of the wrong type, a library folder that does not exist or cannot
// hold files, paths of 259 and 260 characters, names that are not valid UTF-8, and a library
// file cut short by another program between a save and the next start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

namespace fs = std::filesystem;

using mervale_test::ReadAll;

// Sets a value of the engine's registry key with its exact type and bytes (null: removes it).
void SetValue(const char* name, DWORD type, const std::string* bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key),
            ERROR_SUCCESS);
  if (bytes == nullptr) {
    RegDeleteValueA(key, name);
  } else {
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes->data()),
                             static_cast<DWORD>(bytes->size())),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

void SetText(const char* name, const std::string& text) {
  const std::string bytes = text + std::string(1, '\0');
  SetValue(name, REG_SZ, &bytes);
}

// The bytes of a registry value, or "(missing)".
std::string ValueBytes(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return "(missing)";
  }
  char data[1024] = {};
  DWORD size = sizeof(data);
  DWORD type = 0;
  const bool found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                      &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found ? std::string(data, size) : "(missing)";
}

bool Logged(const std::string& line) {
  const std::vector<std::string> lines = LogCaptured();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The host file of a library path on C: or D:.
fs::path Host(const std::string& libraryPath) {
  std::string relative = libraryPath.substr(3);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return DriveFolder(libraryPath[0]) / relative;
}

// Takes every message the import left for `window`, gives the payloads back to `engine` and
// answers the number of songs announced.
int DrainMessages(MVRENG_CMervale& engine, HWND window) {
  MSG msg;
  int found = 0;
  while (PeekMessageWait(&msg, window, 0)) {
    if (msg.message == WM_IMPORT_FOUNDSONG) {
      found++;
      engine.DeallocSong(reinterpret_cast<TMVR_Song*>(msg.lParam));
    } else if (msg.message == WM_IMPORT_FOLDERDONE) {
      engine.DeallocKnownDir(reinterpret_cast<TKnownDirInfo*>(msg.wParam));
    } else if (msg.message == WM_IMPORT_STARTFOLDER) {
      engine.DeallocString(reinterpret_cast<char*>(msg.wParam));
    }
  }
  return found;
}

// Imports the music files of the library folder `folder` (ending in a backslash) on this
// thread; answers the number of songs announced.
int ImportFolder(MVRENG_CMervale& engine, const std::string& folder) {
  HWND window = CreateMessageWindow(nullptr);
  std::vector<char> start(folder.begin(), folder.end());
  start.push_back('\0');
  const bool done = engine.ImportSingleFolder(window, kImportMpeg, start.data(), nullptr);
  const int found = DrainMessages(engine, window);
  DestroyMessageWindow(window);
  return done ? found : -1;
}

class EdgeInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    ResetDrive('D');
    fs::create_directories(DriveFolder('C') / "Lib");
    SetValue("LibraryPath", REG_SZ, nullptr);
    SetValue("SpinwellDir", REG_SZ, nullptr);
    LogCaptureStart();
  }
  void TearDown() override {
    (void)engine.Shutdown(nullptr);  // teardown: each test checks what it needs itself
    LogCaptureStop();
  }

  // Stores a song with `path` (and a title) and answers its identifier.
  int32_t Add(const std::string& path) {
    TMVR_Song song;
    CopyCString(song.FilePath, path.c_str());
    CopyCString(song.Title, "Title");
    song.SongID = -1;
    return engine.AddSong(song, false);
  }

  // Shuts the engine down and starts it again on a new database object.
  void Restart() {
    ASSERT_TRUE(engine.Shutdown(nullptr));
    database = std::make_unique<CDBWexbridge>();
    ASSERT_TRUE(engine.Initialize(database.get()));
  }

  std::unique_ptr<CDBWexbridge> database = std::make_unique<CDBWexbridge>();
  MVRENG_CMervale engine;
};

TEST_F(EdgeInputTest, RegistryValuesWithoutTheirNulOrOfTheWrongType) {
  const struct {
    const char* what;
    const char* name;
    DWORD type;
    std::string bytes;
    bool opens;
    const char* line;  // logged when Initialize refuses
  } kCases[] = {
      {"text without its NUL", "LibraryPath", REG_SZ, "C:\\Lib\\", true, nullptr},
      {"expandable text", "LibraryPath", REG_EXPAND_SZ, std::string("C:\\Lib\\\0", 8), true,
       nullptr},
      {"text filling 260 bytes without a NUL", "LibraryPath", REG_SZ,
       "C:\\" + std::string(257, 'a'), false,
       "Mervale::Initialize - Library directory too long for the database path"},
      {"a number", "LibraryPath", REG_DWORD, std::string("C:\0\0", 4), false,
       "Mervale::Initialize - Library directory in the registry is not a text value"},
      {"binary bytes", "LibraryPath", REG_BINARY, "C:\\Lib\\", false,
       "Mervale::Initialize - Library directory in the registry is not a text value"},
      {"a number as the only folder", "SpinwellDir", REG_DWORD, std::string("\x01\0\0\0", 4), false,
       "Mervale::Initialize - Library directory in the registry is not a text value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ResetDrive('C');
    fs::create_directories(DriveFolder('C') / "Lib");
    SetValue("LibraryPath", REG_SZ, nullptr);
    SetValue("SpinwellDir", REG_SZ, nullptr);
    LogCaptureStart();
    SetValue(c.name, c.type, &c.bytes);
    const std::string registryBefore = ValueBytes("LibraryPath");
    const std::vector<fs::path> workBefore(fs::directory_iterator("."), fs::directory_iterator());
    MVRENG_CMervale fresh;
    CDBWexbridge freshDatabase;
    EXPECT_EQ(fresh.Initialize(&freshDatabase), c.opens);
    if (c.opens) {
      EXPECT_STREQ(fresh.path, "C:\\Lib\\Wexbridge.wdb");
      EXPECT_TRUE(fs::exists(DriveFolder('C') / "Lib" / "Wexbridge.wdb"));
    } else {
      EXPECT_TRUE(Logged(c.line));
      EXPECT_TRUE(Logged("Mervale::Initialize - MVRLib Initialization failed."));
      EXPECT_EQ(ValueBytes("LibraryPath"), registryBefore);  // nothing stored over it
      EXPECT_FALSE(fs::exists(DriveFolder('C') / "Lib" / "Wexbridge.wdb"));
      const std::vector<fs::path> workAfter(fs::directory_iterator("."), fs::directory_iterator());
      EXPECT_EQ(workAfter.size(), workBefore.size());  // no library made in the current folder
    }
    EXPECT_TRUE(fresh.Shutdown(nullptr));
  }
}

TEST_F(EdgeInputTest, ALibraryFolderThatIsMissingOrCannotHoldFilesFailsInitializeCleanly) {
  std::ofstream(DriveFolder('C') / "File") << "a file, not a folder";
  for (const char* folder : {"C:\\NoSuch\\", "C:\\File\\"}) {
    SCOPED_TRACE(folder);
    SetText("LibraryPath", folder);
    MVRENG_CMervale fresh;
    CDBWexbridge freshDatabase;
    EXPECT_FALSE(fresh.Initialize(&freshDatabase));
    EXPECT_TRUE(Logged("Mervale::Initialize - MVRLib Initialization failed."));
    EXPECT_TRUE(fresh.Shutdown(nullptr));
    EXPECT_FALSE(fs::exists(DriveFolder('C') / "NoSuch"));
    EXPECT_EQ(ReadAll(DriveFolder('C') / "File"), "a file, not a folder");
  }
}

// A library file that cannot be opened for reading and writing may be a good library: it is never
// set aside for a new one. A folder in its place cannot be opened at all; a read-only file opens
// for a user who may write it anyway (root) and is refused with a log line otherwise.
TEST_F(EdgeInputTest, ALibraryFileThatCannotBeOpenedForWritingStaysWhereItIs) {
  SetText("LibraryPath", "C:\\Lib\\");
  const fs::path file = DriveFolder('C') / "Lib" / "Wexbridge.wdb";
  fs::create_directories(file);
  std::ofstream(file / "inside") << "kept";
  EXPECT_FALSE(engine.Initialize(database.get()));
  EXPECT_TRUE(Logged(
      "Mervale::Initialize - Could not open C:\\Lib\\Wexbridge.wdb for reading and writing"));
  EXPECT_EQ(ReadAll(file / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C') / "Lib"), {}), 1);
  fs::remove_all(file);

  database = std::make_unique<CDBWexbridge>();
  ASSERT_TRUE(engine.Initialize(database.get()));
  ASSERT_GE(Add("C:\\Music\\kept.mp3"), 0);
  ASSERT_TRUE(engine.Shutdown(nullptr));
  const std::string saved = ReadAll(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  database = std::make_unique<CDBWexbridge>();
  if (engine.Initialize(database.get())) {
    TMVR_Song song;
    EXPECT_TRUE(engine.FindSongByPath(song, "C:\\Music\\kept.mp3", 0));
  } else {
    EXPECT_EQ(ReadAll(file), saved);
  }
  // Nothing beside the library but its derived cache.
  int others = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(DriveFolder('C') / "Lib")) {
    if (entry.path() != file && entry.path().extension() != ".cache") others++;
  }
  EXPECT_EQ(others, 0);
  fs::permissions(file, fs::perms::owner_all);
}

// A library whose file path has 259 characters works end to end; one more is refused.
TEST_F(EdgeInputTest, DatabasePathsOf259And260Characters) {
  const std::string name(100, 'n');
  // "C:\" + 2 x 101 + 41 characters of folders = 246, + "Wexbridge.wdb" = 259.
  const std::string folder = "C:\\" + name + "\\" + name + "\\" + std::string(40, 'f') + "\\";
  ASSERT_EQ(folder.size() + 13, 259u);
  fs::create_directories(Host(folder));
  SetText("LibraryPath", folder);
  ASSERT_TRUE(engine.Initialize(database.get()));
  EXPECT_EQ(std::string(engine.path).size(), 259u);
  const int32_t id = Add("C:\\Music\\a.mp3");
  ASSERT_GE(id, 0);
  ASSERT_TRUE(engine.WriteDB());
  Restart();
  TMVR_Song song;
  EXPECT_TRUE(engine.GetSong(id, song, false));
  ASSERT_TRUE(engine.Shutdown(nullptr));

  const std::string longer = "C:\\" + name + "\\" + name + "\\" + std::string(41, 'f') + "\\";
  fs::create_directories(Host(longer));
  SetText("LibraryPath", longer);
  MVRENG_CMervale fresh;
  CDBWexbridge freshDatabase;
  EXPECT_FALSE(fresh.Initialize(&freshDatabase));
  EXPECT_TRUE(Logged("Mervale::Initialize - Library directory too long for the database path"));
  EXPECT_TRUE(fs::is_empty(Host(longer)));
}

// A song path of 259 characters is stored whole; a music file whose path would need 260 is
// stored under the shorter path of a drive standing for the music folder, and one too long even
// so is passed over by the import: none is cut into another path.
TEST_F(EdgeInputTest, SongPathsOf259And260Characters) {
  mervale_test::ForgetStandInDrives();
  SetText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(database.get()));
  const std::string folder = "D:\\" + std::string(200, 'f') + "\\";  // 204 characters
  const std::string fits = folder + std::string(51, 'a') + ".mp3";
  const std::string over = folder + std::string(52, 'b') + ".mp3";
  const std::string never = folder + std::string(200, 'g') + "\\" + std::string(52, 'c') + ".mp3";
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(over.size(), 260u);
  for (const std::string& path : {fits, over, never}) WriteBytesTo(Host(path), MpegAudio(2));
  const int found = ImportFolder(engine, folder);
  EXPECT_EQ(found, 2);
  Restart();
  TMVR_Song song;
  ASSERT_TRUE(engine.FindSongByPath(song, fits.c_str(), 0));
  EXPECT_EQ(FixedTextString(song.FilePath), fits);
  const std::string shorter = "Y:\\" + std::string(52, 'b') + ".mp3";
  ASSERT_TRUE(engine.FindSongByPath(song, shorter.c_str(), 0));
  EXPECT_EQ(platform::HostPath(song.FilePath), Host(over).string());
  EXPECT_EQ(engine.GetSongCount(), 2);
  for (const std::string& path : {fits, over, never}) {
    EXPECT_TRUE(fs::exists(Host(path)));  // the files themselves are untouched
  }
  mervale_test::ForgetStandInDrives();
}

// Bytes that are not UTF-8 in a library folder, a music file's name and a song's texts are kept
// as they are: the song is found by its path, survives a restart, and its file goes to the trash.
TEST_F(EdgeInputTest, NamesThatAreNotValidUtf8) {
  const std::string folder = "C:\\Bib\xe9\\";  // Latin-1
  fs::create_directories(Host(folder));
  SetText("LibraryPath", folder);
  ASSERT_TRUE(engine.Initialize(database.get()));
  EXPECT_TRUE(fs::exists(Host(folder) / "Wexbridge.wdb"));
  const std::string music = "D:\\M\xfc\\\xff\xfe\x80 - \xc3.mp3";
  WriteBytesTo(Host(music), MpegAudio(2));
  ASSERT_EQ(ImportFolder(engine, "D:\\M\xfc\\"), 1);
  TMVR_Song imported;
  ASSERT_TRUE(engine.FindSongByPath(imported, music.c_str(), 0));
  const int32_t id = imported.SongID;
  Restart();
  TMVR_Song song;
  ASSERT_TRUE(engine.FindSongByPath(song, music.c_str(), 0));
  EXPECT_EQ(FixedTextString(song.FilePath), music);
  // Untagged: artist and title parsed from the name, its bytes as they are.
  EXPECT_EQ(FixedTextString(song.Artist), "\xff\xfe\x80");
  EXPECT_EQ(FixedTextString(song.Title), "\xc3");
  ASSERT_TRUE(engine.DeleteSong(id, true));  // marks it
  ASSERT_TRUE(engine.DeleteSong(id, true));  // removes it and sends the file to the trash
  EXPECT_FALSE(fs::exists(Host(music)));
  bool inTrash = false;
  for (const fs::directory_entry& trashed : fs::directory_iterator(Root() / "data/Trash/files")) {
    inTrash = inTrash || ReadAll(trashed.path()) == MpegAudio(2);
  }
  EXPECT_TRUE(inTrash);
}

// A library file cut short anywhere opens with every record, or is set aside whole (its bytes
// kept beside it) while a new library starts; it is never opened with records missing or
// replaced.
TEST_F(EdgeInputTest, ALibraryFileCutShortIsOpenedWholeOrSetAsideWithItsBytes) {
  SetText("LibraryPath", "C:\\Lib\\");
  ASSERT_TRUE(engine.Initialize(database.get()));
  for (int n = 0; n < 5; n++) ASSERT_GE(Add("C:\\Music\\" + std::to_string(n) + ".mp3"), 0);
  ASSERT_TRUE(engine.Shutdown(nullptr));
  const fs::path file = DriveFolder('C') / "Lib" / "Wexbridge.wdb";
  const std::string whole = ReadAll(file);
  // Inside the header, the definitions, the song records, the first margin and the last one.
  const size_t kLengths[] = {0,
                             1,
                             39,
                             40,
                             41,
                             500,
                             2103,
                             2104,
                             2104 + 4488 * 3 + 17,
                             2104 + 4488 * 5,
                             300000,
                             whole.size() - 1};
  for (size_t length : kLengths) {
    SCOPED_TRACE(length);
    for (const fs::directory_entry& entry : fs::directory_iterator(DriveFolder('C') / "Lib")) {
      fs::remove(entry.path());
    }
    const std::string cut = whole.substr(0, length);
    std::ofstream(file, std::ios::binary) << cut;
    database = std::make_unique<CDBWexbridge>();
    ASSERT_TRUE(engine.Initialize(database.get()));
    std::vector<fs::path> aside;
    for (const fs::directory_entry& entry : fs::directory_iterator(DriveFolder('C') / "Lib")) {
      if (entry.path().filename().string().find(".unreadable-") != std::string::npos) {
        aside.push_back(entry.path());
      }
    }
    if (engine.GetSongCount() == 5) {
      EXPECT_TRUE(aside.empty());
    } else {
      EXPECT_EQ(engine.GetSongCount(), 0);  // a new library, never a part of the old one
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(ReadAll(aside[0]), cut);
    }
    ASSERT_TRUE(engine.Shutdown(nullptr));
  }
}

}  // namespace
}  // namespace mervale_test
