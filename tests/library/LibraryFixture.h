// Shared fixture of the facade's tests: a library at C:\Lib\ (the registry stand-in's
// "LibraryPath" points there), an initialised engine on a fresh database, the log captured, and
// small helpers to store songs and read the log. Single-threaded unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {

// Sets (or, with a null text, removes) a text value of the engine's registry key.
inline void SetRegistryText(const char* name, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key),
            ERROR_SUCCESS);
  if (text == nullptr) {
    RegDeleteValueA(key, name);
  } else {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(std::strlen(text) + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// The type and bytes of a value of the engine's registry key; false when it is missing.
inline bool GetRegistryValue(const char* name, DWORD& type, std::string& bytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  char data[1024] = {};
  DWORD size = sizeof(data);
  bool found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
               ERROR_SUCCESS;
  bytes.assign(data, found ? size : 0);
  RegCloseKey(key);
  return found;
}

// A song with the given texts; everything else zero.
inline TMVR_Song MakeSong(const std::string& path, const std::string& title = "",
                          const std::string& artist = "", const std::string& album = "") {
  TMVR_Song song;
  std::strncpy(song.FilePath, path.c_str(), sizeof(song.FilePath) - 1);
  std::strncpy(song.Title, title.c_str(), sizeof(song.Title) - 1);
  std::strncpy(song.Artist, artist.c_str(), sizeof(song.Artist) - 1);
  std::strncpy(song.Album, album.c_str(), sizeof(song.Album) - 1);
  return song;
}

// The identifiers of the songs of `list`, in order; deallocates the list through `engine`.
inline std::vector<int32_t> TakeSongIDs(MVRENG_CMervale& engine, VXList<TMVR_Song>* list) {
  std::vector<int32_t> ids;
  if (list == nullptr) return ids;
  for (int32_t i = 0; i < list->count; i++) ids.push_back(list->items[i].SongID);
  engine.DeallocSongList(list, true);
  return ids;
}

class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    SetRegistryText("SpinwellDir", nullptr);
    SetRegistryText("LibraryPath", "C:\\Lib\\");
    LogCaptureStart();
    ASSERT_TRUE(engine.Initialize(&database));
  }

  void TearDown() override {
    (void)engine.Shutdown(nullptr);  // teardown: each test checks what it needs itself
    LogCaptureStop();
  }

  // The position in the log up to which lines are already read; Since() answers the later ones.
  size_t Mark() { return LogCaptured().size(); }
  std::vector<std::string> Since(size_t mark) {
    std::vector<std::string> lines = LogCaptured();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
    return lines;
  }
  bool LoggedSince(size_t mark, const std::string& line) {
    std::vector<std::string> lines = Since(mark);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Stores a new song and answers its identifier.
  int32_t Add(const std::string& path, const std::string& title = "",
              const std::string& artist = "", const std::string& album = "") {
    TMVR_Song song = MakeSong(path, title, artist, album);
    song.SongID = -1;
    return engine.AddSong(song, false);
  }

  // Hides the table `name` from the engine (FindTable no longer finds it).
  void HideTable(const char* name) {
    WDB_CTable* table = database.FindTable(name);
    ASSERT_NE(table, nullptr);
    table->name[0] = '#';
  }

  CDBWexbridge database;
  MVRENG_CMervale engine;
};

}  // namespace mervale_test
