// Shared fixture of the import tests: an initialised engine over an empty library at C:\Lib\, a
// message window, files written at library paths, the captured log, and a runner that does the work
// on a worker thread while the test thread pumps and records the window's messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace mervale_test {

// One message the window received, its payload copied and given back to the engine.
struct Received {
  UINT message = 0;
  WPARAM wParam = 0;
  TMVR_Song song;          // WM_IMPORT_FOUNDSONG
  TKnownDirInfo folder{};  // WM_IMPORT_FOLDERDONE
  std::string text;        // WM_IMPORT_STARTFOLDER
};

// What an import listener heard: each path with its reason, in order.
class HeardPassedOver final : public MVRENG_CMervale::ImportListener {
 public:
  void PassedOver(const char* path, MVRENG_CMervale::ImportRefusal reason) override {
    heard.push_back({path, reason});
  }
  std::vector<std::pair<std::string, MVRENG_CMervale::ImportRefusal>> heard;
};

class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    ResetDrive('D');
    ForgetStandInDrives();
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    SetLibraryPath("C:\\Lib\\");
    ASSERT_TRUE(engine.Initialize(&database));
    window = CreateMessageWindow(nullptr);
    LogCaptureStart();
  }

  void TearDown() override {
    engine.SetImportListener(nullptr);
    LogCaptureStop();
    DestroyMessageWindow(window);
    (void)engine.Shutdown(nullptr);  // teardown: each test checks what it needs itself
  }

  // Points the engine's registry value "LibraryPath" at `folder`.
  static void SetLibraryPath(const char* folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                             static_cast<DWORD>(std::strlen(folder) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The host file of a library path such as "D:\Music\a.mp3".
  static std::filesystem::path Host(const std::string& libraryPath) {
    std::string relative = libraryPath.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return DriveFolder(libraryPath[0]) / relative;
  }

  static void Write(const std::string& libraryPath, const Bytes& bytes) {
    WriteBytesTo(Host(libraryPath), bytes);
  }

  static void MakeFolder(const std::string& libraryPath) {
    std::filesystem::create_directories(Host(libraryPath));
  }

  // Runs `work` on a worker thread while this thread receives the window's messages (sent ones
  // are dispatched, releasing the sender). Answers them in order of arrival.
  std::vector<Received> Run(const std::function<void()>& work) {
    std::vector<Received> received;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    MSG msg;
    while (true) {
      const bool finished = done;
      if (PeekMessageWait(&msg, window, 10)) {
        DispatchMessage(&msg);
        received.push_back(Take(msg));
      } else if (finished) {
        break;
      }
    }
    worker.join();
    while (PeekMessageWait(&msg, window, 0)) received.push_back(Take(msg));
    return received;
  }

  // Copies a message's payload and gives it back as the application would.
  Received Take(const MSG& msg) {
    Received item;
    item.message = msg.message;
    item.wParam = msg.wParam;
    if (msg.message == WM_IMPORT_FOUNDSONG) {
      auto* song = reinterpret_cast<TMVR_Song*>(msg.lParam);
      item.song = *song;
      engine.DeallocSong(song);
    } else if (msg.message == WM_IMPORT_FOLDERDONE) {
      auto* folder = reinterpret_cast<TKnownDirInfo*>(msg.wParam);
      item.folder = *folder;
      engine.DeallocKnownDir(folder);
    } else if (msg.message == WM_IMPORT_STARTFOLDER) {
      auto* text = reinterpret_cast<char*>(msg.wParam);
      item.text = text;
      engine.DeallocString(text);
    }
    return item;
  }

  static bool Logged(const std::string& line) {
    const std::vector<std::string> lines = LogCaptured();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The captured lines that begin with `prefix`, in order.
  static std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : LogCaptured()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  static TMVR_ImportEntry Entry(const std::string& path, int32_t format) {
    TMVR_ImportEntry entry{};
    std::strncpy(entry.path, path.c_str(), sizeof(entry.path) - 1);
    entry.format = format;
    return entry;
  }

  CDBWexbridge database;
  MVRENG_CMervale engine;
  HWND window = nullptr;
};

}  // namespace mervale_test
