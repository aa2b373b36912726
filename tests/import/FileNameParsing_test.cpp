// Tests of file-name parsing: the table of paths and outputs, the trimming and search helpers,
// and long parts that must stay within the 256-byte outputs.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/MVRENG_CMervale.h"

namespace {

struct Parsed {
  std::string artist, album, title;
};

Parsed Parse(MVRENG_CMervale& engine, const std::string& path) {
  // Outputs start filled so that a field left unwritten shows; a sentinel after each catches
  // an overrun.
  char fields[3][260];
  std::memset(fields, '#', sizeof(fields));
  for (auto& field : fields) field[255] = '\0';
  std::string copy = path;
  engine._GetInfoFromFilename(copy.data(), fields[0], fields[1], fields[2]);
  for (auto& field : fields) EXPECT_EQ(field[256], '#') << path;
  return {fields[0], fields[1], fields[2]};
}

TEST(FileNameParsingTest, PathsGiveArtistAlbumAndTitle) {
  struct Case {
    const char* path;
    const char* artist;
    const char* album;
    const char* title;
  };
  const Case cases[] = {
      {"C:\\Music\\Artist - Album - Title.mp3", "Artist", "Album", "Title"},
      {"C:\\Music\\Artist - 07 - Title.mp3", "Artist", "", "Title"},
      {"C:\\Music\\07 - Title.mp3", "", "", "Title"},
      {"C:\\Music\\Artist - 07 Title.mp3", "Artist", "", "Title"},
      {"C:\\Music\\Artist - 07.mp3", "Artist", "", ""},
      {"C:\\Music\\07 Title.mp3", "", "", "Title"},
      {"C:\\Music\\1999.mp3", "", "", "1999"},
      {"C:\\Band - Record\\Track.wav", "Band", "Record", "Track"},
      {"C:\\A - B\\C - D.mp3", "A", "B", "D"},
      {"C:\\Pop-Rock\\Artist\\Song.mp3", "Pop", "Rock\\Artist", "Song"},
      {"Band - Record\\Track.mp3", "", "", "Track"},
      {"C:\\Music\\Jay-Z - Song.mp3", "Jay", "Z", "Song"},
      {"C:\\Music\\Artist - Title.live.mp3", "Artist", "", "Title.live"},
      {"C:\\Music\\.mp3", "", "", ""},
      // Beyond the table: further dashes stay in the title, tabs count as blanks, a forward
      // slash separates nothing, and a name without a folder needs no folder step.
      {"C:\\Music\\A - B - C - D.mp3", "A", "B", "C - D"},
      {"C:\\Music\\07\t\tTitle.mp3", "", "", "Title"},
      {"C:\\Music\\Artist/Album - Title.mp3", "Artist/Album", "", "Title"},
      {"Artist - Album - Title", "Artist", "Album", "Title"},
      {"C:\\Music\\A - B\\Artist - Album - Title.mp3", "Artist", "Album", "Title"},
  };
  MVRENG_CMervale engine;
  for (const Case& c : cases) {
    const Parsed parsed = Parse(engine, c.path);
    EXPECT_EQ(parsed.artist, c.artist) << c.path;
    EXPECT_EQ(parsed.album, c.album) << c.path;
    EXPECT_EQ(parsed.title, c.title) << c.path;
  }
}

TEST(FileNameParsingTest, LongFolderPartsStayWithinTheOutputs) {
  // The album candidate of the folder step runs to the end of the folder text: here 250
  // characters of album and a 200-character file name, over the usual path limit.
  const std::string path =
      "C:\\Artist-" + std::string(250, 'b') + "\\" + std::string(200, 'n') + ".mp3";
  MVRENG_CMervale engine;
  const Parsed parsed = Parse(engine, path);
  EXPECT_EQ(parsed.artist, "Artist");
  EXPECT_EQ(parsed.album, std::string(250, 'b'));
  EXPECT_EQ(parsed.title, std::string(200, 'n'));

  const std::string tooLong = "C:\\x\\" + std::string(300, 't') + ".mp3";
  EXPECT_EQ(Parse(engine, tooLong).title, std::string(255, 't'));
}

TEST(TrimStringTest, RemovesSpacesTabsAndLineFeedsFromBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {" \tA b\n", "A b"}, {" x\r", "x\r"}, {" \t\n ", ""}, {"", ""}, {"plain", "plain"},
  };
  MVRENG_CMervale engine;
  for (const Case& c : cases) {
    std::string text = c.text;
    engine._TrimString(text.data());
    EXPECT_STREQ(text.c_str(), c.trimmed) << '"' << c.text << '"';
  }
}

TEST(FindInStringTest, FirstAndLastPositions) {
  MVRENG_CMervale engine;
  char abc[] = "abc";
  char dashes[] = "a-b-c";
  char leading[] = "-abc";
  char empty[] = "";
  EXPECT_EQ(engine._FindInString(abc, 'b'), 1);
  EXPECT_EQ(engine._FindInString(abc, 'z'), -1);
  EXPECT_EQ(engine._FindInString(abc, '\0'), 3);
  EXPECT_EQ(engine._FindInString(dashes, '-'), 1);
  EXPECT_EQ(engine._RevFindInString(dashes, '-'), 3);
  EXPECT_EQ(engine._RevFindInString(leading, '-'), 0);
  EXPECT_EQ(engine._RevFindInString(abc, 'z'), -1);
  EXPECT_EQ(engine._RevFindInString(empty, 'a'), -1);
  EXPECT_EQ(engine._RevFindInString(empty, '\0'), -1);
}

}  // namespace
