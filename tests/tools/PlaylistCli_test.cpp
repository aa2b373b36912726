// End-to-end tests of `mervale playlist`, run as a user would: a playlist made, filled, reordered,
// shown and exported for another player; a file another player wrote imported, its paths found
// or reported; a saved search current after the next import.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Runs the command-line program as a separate process against a library in a folder of its own and
// checks its exit code, its output and the files it writes. Each test first writes small tagged
// MP3 files and imports them, since playlists refer to songs by the ids that import gives.
// Commands share nothing but the library folder, so each step also shows that the one before it
// was saved. The order of steps within a test therefore matters: later expectations build on the
// playlist as earlier commands left it.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class PlaylistCliTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test has a folder named after it, emptied before the run and not after it, so a rerun
    // starts clean and the files of a failed test can still be looked at.
    base_ = mervale_test::Root() / "playlist-cli" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    library_ = base_ / "library";
    music_ = base_ / "music";
    // Only the music folder is made here. The library folder is left for the program to create.
    fs::create_directories(music_);
  }

  Outcome Mervale(std::vector<std::string> args) {
    // The program's path and the library option go in front of the caller's words, so a test
    // writes only what follows them and cannot reach another library by accident.
    args.insert(args.begin(), {MERVALE_CLI, "--library", library_.string()});
    Outcome run{};
    run.code = platform::RunProgram(args, &run.out, &run.err);
    return run;
  }

  // A one-second tagged MP3 at `relative` below the music folder.
  fs::path Song(const std::string& relative, const std::string& artist, const std::string& title) {
    mervale_test::Id3v2Fields tags;
    tags.artist = artist;
    tags.title = title;
    const fs::path file = music_ / relative;
    // The tag comes first and the audio frames after it. The 1000 milliseconds of audio are what
    // the exports later show as #EXTINF:1.
    mervale_test::WriteBytesTo(file,
                               mervale_test::Id3v2Tag(tags) +
                                   mervale_test::MpegAudio(mervale_test::MpegFramesFor(1000, {})));
    return file;
  }

  // The song ids of the places `playlist show --json` gives, -1 for a place without a song.
  std::vector<int> ShownIds(const std::string& name) {
    const Outcome shown = Mervale({"playlist", "show", name, "--json"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    std::vector<int> ids;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      // The output is one JSON object per line, not an array, so each line is parsed by itself. An
      // empty playlist prints no lines and gives an empty list.
      const nlohmann::json place = nlohmann::json::parse(line);
      ids.push_back(place["song"].is_null() ? -1 : place["song"]["id"].get<int>());
    }
    return ids;
  }

  fs::path base_, library_, music_;
};

TEST_F(PlaylistCliTest, MadeFilledReorderedShownAndExported) {
  Song("a/one.mp3", "Ada", "One");
  Song("a/two.mp3", "Ada", "Two");
  Song("b/three.mp3", "Bo", "Three");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);

  ASSERT_EQ(Mervale({"playlist", "new", "Mix"}).code, 0);
  // The ids start at 0 in the order the songs were imported: One is 0, Two is 1 and Three is 2.
  // Adding them as 2 0 1 shows that the order given is kept.
  const Outcome added = Mervale({"playlist", "add", "Mix", "2", "0", "1"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "Added 3 songs to 'Mix' (3 now).\n");
  EXPECT_EQ(ShownIds("Mix"), (std::vector<int>{2, 0, 1}));
  // Places count from 1, unlike ids. Moving place 3 to place 1 turns 2 0 1 into 1 2 0.
  ASSERT_EQ(Mervale({"playlist", "move", "Mix", "3", "1"}).code, 0);
  EXPECT_EQ(ShownIds("Mix"), (std::vector<int>{1, 2, 0}));
  // The name matches without regard to case. The 2 is a place, not an id, although the song there
  // happens to have id 2 as well.
  ASSERT_EQ(Mervale({"playlist", "rm", "mix", "2"}).code, 0);
  EXPECT_EQ(ShownIds("Mix"), (std::vector<int>{1, 0}));
  ASSERT_EQ(Mervale({"playlist", "add", "Mix", "--query", "artist:bo"}).code, 0);
  EXPECT_EQ(Mervale({"playlist", "show", "Mix", "--format", "{title}"}).out, "Two\nOne\nThree\n");
  const Outcome table = Mervale({"playlist", "show", "Mix"});
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')).substr(0, 6), "#  ID ");
  EXPECT_NE(table.out.find("\n1  1   Ada"), std::string::npos) << table.out;

  // Another player opens the export: paths relative to it, #EXTINF, no identifiers.
  const fs::path exported = base_ / "lists" / "mix.m3u8";
  fs::create_directories(exported.parent_path());
  const Outcome wrote = Mervale({"playlist", "export", "Mix", exported.string()});
  ASSERT_EQ(wrote.code, 0) << wrote.err;
  // Paths start from the folder of the exported file, so from lists they go up one level and down
  // into music.
  EXPECT_EQ(mervale_test::ReadAll(exported),
            "#EXTM3U\n#PLAYLIST:Mix\n#EXTINF:1,Ada - Two\n../music/a/two.mp3\n"
            "#EXTINF:1,Ada - One\n../music/a/one.mp3\n#EXTINF:1,Bo - Three\n"
            "../music/b/three.mp3\n");
  // Exporting to the same path again replaces the file.
  ASSERT_EQ(Mervale({"playlist", "export", "Mix", exported.string(), "--absolute"}).code, 0);
  // The newlines on both sides make sure that the absolute path is a whole line.
  EXPECT_NE(mervale_test::ReadAll(exported).find("\n" + (music_ / "a/two.mp3").string() + "\n"),
            std::string::npos);

  ASSERT_EQ(Mervale({"playlist", "rename", "Mix", "Road"}).code, 0);
  const Outcome listed = Mervale({"playlist", "ls", "--json"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // The output parses as one object only because a single playlist exists at this point.
  const nlohmann::json list = nlohmann::json::parse(listed.out);
  EXPECT_EQ(list["name"], "Road");
  EXPECT_EQ(list["songs"], 3);
  EXPECT_TRUE(list["search"].is_null());
  ASSERT_EQ(Mervale({"playlist", "delete", "Road"}).code, 0);
  EXPECT_EQ(Mervale({"playlist", "ls", "--json"}).out, "");
}

TEST_F(PlaylistCliTest, AnotherPlayersFileIsImportedAndWhatIsMissingNamed) {
  Song("a/One.mp3", "Ada", "One");
  Song("a/two.mp3", "Ada", "Two");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const fs::path foreign = base_ / "elsewhere" / "Party.m3u";
  fs::create_directories(foreign.parent_path());
  // The file holds what other players write: a byte order mark, CRLF line ends, an absolute path,
  // and a relative one whose letter case differs from the disk. Binary mode keeps the line ends as
  // written, and the unnamed stream closes at the end of the statement, before the import reads
  // the file.
  std::ofstream(foreign, std::ios::binary)
      << "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,Ada - Two\r\n"
      << (music_ / "a/two.mp3").string()
      << "\r\n#EXTINF:1,x\r\n../music/A/one.MP3\r\n../music/missing.mp3\r\n";
  const Outcome imported = Mervale({"playlist", "import", foreign.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  // The playlist takes its name from the file's name without the extension. A missing song does
  // not fail the import: it is reported on the error stream with its full path, and its place is
  // kept, shown below as -1.
  EXPECT_EQ(imported.out, "Imported 'Party': 2 of 3 places found in the library.\n");
  EXPECT_EQ(imported.err,
            "mervale: not in the library: " + (music_ / "missing.mp3").string() + "\n");
  EXPECT_EQ(ShownIds("Party"), (std::vector<int>{1, 0, -1}));
  // A name in use is refused; --name gives another.
  EXPECT_EQ(Mervale({"playlist", "import", foreign.string()}).code, 1);
  EXPECT_EQ(Mervale({"playlist", "import", foreign.string(), "--name", "Party 2"}).code, 0);
}

TEST_F(PlaylistCliTest, ASavedSearchShowsTheSongsOfTheLatestImport) {
  Song("first/a.mp3", "Ada", "Alpha");
  Song("first/b.mp3", "Bo", "Beta");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const Outcome made = Mervale(
      {"playlist", "new", "Ada", "--query", "artist:ada", "--sort", "-title", "--limit", "2"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(Mervale({"playlist", "show", "Ada", "--format", "{title}"}).out, "Alpha\n");
  ASSERT_EQ(
      Mervale({"playlist", "new", "Recent", "--query", "imported>=-1d", "--sort", "-imported"})
          .code,
      0);
  Song("second/c.mp3", "Ada", "Gamma");
  Song("second/d.mp3", "Ada", "Delta");
  ASSERT_EQ(Mervale({"import", (music_ / "second").string()}).code, 0);
  // The search runs again when shown. Three songs by Ada now match, the descending titles are
  // Gamma, Delta and Alpha, and the limit of 2 drops Alpha.
  EXPECT_EQ(Mervale({"playlist", "show", "Ada", "--format", "{title}"}).out, "Gamma\nDelta\n");
  // Only the size is compared, because songs imported close together may share an import time,
  // which leaves their order open.
  EXPECT_EQ(Mervale({"playlist", "show", "Recent", "--format", "{title}"}).out.size(),
            std::string("Alpha\nBeta\nGamma\nDelta\n").size());
  // Exported, it is a plain list of its songs at that moment.
  const fs::path exported = base_ / "ada.m3u8";
  ASSERT_EQ(Mervale({"playlist", "export", "Ada", exported.string()}).code, 0);
  EXPECT_EQ(mervale_test::ReadAll(exported),
            "#EXTM3U\n#PLAYLIST:Ada\n#EXTINF:1,Ada - Gamma\nmusic/second/c.mp3\n"
            "#EXTINF:1,Ada - Delta\nmusic/second/d.mp3\n");
  // The songs of a saved search come from its query, so adding one by hand is refused.
  const Outcome refused = Mervale({"playlist", "add", "Ada", "0"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("saved search"), std::string::npos) << refused.err;
}

TEST_F(PlaylistCliTest, MistakesAreRefusedClearly) {
  Song("a.mp3", "Ada", "One");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"playlist", "new", "Mine"}).code, 0);
  // Exit code 2 means that the command line itself is wrong, and 1 that a well-formed command
  // cannot be carried out, such as a name already in use or a missing file. The name of 32 letters
  // is one byte over the limit of 31.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"playlist", "shuffle"}, 2, "playlist does ls, new, add"},
      {{"playlist", "new"}, 2, "usage: mervale playlist new NAME"},
      {{"playlist", "new", "mine"}, 1, "a playlist named 'Mine' exists"},
      {{"playlist", "new", std::string(32, 'x')}, 1, "at most 31 bytes"},
      {{"playlist", "show", "Nope"}, 1, "no playlist named 'Nope'"},
      {{"playlist", "add", "Mine", "7"}, 1, "7"},
      {{"playlist", "rm", "Mine", "1"}, 1, "no place 1 in the playlist (it has 0)"},
      {{"playlist", "new", "S", "--query", "nofield:x"}, 2, "nofield"},
      {{"playlist", "new", "S", "--sort", "title"}, 2, "--sort and --limit go with --query"},
      {{"playlist", "new", "S", "--query", "a", "--limit", "0"}, 2, "--limit"},
      {{"playlist", "import", "/nowhere/x.m3u"}, 1, "no file /nowhere/x.m3u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome run = Mervale(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // After all the refusals the playlist is still empty, so none of them left a change behind.
  EXPECT_EQ(ShownIds("Mine"), std::vector<int>{});
}

}  // namespace
