// Tests of the M3U8 playlist file: written and read back, what other players write (a byte-order
// mark, CRLF and CR line ends, #EXTINF attributes, plain M3U, comments), damage read as far as it
// goes, the locations of songs, and the safe write under a failing disk.

#include "app/PlaylistFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

// Exercises the playlist file from its text form down to the disk. Documents are formatted and
// parsed back, foreign and damaged texts are parsed directly, and locations are converted to host
// paths and back again. The last test fails the file write at one step after another and looks at
// what is left on disk. This helper reduces a parsed document to its locations, so that a whole
// list can be compared at once.
std::vector<std::string> Locations(const PlaylistDocument& document) {
  std::vector<std::string> locations;
  for (const PlaylistEntry& entry : document.entries) locations.push_back(entry.location);
  return locations;
}

TEST(PlaylistFileTest, WrittenAndReadBackUnchanged) {
  PlaylistDocument written;
  written.name = "Road, trip";
  // The entries cover what is easily lost: a comma inside the title, an unknown identifier and
  // length (-1) as against a known length of 0, and a file name starting with #, which needs the
  // ./ in front to not be read as a comment.
  written.entries = {{"../Music/A/01 One.mp3", 4, 215, "Ada - One, Two"},
                     {"/srv/x.flac", -1, -1, ""},
                     {"./#hash.mp3", 7, 0, ""}};
  const std::string text = FormatPlaylist(written);
  // rfind with position 0 can match only at the start, so this compares the beginning of the text
  // and leaves the later entries open.
  EXPECT_EQ(
      text.rfind("#EXTM3U\n#PLAYLIST:Road, trip\n#MERVALE-SONG:4\n#EXTINF:215,Ada - One, Two\n"
                 "../Music/A/01 One.mp3\n",
                 0),
      0u);
  PlaylistDocument read;
  ASSERT_TRUE(ParsePlaylist(text, &read));
  EXPECT_EQ(read.name, written.name);
  ASSERT_EQ(read.entries.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(read.entries[i].location, written.entries[i].location);
    EXPECT_EQ(read.entries[i].songId, written.entries[i].songId);
    EXPECT_EQ(read.entries[i].seconds, written.entries[i].seconds);
    EXPECT_EQ(read.entries[i].title, written.entries[i].title);
  }

  PlaylistDocument search;
  search.name = "Recent";
  search.isSearch = true;
  search.search = {"year>=1990 artist:ada", "-year,title", 100};
  // Parses into the document that still holds three entries from above; the empty list checked
  // below shows that parsing replaces the old content.
  ASSERT_TRUE(ParsePlaylist(FormatPlaylist(search), &read));
  EXPECT_TRUE(read.isSearch);
  EXPECT_EQ(read.search.query, "year>=1990 artist:ada");
  EXPECT_EQ(read.search.sort, "-year,title");
  EXPECT_EQ(read.search.limit, 100);
  EXPECT_TRUE(read.entries.empty());
}

TEST(PlaylistFileTest, WhatOtherPlayersWrite) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> locations;
    int32_t firstSeconds;
    std::string firstTitle;
  };
  // A length or identifier that is missing or negative is read as -1, so -11 and -3 both end
  // there, and a fraction is dropped: 12.5 gives 12. The title begins after the first comma
  // outside quotes, so tvg-name="a,b" does not split it. Spaces around a path are trimmed.
  const std::vector<Case> cases = {
      {"byte-order mark and CRLF",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,A - B\r\na.mp3\r\nb.mp3\r\n",
       {"a.mp3", "b.mp3"},
       12,
       "A - B"},
      {"CR alone", "#EXTM3U\r#EXTINF:3,T\ra.mp3\rb.mp3", {"a.mp3", "b.mp3"}, 3, "T"},
      {"plain M3U, blank lines and comments",
       "\n# my list\na.mp3\n\n  b.mp3  \n#EXTALB:x\n",
       {"a.mp3", "b.mp3"},
       -1,
       ""},
      {"attributes and a fraction",
       "#EXTINF:-1 tvg-name=\"a,b\",Radio\nhttp://x/y\n",
       {"http://x/y"},
       -1,
       "Radio"},
      {"a length with a fraction", "#EXTINF:12.5,T\na.mp3\n", {"a.mp3"}, 12, "T"},
      {"a title with no length", "#EXTINF:,Only\na.mp3\n", {"a.mp3"}, -1, "Only"},
      {"no line end at the end", "a.mp3", {"a.mp3"}, -1, ""},
      {"a negative length and identifier: none known",
       "#MERVALE-SONG:-3\n#EXTINF:-11,\na.mp3\n",
       {"a.mp3"},
       -1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaylistDocument read;
    ASSERT_TRUE(ParsePlaylist(c.text, &read));
    EXPECT_EQ(Locations(read), c.locations);
    EXPECT_EQ(read.entries[0].seconds, c.firstSeconds);
    EXPECT_EQ(read.entries[0].title, c.firstTitle);
    // Holds for each case: the only one that names a song gives -3, which counts as none.
    EXPECT_EQ(read.entries[0].songId, -1);
    // What the writer makes of it reads back the same.
    PlaylistDocument again;
    ASSERT_TRUE(ParsePlaylist(FormatPlaylist(read), &again));
    EXPECT_EQ(again.entries[0].seconds, c.firstSeconds);
    EXPECT_EQ(again.entries[0].title, c.firstTitle);
  }
}

TEST(PlaylistFileTest, DamageEndsTheReadingAndKeepsWhatCameBefore) {
  PlaylistDocument read;
  // The length is passed because the text contains a NUL, where a plain literal would end. The
  // first two lines take 12 bytes, the damaged one 8 and the last 6, together 26. The intact e.mp3
  // after the damage is not read either.
  EXPECT_FALSE(ParsePlaylist(std::string("a.mp3\nb.mp3\nc\0d.mp3\ne.mp3\n", 26), &read));
  EXPECT_EQ(Locations(read), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  // One byte over the line limit counts as damage, and the good line b behind it is lost too.
  EXPECT_FALSE(
      ParsePlaylist("a.mp3\n" + std::string(kPlaylistLineLimit + 1, 'x') + "\nb\n", &read));
  EXPECT_EQ(Locations(read), (std::vector<std::string>{"a.mp3"}));
  // Bytes that are not UTF-8 are no damage: a .m3u of another player may be in Latin-1.
  EXPECT_TRUE(ParsePlaylist("caf\xE9.mp3\n", &read));
  EXPECT_EQ(Locations(read), (std::vector<std::string>{"caf\xE9.mp3"}));
}

// An .m3u may be in Latin-1, an .m3u8 is UTF-8.
TEST(PlaylistFileTest, TheLineTextOfAFileName) {
  // The extension counts in either case, and also when it is the whole name.
  for (const char* name : {"/x/a.m3u", "B.M3U", ".m3u"}) {
    EXPECT_EQ(LineTextOf(name), LineText::kUtf8OrLatin1) << name;
  }
  // Without a dot, or with .m3u only in a folder's name, the file is taken as UTF-8.
  for (const char* name : {"/x/a.m3u8", "m3u", "/x.m3u/a.txt", ""}) {
    EXPECT_EQ(LineTextOf(name), LineText::kUtf8) << name;
  }
  // Latin-1, its control characters read as a Windows player writes them where it gives any.
  EXPECT_EQ(Latin1ToUtf8("Caf\xE9 \xFF Don\x92t \x80 \x81!"),
            "Caf\xC3\xA9 \xC3\xBF Don\xE2\x80\x99t \xE2\x82\xAC \xC2\x81!");
}

TEST(PlaylistFileTest, LocationsOfSongs) {
  struct Case {
    const char* location;
    bool windows;
    const char* host;
  };
  // An empty host path means the location names no local file: another host, another scheme, or an
  // escaped NUL. Relative locations start from /x/pl. Backslashes separate folders only with the
  // Windows flag; without it, ..\m\b.mp3 is a single odd file name inside /x/pl.
  const std::vector<Case> cases = {
      {"a/b.mp3", false, "/x/pl/a/b.mp3"},
      {"../m/./b.mp3", false, "/x/m/b.mp3"},
      {"/abs/c.mp3", false, "/abs/c.mp3"},
      {"file:///abs/My%20Song%C3%A9.mp3", false, "/abs/My Song\xC3\xA9.mp3"},
      {"FILE://localhost/abs/x.mp3", false, "/abs/x.mp3"},
      {"file://otherhost/x.mp3", false, ""},
      {"http://host/x.mp3", false, ""},
      {"..\\m\\b.mp3", true, "/x/m/b.mp3"},
      {"..\\m\\b.mp3", false, "/x/pl/..\\m\\b.mp3"},
      {"file:///abs/a%00b.mp3", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(LocationHostPath(c.location, "/x/pl", c.windows), c.host);
  }

  // Each location written reads back as its file, as a path line is read: trimmed, to its end.
  const struct {
    const char* host;
    bool absolute;
    const char* location;
  } written[] = {
      {"/x/m/b.mp3", false, "../m/b.mp3"},
      {"/x/pl/A/b.mp3", false, "A/b.mp3"},
      {"/x/pl/#1.mp3", false, "./#1.mp3"},
      {"/x/m/b.mp3", true, "/x/m/b.mp3"},
      {"/x/pl/C:/b.mp3", false, "./C:/b.mp3"},
      {"/x/pl/ lead.mp3", false, "file:///x/pl/%20lead.mp3"},
      {"/x/m/trail 100%.mp3 ", true, "file:///x/m/trail%20100%25.mp3%20"},
      {"/x/m/two\nlines.mp3", false, "file:///x/m/two%0Alines.mp3"},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.host);
    // A plain path is used where it can be read back. A name that begins with # or looks like a
    // drive gets ./ in front. Spaces at the ends and line breaks would not survive a path line, so
    // those become file URIs even when a relative path was asked for, and a percent sign is then
    // written as %25.
    const std::string location = LocationFor(c.host, "/x/pl", c.absolute);
    EXPECT_EQ(location, c.location);
    PlaylistDocument read;
    ASSERT_TRUE(ParsePlaylist("#EXTM3U\n" + location + "\n", &read));
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(LocationHostPath(read.entries[0].location, "/x/pl", false), c.host);
  }
}

TEST(PlaylistFileTest, ASafeWriteLeavesTheOldFileOrTheNewOne) {
  ResetDrive('C');
  const std::filesystem::path file = DriveFolder('C') / "list.m3u8";
  const std::string path = file.string();
  std::string error;
  ASSERT_TRUE(WriteFileSafely(path, "old\n", &error)) << error;
  bool fired = true;
  // Each round makes a later step of the write fail. The loop ends with the first round in which
  // no fault fired, when the write has fewer steps than the number asked for, so each step before
  // that has failed once.
  for (int64_t step = 1; fired; step++) {
    SCOPED_TRACE(step);
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kFail, 0);
    const bool written = WriteFileSafely(path, "new\n", &error);
    fired = platform::FaultFired();
    // Cleared before the file is read and restored, so that a pending fault cannot hit the test's
    // own work.
    platform::ClearFaults();
    const std::string now = ReadAll(file);
    if (written) {
      EXPECT_EQ(now, "new\n");
    } else {
      EXPECT_FALSE(error.empty());
      // Only a failed sync of the folder leaves the new text in place with a failure.
      EXPECT_TRUE(now == "old\n" || now == "new\n") << now;
      EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
    // A write reports success exactly when no fault struck it; no failed step may go unnoticed.
    EXPECT_EQ(written, !fired);
    // Puts the old text back, so each round starts from the same file and "new" can only come from
    // its own write.
    ASSERT_TRUE(WriteFileSafely(path, "old\n", &error)) << error;
  }
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(path, kPlaylistFileLimit, &bytes, &error), FileRead::kRead);
  EXPECT_EQ(bytes, "old\n");
  // The file holds 4 bytes, over the limit of 2. That is a failure, not a shortened read, and it
  // empties the bytes left from the read before.
  EXPECT_EQ(ReadWholeFile(path, 2, &bytes, &error), FileRead::kFailed);
  EXPECT_TRUE(bytes.empty());
  // A file that does not exist has its own answer, so callers can tell it from one that could not
  // be read.
  EXPECT_EQ(ReadWholeFile(path + ".none", kPlaylistFileLimit, &bytes, &error), FileRead::kMissing);
}

}  // namespace
}  // namespace mervale_test
