// A folder import on a worker thread while the application's thread uses the library: it lists,
// counts, adds and deletes songs and finally stops the import. Everything either thread stored
// must be there afterwards, also after the library was closed and opened again. Runs under
// ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "schema/FixedText.h"

#include "tests/import/ImportTestSupport.h"

namespace mervale_test {
namespace {

class ConcurrentImportTest : public ImportTest {};

TEST_F(ConcurrentImportTest, ImportOnAWorkerWhileTheMainThreadChangesTheLibraryThenStops) {
  constexpr int kFolders = 6;
  constexpr int kFilesPerFolder = 80;
  for (int f = 0; f < kFolders; f++) {
    for (int i = 0; i < kFilesPerFolder; i++) {
      Write("D:\\Music\\Band " + std::to_string(f) + " - Record\\" + std::to_string(i) +
                " - Title.mp3",
            MpegAudio(2));
    }
  }
  char folder[] = "D:\\Music";
  VXList<TVXPath> skip;
  std::atomic<bool> imported{true};
  std::thread worker(
      [&] { imported = engine.ImportAllFolders(window, kImportMpeg, folder, skip); });

  std::set<std::string> reported;  // paths the import announced
  std::set<int32_t> kept;          // the main thread's own songs still in the library
  int own = 0;
  MSG msg;
  while (reported.size() < 120 && own < 2000) {
    while (PeekMessageWait(&msg, window, 0)) {
      const Received received = Take(msg);
      if (received.message == WM_IMPORT_FOUNDSONG) reported.insert(received.song.FilePath);
    }
    TMVR_Song song;
    CopyCString(song.FilePath, ("C:\\Own\\" + std::to_string(own) + ".mp3").c_str());
    CopyCString(song.Title, "Own Title");
    song.SongID = -1;
    const int32_t id = engine.AddSong(song, false);
    ASSERT_GE(id, 0);
    kept.insert(id);
    if (own % 3 == 2) {  // a first delete marks the song, a second removes it
      const int32_t gone = *kept.begin();
      ASSERT_TRUE(engine.DeleteSong(gone, false));
      ASSERT_TRUE(engine.DeleteSong(gone, false));
      kept.erase(gone);
    }
    EXPECT_GT(engine.GetSongCount(), 0);
    engine.DeallocSongList(engine.FindSongsByText("Title"), true);
    own++;
  }
  engine.KillImport();
  worker.join();
  while (PeekMessageWait(&msg, window, 0)) {
    const Received received = Take(msg);
    if (received.message == WM_IMPORT_FOUNDSONG) reported.insert(received.song.FilePath);
  }

  EXPECT_FALSE(imported);  // stopped before the end
  ASSERT_GE(reported.size(), 120u);
  EXPECT_LT(reported.size(), static_cast<size_t>(kFolders * kFilesPerFolder));
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "while open" : "after closing and opening again");
    if (round == 1) {  // removed songs leave the count only once the file was rewritten
      // A song stored just as the stop came is not announced.
      const int32_t imported = engine.GetSongCount() - static_cast<int32_t>(kept.size());
      EXPECT_GE(imported, static_cast<int32_t>(reported.size()));
      EXPECT_LE(imported, static_cast<int32_t>(reported.size()) + 1);
    }
    for (const std::string& path : reported) {
      TMVR_Song found;
      EXPECT_TRUE(engine.FindSongByPath(found, path.c_str(), 0)) << path;
    }
    for (int32_t id : kept) {
      TMVR_Song found;
      EXPECT_TRUE(engine.GetSong(id, found, false)) << id;
    }
    ASSERT_TRUE(engine.Shutdown(nullptr));
    ASSERT_TRUE(engine.Initialize(&database));
  }
}

}  // namespace
}  // namespace mervale_test
