// The import's progress bar, case by case, and the first walk that counts its files.

#include "app/ImportProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/AudioFormats.h"
#include "platform/TextWidth.h"

#include "app/ImportRun.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(ImportProgressTest, TheFirstWalkCountsTheMusicFiles) {
  mervale_test::ResetDrive('C');
  const auto root = mervale_test::DriveFolder('C') / "walk";
  for (const char* file : {"a.mp3", "b.MP3", "notes.txt", "sub/c.wav", "sub/deeper/d.flac",
                           ".hidden/e.mp3", "skipped/f.mp3"}) {
    mervale_test::WriteBytesTo(root / file, "x");
  }
  std::atomic<bool> stop{false};
  const struct {
    bool recurse;
    std::vector<std::string> skip;
    int flags;
    int64_t files;
  } cases[] = {
      {true, {}, AllFormatsFlags(), 5},                     // not the text, not the dot-folder
      {true, {"C:\\walk\\skipped"}, AllFormatsFlags(), 4},  // nor a folder left out
      {false, {}, AllFormatsFlags(), 2},                    // the folder itself only
      {true, {}, platform::AudioFormatByName("wav")->importBit, 1},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(CountMusicFiles({"C:\\walk"}, each.skip, each.recurse, each.flags, stop), each.files)
        << each.recurse << " " << each.flags;
  }
  EXPECT_EQ(CountMusicFiles({"C:\\nowhere"}, {}, true, AllFormatsFlags(), stop), 0);
  stop = true;
  EXPECT_EQ(CountMusicFiles({"C:\\walk"}, {}, true, AllFormatsFlags(), stop), -1);
}

TEST(ImportProgressTest, TheBarFitsItsFigures) {
  const struct {
    ImportFigures figures;
    size_t width;
    std::string line;
  } cases[] = {
      {{50, 100, 20, 10}, 60, "[#########---------]  50/100 files  20 added  5/s  0:10 left"},
      {{0, 100, 0, 0}, 60, "[-----------------------------]  0/100 files  0 added  0/s  "},
      {{30, -1, 7, 3}, 60, "30 files  7 added  10/s  (counting)"},
      {{120, 100, 9, 60}, 60, "[##################]  120/120 files  9 added  2/s  0:00 left"},
      {{50, 100, 20, 10}, 30, "50/100 files  20 added  5/s  \xE2\x80\xA6"},
  };
  // The bar takes the width the figures leave (at most 40 cells), so each line fills `width`.
  for (const auto& each : cases) {
    const std::string line = ProgressBar(each.figures, each.width);
    EXPECT_EQ(line, each.line) << each.width;
    EXPECT_LE(platform::TextCells(line), each.width);
  }
}

}  // namespace
