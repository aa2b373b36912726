// End-to-end tests of the mervale program, run as a user would: generated music files in the
// test's temporary home, the program started as its own process, its output, its log and the
// library it leaves behind checked, also while another run of it waits for the reader of its
// output.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/FaultInjection.h"
#include "platform/ForkRun.h"
#include "platform/Process.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tools/Commands.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    // A library folder and a music folder of each test's own.
    base_ = mervale_test::Root() / "cli" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    library_ = base_ / "library";
    music_ = base_ / "music";
    fs::create_directories(music_);
  }
  void TearDown() override {
    if (!savedLog_.empty()) platform::SetEnvironment("WEXBRIDGE_LOG", savedLog_);
  }

  // From now on the programs this test starts log to a file of the test's own.
  fs::path OwnLog() {
    const char* saved = std::getenv("WEXBRIDGE_LOG");
    savedLog_ = saved == nullptr ? "" : saved;
    const fs::path log = base_ / "mervale.log";
    platform::SetEnvironment("WEXBRIDGE_LOG", log.string());
    return log;
  }

  Outcome Mervale(std::vector<std::string> args) {
    args.insert(args.begin(), {MERVALE_CLI, "--library", library_.string()});
    Outcome run{};
    run.code = platform::RunProgram(args, &run.out, &run.err);
    return run;
  }

  // A tagged MP3 of `seconds` of silence at `relative` below the music folder.
  fs::path Song(const std::string& relative, const std::string& artist, const std::string& title,
                int seconds = 20) {
    mervale_test::Id3v2Fields tags;
    tags.artist = artist;
    tags.title = title;
    tags.album = "Demo";
    fs::path file = music_ / relative;
    mervale_test::WriteBytesTo(
        file, mervale_test::Id3v2Tag(tags) +
                  mervale_test::MpegAudio(mervale_test::MpegFramesFor(seconds * 1000, {})));
    return file;
  }

  // A one-second MP3 at `relative` below the music folder with the tags `tags`.
  fs::path Tagged(const std::string& relative, const mervale_test::Id3v2Fields& tags) {
    fs::path file = music_ / relative;
    mervale_test::WriteBytesTo(file,
                               mervale_test::Id3v2Tag(tags) +
                                   mervale_test::MpegAudio(mervale_test::MpegFramesFor(1000, {})));
    return file;
  }

  // `folders` folders of `songs` one-second songs each.
  void ManySongs(int folders, int songs) {
    for (int folder = 0; folder < folders; folder++) {
      for (int song = 0; song < songs; song++) {
        std::string name = "f" + std::to_string(folder) + "/s" + std::to_string(song) + ".mp3";
        Song(name, "Artist " + std::to_string(folder), "Song " + std::to_string(song), 1);
      }
    }
  }

  // A new library of three songs, imported from a new music folder: A/one.mp3 (song 0, played
  // twice), A/two.mp3 and E/three.mp3.
  void ThreeSongsOnePlayedTwice() {
    fs::remove_all(music_);
    fs::remove_all(library_);
    Song("A/one.mp3", "Ada", "One", 3);
    Song("A/two.mp3", "Ada", "Two", 3);
    Song("E/three.mp3", "Ada", "Three", 3);
    ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
    ASSERT_EQ(Mervale({"played", "0"}).code, 0);
    ASSERT_EQ(Mervale({"played", "0"}).code, 0);
  }

  // The songs in the library, as `count` reports them.
  int SongCount() { return std::atoi(Mervale({"count"}).out.c_str()); }

  fs::path base_, library_, music_;
  std::string savedLog_;
};

// The lines of the log `file`.
std::vector<std::string> LogLines(const fs::path& file) {
  const std::string text = mervale_test::ReadAll(file);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The lines of the log `file` of a program that has ended, each checked to be whole: a text of
// the engine, or one of the empty and carriage-return lines that some of its texts begin with.
std::vector<std::string> WholeLogLines(const fs::path& file) {
  const std::string text = mervale_test::ReadAll(file);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is cut";
  const std::vector<std::string> lines = LogLines(file);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.empty() || line == "\r" || line.rfind("Mervale::", 0) == 0 ||
                line.rfind("CMervale::", 0) == 0)
        << "not a whole line: " << line;
  }
  return lines;
}

// How many lines tell of a song stored by the import.
int StoredSongLines(const std::vector<std::string>& lines) {
  int stored = 0;
  for (const std::string& line : lines) {
    const std::string prefix = "Mervale::ImportSong - AddSong returnd id of ";
    if (line.rfind(prefix, 0) == 0 && line.compare(prefix.size(), 1, "-") != 0) stored++;
  }
  return stored;
}

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(CliTest, ImportsATreeThenFindsListsAndCountsItsSongs) {
  Song("Beatles/Help/01 Yesterday.mp3", "The Beatles", "Yesterday");
  Song("Beatles/Help/02 Help.mp3", "The Beatles", "Help!");
  Song("Kinks/Lola.mp3", "The Kinks", "Lola");
  mervale_test::WriteBytesTo(music_ / "Kinks" / "notes.mp3", "not music at all");

  // A relative path names a folder from where the program was started.
  Outcome import = Mervale({"import", fs::relative(music_).string()});
  ASSERT_EQ(import.code, 0) << import.err;
  EXPECT_NE(import.out.find("3 songs added, 0 already known, 1 refused"), std::string::npos)
      << import.out;

  Outcome again = Mervale({"import", music_.string()});
  EXPECT_NE(again.out.find("0 songs added, 3 already known, 1 refused"), std::string::npos)
      << again.out;

  EXPECT_EQ(Mervale({"count"}).out, "3\n");
  EXPECT_EQ(Mervale({"count", "artist:beatles"}).out, "2\n");
  EXPECT_NE(Mervale({"dump"}).out.find("Songs: 3 records of 4488 bytes"), std::string::npos);
  EXPECT_EQ(Mervale({"ls", "yesterday", "--format", "{artist} - {title}"}).out,
            "The Beatles - Yesterday\n");
  Outcome json = Mervale({"ls", "title=lola", "--json"});
  EXPECT_EQ(CountLines(json.out), 1);
  EXPECT_NE(json.out.find("\"path\":\"" + (music_ / "Kinks" / "Lola.mp3").string() + "\""),
            std::string::npos)
      << json.out;
  Outcome table = Mervale({"ls", "length>=15"});
  EXPECT_EQ(CountLines(table.out), 4) << table.out;  // a heading and three songs
}

TEST_F(CliTest, EveryFormatIsImportedByDefaultAndNamedInFormatsStatsAndQueries) {
  const mervale_test::CommonTags tags{.title = "Lossless", .artist = "Band"};
  const struct {
    const char* name;
    mervale_test::Bytes bytes;
  } files[] = {
      {"a.mp3", mervale_test::MpegAudio(50)},       {"b.flac", mervale_test::FlacFile(1000)},
      {"c.ogg", mervale_test::OggVorbisFile(1000)}, {"d.opus", mervale_test::OpusFile(1000)},
      {"e.m4a", mervale_test::Mp4File(1000)},       {"f.aiff", mervale_test::AiffFile(1000)}};
  for (const auto& file : files) mervale_test::WriteBytesTo(music_ / file.name, file.bytes);
  ASSERT_TRUE(mervale_test::TagWith<TagLib::FLAC::File>(music_ / "b.flac", tags));

  Outcome some = Mervale({"import", music_.string(), "--formats", "flac,opus"});
  EXPECT_NE(some.out.find("2 songs added"), std::string::npos) << some.out;
  Outcome rest = Mervale({"import", music_.string()});
  EXPECT_NE(rest.out.find("4 songs added, 2 already known, 0 refused"), std::string::npos)
      << rest.out;
  EXPECT_EQ(Mervale({"ls", "format=flac", "--format", "{artist} - {title}"}).out,
            "Band - Lossless\n");
  EXPECT_EQ(Mervale({"count", "format=m4a"}).out, "1\n");
  EXPECT_NE(Mervale({"stats"}).out.find(
                "mp3 1, wav 0, wma 0, flac 1, ogg 1, opus 1, m4a 1, aiff 1, ape 0, mpc 0, wv 0, "
                "tta 0, spx 0, dsf 0, other 0"),
            std::string::npos);
  Outcome unknown = Mervale({"import", music_.string(), "--formats", "flac,xyz"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(
      unknown.err.find("mp3, wav, wma, flac, ogg, opus, m4a, aiff, ape, mpc, wv, tta, spx, dsf"),
      std::string::npos)
      << unknown.err;
}

TEST_F(CliTest, ClearErrorsForBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"nonsense"},          {"ls", "colour:red"},
      {"ls", "year>=soon"},  {"show"},
      {"rm", "x"},           {"import", "--min-length", "mp3=20"},
      {"ls", "--frobnicate"}};
  for (const auto& args : cases) {
    Outcome run = Mervale(args);
    EXPECT_EQ(run.code, 2) << args[0];
    EXPECT_NE(run.err.find("mervale:"), std::string::npos) << args[0];
  }
  EXPECT_EQ(Mervale({"show", "42"}).code, 1);
  EXPECT_EQ(Mervale({"ls", "--help"}).code, 0);
}

TEST_F(CliTest, RemovalMarksFirstThenSendsTheFileToTheTrash) {
  fs::path file = Song("Solo.mp3", "Someone", "Solo");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);

  Outcome mark = Mervale({"rm", "0", "--trash"});
  EXPECT_NE(mark.out.find("Marked song 0 as deleted"), std::string::npos) << mark.out;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NE(Mervale({"show", "0"}).out.find("marked as deleted"), std::string::npos);

  Outcome remove = Mervale({"rm", "0", "--trash"});
  EXPECT_NE(remove.out.find("is in the trash"), std::string::npos) << remove.out;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(mervale_test::Root() / "data" / "Trash" / "files" / "Solo.mp3"));
  EXPECT_EQ(Mervale({"count"}).out, "0\n");
  // Its file gone, it need not be kept out of later imports.
  EXPECT_EQ(mervale_test::ReadAll(library_ / "removed-songs").find("Solo"), std::string::npos);
}

TEST_F(CliTest, PlaysCountTowardsTheTopList) {
  Song("a.mp3", "A", "First");
  Song("b.mp3", "B", "Second");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"played", "1"}).code, 0);
  EXPECT_EQ(Mervale({"top", "1", "--format", "{title} {plays}"}).out, "Second 1\n");
}

TEST_F(CliTest, OnlyCommandsThatReadMusicFilesLoadTagLibAndGio) {
  Song("a.mp3", "A", "First");
  // The loader's report of the shared objects it opens, in files "loaded.PID" of the test's own.
  struct Reported {
    explicit Reported(const fs::path& file) {
      platform::SetEnvironment("LD_DEBUG", "libs");
      platform::SetEnvironment("LD_DEBUG_OUTPUT", file.string());
    }
    ~Reported() {
      platform::SetEnvironment("LD_DEBUG", "");
      platform::SetEnvironment("LD_DEBUG_OUTPUT", "");
    }
  } reported(base_ / "loaded");
  // A run's exit code and the report of what it loaded.
  auto loaded = [&](std::vector<std::string> args) {
    Outcome run = Mervale(std::move(args));
    std::string text;
    for (const auto& entry : fs::directory_iterator(base_)) {
      if (entry.path().filename().string().rfind("loaded.", 0) != 0) continue;
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
      fs::remove(entry.path());
    }
    return std::make_pair(run.code, text);
  };
  const auto import = loaded({"import", music_.string()});
  EXPECT_EQ(import.first, 0);
  EXPECT_NE(import.second.find("mervale-media.so"), std::string::npos);
  EXPECT_NE(import.second.find("libtag"), std::string::npos);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"count"},
                                             {"ls"},
                                             {"show", "0"},
                                             {"top", "3"},
                                             {"stats"},
                                             {"played", "0"}}) {
    const auto run = loaded(args);
    EXPECT_EQ(run.first, 0) << args[0];
    EXPECT_NE(run.second.find("libglib"), std::string::npos) << args[0];  // the report is read
    for (const char* library : {"mervale-media.so", "libtag", "libgio"}) {
      EXPECT_EQ(run.second.find(library), std::string::npos) << args[0] << " loads " << library;
    }
  }
}

TEST_F(CliTest, ASecondProcessIsRefusedWhileTheLibraryIsHeld) {
  ASSERT_EQ(Mervale({"count"}).code, 0);  // makes the library folder
  platform::ProcessLock held;
  long holder = 0;
  ASSERT_TRUE(held.Acquire((library_ / "Wexbridge.wdb.lock").string(), &holder));
  Outcome refused = Mervale({"count"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.err.find("in use by process " + std::to_string(platform::CurrentProcessId())),
            std::string::npos)
      << refused.err;
  held.Release();
  EXPECT_EQ(Mervale({"count"}).code, 0);
}

TEST_F(CliTest, CtrlCStopsALongImportAndKeepsWhatItStored) {
  ManySongs(40, 40);
  const fs::path log = OwnLog();
  fs::path out = base_ / "import.out", err = base_ / "import.err";
  platform::ChildProcess import;
  ASSERT_TRUE(import.Start({MERVALE_CLI, "--library", library_.string(), "import", music_.string()},
                           out.string(), err.string()));
  // Wait for the first finished folder, then press Ctrl-C.
  std::error_code missing;
  for (int i = 0; i < 500 && (fs::file_size(out, missing) == 0 || missing); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  import.Interrupt();
  int code = import.Wait();
  const std::string summary = mervale_test::ReadAll(out);
  ASSERT_TRUE(code == 130 || code == 0) << code;
  if (code == 130) {
    EXPECT_NE(summary.find("Stopped."), std::string::npos) << summary;
  }

  size_t end = summary.find(" songs added");
  ASSERT_NE(end, std::string::npos) << summary;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(summary[begin - 1]))) begin--;
  EXPECT_EQ(Mervale({"count"}).out, summary.substr(begin, end - begin) + "\n");
  // The stop is clean: every line arrived, one for each song the library kept.
  EXPECT_EQ(StoredSongLines(WholeLogLines(log)), SongCount());
}

// After Ctrl-C the summary counts what the report names: every file refused, and every file
// passed over, is named with --verbose and counted once, also those of a folder the stop cut
// short. Stopped after the first folder and after several.
TEST_F(CliTest, CtrlCLeavesTheCountsOfTheFilesNamed) {
  ManySongs(12, 15);
  for (int folder = 0; folder < 12; folder++) {
    const fs::path in = music_ / ("f" + std::to_string(folder));
    for (int i = 0; i < 15; i++) {
      std::ofstream(in / ("noise" + std::to_string(i) + ".mp3")) << "not music " << i;
    }
    ASSERT_EQ(mkfifo((in / "pipe.mp3").c_str(), 0644), 0);
  }
  // The number before `what` in the summary line `summary`; -1 when it is not there.
  auto counted = [](const std::string& summary, const std::string& what) {
    const size_t end = summary.find(" " + what);
    if (end == std::string::npos) return -1;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(summary[begin - 1]))) begin--;
    return std::atoi(summary.substr(begin, end - begin).c_str());
  };
  auto lines = [](const std::string& text, const std::string& start) {
    int found = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
      found += at == 0 || text[at - 1] == '\n';
    }
    return found;
  };
  for (const int folders : {1, 5}) {
    SCOPED_TRACE(std::to_string(folders) + " folders done at Ctrl-C");
    fs::remove_all(library_);
    const fs::path out = base_ / "import.out", err = base_ / "import.err";
    fs::remove(out);  // the last run's lines are no sign of this one's progress
    platform::ChildProcess import;
    ASSERT_TRUE(import.Start(
        {MERVALE_CLI, "--library", library_.string(), "import", "--verbose", music_.string()},
        out.string(), err.string()));
    for (int i = 0; i < 1000 && lines(mervale_test::ReadAll(out), music_.string()) < folders; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    import.Interrupt();
    const int code = import.Wait();
    ASSERT_TRUE(code == 130 || code == 0) << code;
    const std::string summary = mervale_test::ReadAll(out), told = mervale_test::ReadAll(err);
    EXPECT_EQ(summary.find("Stopped.") != std::string::npos, code == 130) << summary;
    EXPECT_EQ(counted(summary, "refused,"), lines(told, "mervale: refused ")) << summary << told;
    EXPECT_EQ(counted(summary, "passed over,"), lines(told, "mervale: passed over "))
        << summary << told;
    const Outcome count = Mervale({"count"});
    EXPECT_EQ(counted(summary, "songs added"), std::atoi(count.out.c_str()))
        << summary << count.err;
  }
}

TEST_F(CliTest, EveryLogLineArrivesWhenAnImportEnds) {
  Song("a/One.mp3", "A", "One");
  Song("a/Two.mp3", "A", "Two");
  Song("b/Three.mp3", "B", "Three");
  const fs::path log = OwnLog();
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const std::vector<std::string> lines = WholeLogLines(log);
  EXPECT_EQ(StoredSongLines(lines), 3);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Mervale::ImportScanFolder - Returning successful");
}

// A signal that ends the program during an import finds lines in memory; they are written
// before it dies of that signal, so each song the library kept has its line.
TEST_F(CliTest, TheLogIsWrittenBeforeASignalEndsAnImport) {
  ManySongs(40, 40);
  const fs::path log = OwnLog();
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    fs::remove_all(library_);
    fs::remove(log);
    platform::ChildProcess import;
    ASSERT_TRUE(
        import.Start({MERVALE_CLI, "--library", library_.string(), "import", music_.string()},
                     (base_ / "import.out").string(), (base_ / "import.err").string()));
    // Wait until the import has stored songs, then send the signal.
    for (int i = 0; i < 500 && StoredSongLines(LogLines(log)) < 150; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    import.Signal(signalNumber);
    const int code = import.Wait();
    ASSERT_TRUE(code == 128 + signalNumber || code == 0) << code;  // 0: it had finished
    // The song being stored when the signal came may be kept without its line.
    EXPECT_GE(StoredSongLines(WholeLogLines(log)) + 1, SongCount()) << signalNumber;
  }
}

TEST_F(CliTest, ListingsKeepTheirLayout) {
  Song("Beatles/01 Yesterday.mp3", "The Beatles", "Yesterday", 125);
  Song("Kinks/Lola.mp3", "The Kinks", "A title long enough to be cut at its column's end", 3);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"played", "1"}).code, 0);
  const std::string beatles = (music_ / "Beatles" / "01 Yesterday.mp3").string();
  const std::string kinks = (music_ / "Kinks" / "Lola.mp3").string();
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"ls"},
       "ID  ARTIST       ALBUM  TITLE                             LENGTH  PATH\n"
       "0   The Beatles  Demo   Yesterday                         2:05    " +
           beatles +
           "\n"
           "1   The Kinks    Demo   A title long enough to be cut a\xE2\x80\xA6  0:03    " +
           kinks + "\n"},
      {{"ls", "nowhere"}, "ID  ARTIST  ALBUM  TITLE  LENGTH  PATH\n"},
      {{"ls", "the", "title:yes", "--format", "{id}:{title}:{plays}"}, "0:Yesterday:0\n"},
      {{"top", "1", "--format", "{title} {plays}"},
       "A title long enough to be cut at its column's end 1\n"},
      {{"count", "the", "artist:kinks"}, "1\n"},
      {{"artists"}, "     1  The Beatles\n     1  The Kinks\n"},
      {{"albums"}, "     1  Demo (The Beatles)\n     1  Demo (The Kinks)\n"},
  };
  for (const auto& each : cases) {
    Outcome run = Mervale(each.args);
    EXPECT_EQ(run.code, 0) << each.args[0] << run.err;
    EXPECT_EQ(run.out, each.out) << each.args[0];
  }
  Outcome stats = Mervale({"stats"});
  EXPECT_EQ(stats.out.substr(0, stats.out.find("music files")),
            "songs:        2 (0 marked as deleted)\ntotal length: 2:08\n");
}

TEST_F(CliTest, AMistypedCommandLeavesTheLibraryAlone) {
  Song("a.mp3", "A", "First");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const fs::path file = library_ / "Wexbridge.wdb", lock = library_ / "Wexbridge.wdb.lock";
  const std::string bytes = mervale_test::ReadAll(file);
  const fs::file_time_type written = fs::last_write_time(file);
  fs::remove(lock);
  const std::vector<std::vector<std::string>> cases = {
      {"ls", "--frobnicate"}, {"count", "colour:red"},
      {"show", "x"},          {"played", "1", "2"},
      {"rm", "--trsh", "0"},  {"top", "many"},
      {"artists", "--every"}, {"stats", "extra"},
      {"dump", "--x"},        {"import", "--formats", "xyz", music_.string()},
      {"save", "now"}};
  for (const auto& args : cases) {
    Outcome run = Mervale(args);
    EXPECT_EQ(run.code, 2) << args[0] << " " << args[1];
  }
  EXPECT_EQ(mervale_test::ReadAll(file), bytes);
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_FALSE(fs::exists(lock));  // no run took the lock
  EXPECT_EQ(Mervale({"count"}).out, "1\n");
}

TEST_F(CliTest, ASecondCommandRunsWhileAListingWaitsForItsReader) {
  Song("a.mp3", "A", "First");
  Song("b.mp3", "B", "Second");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  // Each line of the listing is larger than a pipe holds, so the listing cannot finish before
  // its reader reads. The reader takes one byte, says so, then waits for the test's word.
  const std::string line(100000, 'x');
  const fs::path started = base_ / "started", go = base_ / "go";
  platform::ChildProcess listing;
  ASSERT_TRUE(listing.Start({"/bin/sh", "-c",
                             "\"$0\" --library \"$1\" ls --format \"$2{title}\" | "
                             "{ head -c 1 > \"$3\"; while [ ! -e \"$4\" ]; do sleep 0.05; done; }",
                             MERVALE_CLI, library_.string(), line, started.string(), go.string()},
                            (base_ / "sh.out").string(), (base_ / "sh.err").string()));
  std::error_code missing;
  for (int i = 0; i < 3000 && (fs::file_size(started, missing) == 0 || missing); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(fs::file_size(started, missing), 1u);  // the listing is printing now

  Outcome played = Mervale({"played", "1"});
  mervale_test::WriteBytesTo(go, "");
  listing.Wait();
  EXPECT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(played.out, "Second: 1 play\n");
  EXPECT_EQ(Mervale({"top", "1", "--format", "{title} {plays}"}).out, "Second 1\n");
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenIsAFailure) {
  ASSERT_EQ(Mervale({"count"}).code, 0);
  std::string out, err;
  int code = platform::RunProgram(
      {"/bin/sh", "-c", "\"$0\" --library \"$1\" path > /dev/full", MERVALE_CLI, library_.string()},
      &out, &err);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("mervale: the output could not be written"), std::string::npos) << err;
}

// Runs the program with `args` as they stand (no --library added) and the environment
// variables `env` set for the run.
Outcome MervaleWith(const std::vector<std::pair<std::string, std::string>>& env,
                    std::vector<std::string> args) {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old == nullptr ? "" : old);
    setenv(name.c_str(), value.c_str(), 1);
  }
  args.insert(args.begin(), MERVALE_CLI);
  Outcome run{};
  run.code = platform::RunProgram(args, &run.out, &run.err);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  return run;
}

// Folders that cannot be used, a library file that is no library, a full disk: each a clear
// message with its cause and the exit code that goes with it.
TEST_F(CliTest, ProblemsAreToldWithTheirCause) {
  const fs::path file = base_ / "a-file";
  { std::ofstream(file) << "not a folder"; }
  const fs::path fifo = base_ / "favourites";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> told;  // texts that stderr must hold
  };
  const Case cases[] = {
      {"the library folder is a file",
       {},
       {"--library", file.string(), "count"},
       1,
       {"cannot use " + file.string() + " as the library folder", "Not a directory"}},
      {"the data folder is a file",
       {{"XDG_DATA_HOME", file.string()}, {"WEXBRIDGE_REGISTRY", (base_ / "registry").string()}},
       {"count"},
       1,
       {"cannot make the data folder " + file.string() + "/mervale", "Not a directory"}},
      {"demo songs into a file",
       {},
       {"demo", file.string()},
       1,
       {"cannot write demo songs into " + file.string()}},
      {"a favourites list that is a FIFO",
       {},
       {"--library", library_.string(), "import", "--favorites", fifo.string()},
       1,
       {"cannot read " + fifo.string() + ": not a regular file"}},
      {"a favourites list that is a device",
       {},
       {"--library", library_.string(), "import", "--favorites", "/dev/zero"},
       1,
       {"cannot read /dev/zero: not a regular file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = MervaleWith(c.env, c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    for (const std::string& text : c.told) {
      EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    }
  }
}

TEST_F(CliTest, ALibraryFileThatIsNoLibraryIsKeptAsideAndTheUserIsTold) {
  fs::create_directories(library_);
  { std::ofstream(library_ / "Wexbridge.wdb", std::ios::binary) << std::string(575504, '\0'); }
  const Outcome run = Mervale({"count"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("Wexbridge.wdb was no readable library; it was kept as "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Wexbridge.wdb.unreadable-"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("a new, empty library was made"), std::string::npos) << run.err;
  // The next run finds the new library and says nothing.
  const Outcome next = Mervale({"count"});
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(next.err, "");
}

// FIFOs and devices named like music never hold the import up: they are passed over, counted,
// and named with --verbose. Ctrl-C (twice: the second ends the program) would end a hang.
TEST_F(CliTest, FifosAndDevicesAmongTheMusicArePassedOverAndNamed) {
  Song("a.mp3", "Someone", "Good");
  ASSERT_EQ(mkfifo((music_ / "x.mp3").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", music_ / "z.mp3");
  fs::create_symlink("/dev/urandom", music_ / "u.wav");
  fs::create_directory_symlink("..", music_ / "up");
  const fs::path out = base_ / "import.out", err = base_ / "import.err";
  platform::ChildProcess import;
  ASSERT_TRUE(import.Start(
      {MERVALE_CLI, "--library", library_.string(), "import", "--verbose", music_.string()},
      out.string(), err.string()));
  std::atomic<bool> ended{false};
  std::atomic<bool> hung{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !ended; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended) return;
    hung = true;
    import.Interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    import.Interrupt();
  });
  const int code = import.Wait();
  ended = true;
  watchdog.join();
  ASSERT_FALSE(hung) << "the import hung";
  EXPECT_EQ(code, 0);
  const std::string summary = mervale_test::ReadAll(out);
  const std::string told = mervale_test::ReadAll(err);
  EXPECT_NE(summary.find("1 song added, 0 already known, 0 refused, 4 passed over"),
            std::string::npos)
      << summary;
  for (const char* name : {"x.mp3", "z.mp3", "u.wav", "up/music"}) {
    EXPECT_NE(told.find("mervale: passed over " + (music_ / name).string()), std::string::npos)
        << name << ": " << told;
  }
}

// Control characters from tags and names never reach the terminal raw: each command's human
// output shows them as escapes; its JSON keeps the exact text.
TEST_F(CliTest, ControlCharactersInTagsAndNamesAreShownAsEscapes) {
  const std::string title = "Owned\x1b]0;pwned\a\x1b[2J\nsecond row";
  Song("esc\x1b[2J.mp3", "Art\rist", title);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const std::string shownTitle = "Owned\\e]0;pwned\\a\\e[2J\\nsecond row";
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // a part of the output
  };
  const Case cases[] = {
      {{"ls"}, shownTitle.substr(0, 12)},  // a table cell, cut to its column
      {{"ls", "--format", "{title}|{artist}|{path}"},
       shownTitle + "|Art\\rist|" + (music_ / "esc\\e[2J.mp3").string()},
      {{"show", "0"}, "title:        " + shownTitle + "\n"},
      {{"artists"}, "Art\\rist\n"},
      {{"played", "0"}, shownTitle + ": 1 play\n"},
      {{"rm", "0"}, "(" + shownTitle + ")"},
  };
  for (const Case& c : cases) {
    const Outcome run = Mervale(c.args);
    EXPECT_EQ(run.code, 0) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.args[0] << ": " << run.out;
    for (const char raw : {'\x1b', '\a', '\r'}) {
      EXPECT_EQ(run.out.find(raw), std::string::npos) << c.args[0] << ": " << run.out;
    }
    EXPECT_EQ(run.out.find("\nsecond row"), std::string::npos) << c.args[0];
  }
  const Outcome json = Mervale({"show", "0", "--json"});
  EXPECT_NE(json.out.find("\"title\":\"Owned\\u001b]0;pwned\\u0007\\u001b[2J\\nsecond row\""),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find_first_of("\x1b\a\r"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;
}

// A name a library path cannot hold (a backslash) is passed over, named with its reason and
// counted, without --verbose; a song beside it is stored.
TEST_F(CliTest, NamesThatCannotBeStoredAreNamedAndCounted) {
  Song("a.mp3", "Someone", "Good");
  Song("back\\slash.mp3", "Someone", "Odd");
  fs::create_directory(music_ / "odd\\folder");
  const Outcome import = Mervale({"import", music_.string()});
  EXPECT_EQ(import.code, 0) << import.err;
  EXPECT_NE(import.out.find("1 song added, 0 already known, 0 refused, 2 passed over"),
            std::string::npos)
      << import.out;
  for (const char* name : {"back\\slash.mp3", "odd\\folder"}) {
    EXPECT_NE(import.err.find("mervale: passed over " + (music_ / name).string() +
                              " (its name holds a backslash, which a library path cannot)"),
              std::string::npos)
        << name << ": " << import.err;
  }
}

// Numbers in queries are read whole and within the range of the field they are compared with;
// beyond it the term is a usage error that names it (never a wrapped or saturated value).
TEST_F(CliTest, QueryNumbersAtAndPastTheirFieldsLimits) {
  Song("a.mp3", "Someone", "Twenty", 20);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  struct Case {
    const char* term;
    int code;
    const char* out;  // the count, or the error's text
  };
  const Case cases[] = {
      {"length<2147483", 0, "1"},
      {"length>=-2147483", 0, "1"},
      {"length<2147484", 2, "'length' takes a number from -2147483 to 2147483 in 'length<2147484'"},
      {"length>99999999999999999999", 2, "'length' takes a number from -2147483 to 2147483"},
      {"length>-99999999999999999999", 2, "'length' takes a number from -2147483 to 2147483"},
      {"length>1e20", 2, "'length' needs a number in 'length>1e20'"},
      {"length>21", 0, "0"},
      {"length>=20", 0, "1"},
      {"year<=32767", 0, "0"},  // the song has no year, which an upper bound leaves out
      {"year>=-32768", 0, "1"},
      {"year<32768", 2, "'year' takes a number from -32768 to 32767 in 'year<32768'"},
      {"year>-32769", 2, "'year' takes a number from -32768 to 32767"},
      {"id<=2147483647", 0, "1"},
      {"id>=-2147483648", 0, "1"},
      {"id<2147483648", 2, "'id' takes a number from -2147483648 to 2147483647"},
      {"plays>-", 2, "'plays' needs a number"},
      {"plays>+1", 2, "'plays' needs a number"},
      {"size>0x10", 2, "'size' needs a number"},
  };
  for (const Case& c : cases) {
    const Outcome run = Mervale({"count", c.term});
    EXPECT_EQ(run.code, c.code) << c.term << ": " << run.err;
    const std::string& where = c.code == 0 ? run.out : run.err;
    EXPECT_NE(where.find(c.out), std::string::npos) << c.term << ": " << where;
  }
}

// A small file system mounted for one test (tmpfs; needs the right to mount), unmounted after.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// A disk too small for a new library, and one that fills up during an import: the cause is
// told once, with the file, and the import's summary and exit code follow what was stored.
TEST_F(CliTest, AFullDiskIsToldOnceAndTheImportCountsWhatWasStored) {
  {
    SmallDisk tiny(library_, "256k");
    if (!tiny.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    const Outcome run = Mervale({"count"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot open or create the library"), std::string::npos) << run.err;
    EXPECT_EQ(Occurrences(run.err, "No space left on device"), 1u) << run.err;
  }
  for (int i = 0; i < 230; i++) Song("s" + std::to_string(i) + ".mp3", "A", std::to_string(i), 1);
  SmallDisk small(library_,
                  "2m");  // a new library and one rewrite of it fit, not the second (at 200 songs)
  ASSERT_TRUE(small.mounted());
  const Outcome import = Mervale({"import", music_.string()});
  EXPECT_EQ(import.code, 1);
  EXPECT_EQ(Occurrences(import.err, "cannot write " + (library_ / "new.wdb").string() +
                                        ": No space left on device"),
            1u)
      << import.err;
  EXPECT_EQ(Occurrences(import.err, "No space left on device"), 1u) << import.err;
  // Never fewer songs than the import said it stored.
  const size_t end = import.out.find(" songs added");
  ASSERT_NE(end, std::string::npos) << import.out;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(import.out[begin - 1]))) begin--;
  const int found = std::stoi(Mervale({"count"}).out);
  EXPECT_GE(found, std::stoi(import.out.substr(begin, end - begin)));
  EXPECT_LE(found, 230);
}

// The songs of the library at `library` as `ls --all --json` lists them, by title.
std::map<std::string, nlohmann::json> SongsByTitle(const fs::path& library) {
  std::string out, err;
  std::map<std::string, nlohmann::json> songs;
  if (platform::RunProgram({MERVALE_CLI, "--library", library.string(), "ls", "--all", "--json"},
                           &out, &err) != 0) {
    ADD_FAILURE() << err;
    return songs;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json song = nlohmann::json::parse(line, nullptr, false);
    if (song.is_object()) songs[song["title"].get<std::string>()] = song;
  }
  return songs;
}

// The number in `text` just before `label` (the "3" of "3 songs added"); -1 when there is none.
int NumberBefore(const std::string& text, const std::string& label) {
  const size_t end = text.find(label);
  if (end == std::string::npos) return -1;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) begin--;
  return begin == end ? -1 : std::stoi(text.substr(begin, end - begin));
}

// A command says exactly what it kept when the disk fills at any step of its run: it keeps its
// change and says so (exit 0, no failure told), or keeps nothing and says that it failed (exit
// 1, nothing claimed on the standard output). A play, a mark, a restore, a removal for good, a
// tag edit taken by update, and an import (whose summary counts exactly the songs stored). Each
// command runs in a child of the test, as the program runs it, from the same library each time,
// with the disk full from its first file step on, then its second, and so on to a run that the
// full disk no longer reaches.
TEST_F(CliTest, OnAFullDiskACommandKeepsItsChangeAndSaysSoOrKeepsNothingAndSaysItFailed) {
  for (int i = 0; i < 6; i++)
    Song("a/s" + std::to_string(i) + ".mp3", "A", "t" + std::to_string(i));
  ASSERT_EQ(Mervale({"import", (music_ / "a").string()}).code, 0);
  std::map<std::string, nlohmann::json> before = SongsByTitle(library_);
  ASSERT_EQ(before.size(), 6u);
  const auto id = [&before](const char* title) {
    return std::to_string(before[title]["id"].get<int>());
  };
  ASSERT_EQ(Mervale({"rm", id("t3")}).code, 0);  // to be restored
  ASSERT_EQ(Mervale({"rm", id("t4")}).code, 0);  // to be removed for good
  const fs::path pristine = base_ / "pristine";
  fs::copy(library_, pristine, fs::copy_options::recursive);
  Song("a/s5.mp3", "A", "t5 retitled");  // the tag edit that update takes
  for (int i = 0; i < 3; i++)
    Song("more/n" + std::to_string(i) + ".mp3", "B", "n" + std::to_string(i));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* claim;  // what the standard output says of the change when it was kept
    std::function<bool(std::map<std::string, nlohmann::json>&)> kept;
  };
  const Case cases[] = {
      {"a play",
       {"played", id("t0")},
       "t0: 1 play",
       [](auto& songs) { return songs["t0"]["plays"] == 1; }},
      {"a mark",
       {"rm", id("t1")},
       "Marked song",
       [](auto& songs) { return songs["t1"]["deleted"] == true; }},
      {"a restore",
       {"restore", id("t3")},
       "no longer marked",
       [](auto& songs) { return songs["t3"]["deleted"] == false; }},
      {"a removal for good",
       {"rm", id("t4")},
       "Removed song",
       [](auto& songs) { return songs.count("t4") == 0; }},
      {"a tag edit",
       {"update"},
       "1 changed",
       [](auto& songs) { return songs.count("t5 retitled") == 1 && songs.count("t5") == 0; }},
      {"an import",
       {"import", (music_ / "more").string()},
       "3 songs added",
       [](auto& songs) { return songs.count("n0") + songs.count("n1") + songs.count("n2") == 3; }},
  };
  const fs::path out = base_ / "command.out", err = base_ / "command.err",
                 steps = base_ / "command.steps";
  for (const Case& c : cases) {
    int64_t taken = 1;  // the steps of the last run
    int runs = 0, failures = 0, notes = 0;
    for (int64_t full = 1; full <= taken; full++) {
      const std::string trace =
          std::string(c.what) + ", the disk full from step " + std::to_string(full);
      SCOPED_TRACE(trace);
      fs::remove_all(library_);
      fs::copy(pristine, library_, fs::copy_options::recursive);
      const platform::ChildOutcome child = platform::RunInChild([&] {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr ||
            std::freopen(err.c_str(), "w", stderr) == nullptr) {
          return 99;
        }
        CommandContext context;
        context.libraryFolder = library_.string();
        context.startFolder = base_.string();
        context.args.assign(c.args.begin() + 1, c.args.end());
        platform::ClearFaults();
        platform::SetDiskFullFrom(full);
        const int code = RunCommand(*FindCommand(c.args[0]), context);
        const int64_t done = platform::FaultStepsTaken();
        platform::ClearFaults();
        std::fflush(stdout);
        std::fflush(stderr);
        std::ofstream(steps) << done;
        return code;
      });
      ASSERT_TRUE(child.exited);
      taken = std::atoll(mervale_test::ReadAll(steps).c_str());
      runs++;
      const std::string said = mervale_test::ReadAll(out), told = mervale_test::ReadAll(err);
      std::map<std::string, nlohmann::json> after = SongsByTitle(library_);
      const bool kept = c.kept(after);
      if (child.exitCode != 0) failures++;
      if (kept) {
        EXPECT_EQ(child.exitCode, 0) << "kept, yet told: " << told;
        EXPECT_NE(said.find(c.claim), std::string::npos) << said;
        EXPECT_EQ(told.find("fail"), std::string::npos) << told;
        // Whatever a kept change could not finish is told as such.
        const bool noted = told.find("the changes are stored") != std::string::npos;
        EXPECT_TRUE(told.empty() || noted) << told;
        if (noted) notes++;
      } else {
        EXPECT_EQ(child.exitCode, 1) << said << told;
        EXPECT_EQ(said.find(c.claim), std::string::npos) << "lost, yet said: " << said;
        EXPECT_NE(told.find("failed"), std::string::npos) << told;
      }
      if (c.args[0] == "import") {
        // Partly stored: the summary counts exactly the songs that are there.
        const int stored =
            static_cast<int>(after.count("n0") + after.count("n1") + after.count("n2"));
        EXPECT_EQ(NumberBefore(said, " song"), stored) << said << told;
      }
    }
    EXPECT_GT(failures, 0) << c.what << ": the full disk never reached the change";
    // Songs added are kept when only the counts that name them cannot be written.
    if (c.args[0] == "import") {
      EXPECT_GT(notes, 0);
    }
    EXPECT_LT(failures, runs) << c.what;
  }
}

// Imports killed at a random moment, a new tree each round so every kill finds work to do:
// the library always opens as a library (never moved aside), never holds fewer songs than a
// finished command left in it, and a last import stores every song. The loop only proves
// something when its kills land while the program runs: a round whose import had ended before
// its kill does not count, and aims the next kills earlier (the import ran faster than the
// timed one, as it does when the machine's load drops). Twenty kills must land within twice as
// many rounds.
TEST_F(CliTest, KilledImportsLoseNothingAStoredCommandLeft) {
  constexpr int kKills = 20;
  constexpr int kMostRounds = 2 * kKills;
  constexpr int kSongsPerRound = 80;
  std::mt19937 random(20261223);
  // How long one round's import runs, to aim the kills inside it.
  for (int i = 0; i < kSongsPerRound; i++) {
    Song("r0/s" + std::to_string(i) + ".mp3", "A", std::to_string(i), 1);
  }
  ASSERT_EQ(Mervale({"count"}).code, 0);  // the library exists: the import times itself alone
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Mervale({"import", (music_ / "r0").string()}).code, 0);
  int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  int stored = kSongsPerRound;
  int hits = 0, round = 0;
  const fs::path out = base_ / "import.out", err = base_ / "import.err";
  while (hits < kKills && round < kMostRounds) {
    round++;
    const std::string tree = "r" + std::to_string(round);
    for (int i = 0; i < kSongsPerRound; i++) {
      Song(tree + "/s" + std::to_string(i) + ".mp3", "A", tree + std::to_string(i), 1);
    }
    platform::ChildProcess import;
    ASSERT_TRUE(import.Start(
        {MERVALE_CLI, "--library", library_.string(), "import", (music_ / tree).string()},
        out.string(), err.string()));
    std::uniform_int_distribution<int64_t> at(took / 20, took * 6 / 10);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    import.Signal(SIGKILL);
    if (import.Wait() == 128 + SIGKILL) {
      hits++;
    } else {
      took = took * 2 / 3;
    }
    const Outcome count = Mervale({"count"});
    ASSERT_EQ(count.code, 0) << "round " << round << ": " << count.err;
    EXPECT_EQ(count.err, "") << "round " << round;
    const int now = std::stoi(count.out);
    EXPECT_GE(now, stored) << "round " << round << ": a song a finished command stored is gone";
    EXPECT_LE(now, (round + 1) * kSongsPerRound) << "round " << round;
    stored = now;
  }
  const Outcome last = Mervale({"import", music_.string()});
  EXPECT_EQ(last.code, 0) << last.err;
  EXPECT_EQ(Mervale({"count"}).out, std::to_string((round + 1) * kSongsPerRound) + "\n");
  std::printf("Kills that hit a running import: %d in %d rounds\n", hits, round);
  EXPECT_EQ(hits, kKills) << "the kills came too late to prove anything";
}

// A symbolic link planted at the name of a file the program makes beside the library (pointing
// at a file of someone else's, or nowhere) is never followed: the file it points at stays as it
// was, the library keeps its songs, and where the command needs the file it says why.
TEST_F(CliTest, NoFileBesideTheLibraryIsWrittenThroughAPlantedLink) {
  Song("a.mp3", "A", "First");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const fs::path victim = base_ / "victim";
  const struct {
    const char* name;
    std::vector<std::string> command;
    int code;
    const char* told;  // in the error output; null: nothing
  } cases[] = {
      {"new.wdb", {"save"}, 1, "new.wdb: it is a symbolic link, never followed"},
      {"Wexbridge.wdb.cache.new", {"save"}, 0, nullptr},
      {"Wexbridge.wdb.cache", {"played", "0"}, 0, nullptr},
      {"Wexbridge.wdb.lock",
       {"count"},
       1,
       "Wexbridge.wdb.lock: it is a symbolic link, never followed"},
  };
  for (const auto& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : ""));
      fs::remove(victim);
      if (!dangling) mervale_test::WriteBytesTo(victim, "someone else's");
      const fs::path link = library_ / c.name;
      fs::remove(link);
      fs::create_symlink(victim, link);
      const Outcome run = Mervale(c.command);
      EXPECT_EQ(run.code, c.code) << run.err;
      if (c.told != nullptr) {
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err, "");
      }
      if (dangling) {
        EXPECT_FALSE(fs::exists(victim));
      } else {
        EXPECT_EQ(mervale_test::ReadAll(victim), "someone else's");
      }
      fs::remove(link);
      EXPECT_EQ(Mervale({"count"}).out, "1\n");
      EXPECT_FALSE(fs::is_symlink(library_ / "Wexbridge.wdb"));
    }
  }
}

// A library on a file system that became read-only: the commands that only read answer as
// before; a command that must write says why, once, and fails; nothing is moved aside.
TEST_F(CliTest, AReadOnlyLibraryIsReadAndToldOnce) {
  SmallDisk disk(library_, "4m");
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  Song("a.mp3", "Someone", "Solo");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  Song("b.mp3", "Someone", "Duo");
  ASSERT_EQ(mount("tmpfs", library_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m"), 0);
  const Outcome count = Mervale({"count"});
  EXPECT_EQ(count.code, 0) << count.err;
  EXPECT_EQ(count.out, "1\n");
  const Outcome list = Mervale({"ls", "artist:someone"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("Solo"), std::string::npos) << list.out;
  const Outcome import = Mervale({"import", music_.string()});
  EXPECT_EQ(import.code, 1);
  EXPECT_EQ(Occurrences(import.err, "Read-only file system"), 1u) << import.err;
  EXPECT_NE(import.err.find(library_.string()), std::string::npos) << import.err;
  for (const auto& entry : fs::directory_iterator(library_)) {  // nothing moved aside or left
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".unreadable") == std::string::npos && name != "new.wdb") << name;
  }
}

// An update follows what happened on disk: a retagged file is read again (its plays kept), a
// removed one has its song marked (removed with --prune), a new one is imported, and the rest are
// counted as unchanged; without a path the whole library is checked.
TEST_F(CliTest, UpdateFollowsChangedGoneAndNewFiles) {
  Song("x/a.mp3", "Old Artist", "Old Title", 2);
  Song("x/b.mp3", "Someone", "Going", 2);
  Song("x/c.mp3", "Someone", "Staying", 2);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"played", "0"}).code, 0);  // a.mp3, the first one imported
  const std::string staying = mervale_test::ReadAll(music_ / "x/c.mp3");

  Song("x/a.mp3", "New Artist", "New Title", 4);
  fs::remove(music_ / "x/b.mp3");
  Song("y/d.mp3", "Newcomer", "Arrived", 2);
  const Outcome update = Mervale({"update", "--verbose", music_.string()});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_NE(update.out.find("1 changed, 0 moved, 1 gone, 1 added, 1 unchanged"), std::string::npos)
      << update.out;
  for (const std::string& line :
       {"changed " + (music_ / "x/a.mp3").string(), "added " + (music_ / "y/d.mp3").string(),
        "gone, marked as deleted: " + (music_ / "x/b.mp3").string()}) {
    EXPECT_NE(update.out.find(line + "\n"), std::string::npos) << line << "\n" << update.out;
  }
  const std::string shown = Mervale({"show", "0"}).out;
  EXPECT_NE(shown.find("New Title"), std::string::npos) << shown;
  EXPECT_NE(shown.find("New Artist"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0:04"), std::string::npos) << shown;
  EXPECT_NE(shown.find("plays:        1"), std::string::npos) << shown;
  EXPECT_EQ(Mervale({"count", "--all"}).out, "4\n");
  EXPECT_EQ(Mervale({"count", "--marked"}).out, "1\n");
  EXPECT_EQ(mervale_test::ReadAll(music_ / "x/c.mp3"), staying);  // only read

  // Without a path: every song of the library; the gone one is still gone, and counted once.
  const Outcome whole = Mervale({"update"});
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_NE(whole.out.find("0 changed, 0 moved, 0 gone, 0 added, 3 unchanged"), std::string::npos)
      << whole.out;
  const Outcome pruned = Mervale({"update", "--prune", music_.string()});
  EXPECT_EQ(pruned.code, 0) << pruned.err;
  EXPECT_NE(pruned.out.find("gone, removed: " + (music_ / "x/b.mp3").string()), std::string::npos)
      << pruned.out;
  EXPECT_EQ(Mervale({"count", "--all"}).out, "3\n");
  EXPECT_EQ(Mervale({"count", "--marked"}).out, "0\n");

  // A folder that is gone from a music folder has its songs checked; a path that never held any
  // is an error, told without a summary, and so is one that is not a folder.
  fs::remove_all(music_ / "y");
  const Outcome goneFolder = Mervale({"update", (music_ / "y").string()});
  EXPECT_EQ(goneFolder.code, 0) << goneFolder.err;
  EXPECT_NE(goneFolder.out.find("0 changed, 0 moved, 1 gone, 0 added, 0 unchanged"),
            std::string::npos)
      << goneFolder.out;
  const Outcome nowhere = Mervale({"update", (base_ / "nowhere").string()});
  EXPECT_EQ(nowhere.code, 1);
  EXPECT_NE(nowhere.err.find("no such folder"), std::string::npos) << nowhere.err;
  EXPECT_EQ(nowhere.out, "");
  EXPECT_EQ(Mervale({"update", (music_ / "x/a.mp3").string()}).code, 1);
}

// A song removed for good whose file stays is kept out: neither an update nor the import of its
// folder adds it back, whatever its name holds ('%', a line end); naming its file (restore FILE,
// import FILE) does, and takes it off the list. A list that cannot be read stops the runs that
// would need it, and the removals that would add to it, before they change anything.
TEST_F(CliTest, ASongRemovedForGoodStaysOutUntilItsFileIsNamed) {
  const std::vector<std::string> names = {"plain.mp3", "50%0A off.mp3", "two\nlines.mp3"};
  for (const std::string& name : names) Song("x/" + name, "Someone", name);
  Song("x/kept.mp3", "Someone", "Kept");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const int kept = std::atoi(Mervale({"ls", "--format", "{id}", "title:Kept"}).out.c_str());
  for (int id = 0; id <= static_cast<int>(names.size()); id++) {
    if (id == kept) continue;
    ASSERT_EQ(Mervale({"rm", std::to_string(id)}).code, 0);
    const Outcome removed = Mervale({"rm", std::to_string(id)});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_NE(removed.out.find("no update adds it back"), std::string::npos) << removed.out;
  }
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(music_ / "x" / name));
  ASSERT_EQ(SongCount(), 1);
  const Outcome update = Mervale({"update"});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_NE(update.out.find("0 changed, 0 moved, 0 gone, 0 added, 1 unchanged"), std::string::npos)
      << update.out;
  EXPECT_NE(update.out.find("3 songs removed from the library were not added back"),
            std::string::npos)
      << update.out;
  EXPECT_EQ(Mervale({"update", (music_ / "x").string()}).code, 0);
  const Outcome folder = Mervale({"import", music_.string()});
  ASSERT_EQ(folder.code, 0) << folder.err;
  EXPECT_NE(folder.out.find("0 songs added"), std::string::npos) << folder.out;
  EXPECT_EQ(SongCount(), 1);

  const Outcome back = Mervale({"restore", (music_ / "x" / names[2]).string()});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_NE(back.out.find("1 song added"), std::string::npos) << back.out;
  ASSERT_EQ(Mervale({"import", (music_ / "x" / names[1]).string()}).code, 0);
  EXPECT_EQ(SongCount(), 3);
  const Outcome later = Mervale({"update"});
  EXPECT_NE(later.out.find("1 song removed from the library was not added back"), std::string::npos)
      << later.out;
  EXPECT_EQ(SongCount(), 3);
  EXPECT_EQ(Mervale({"ls", "--format", "{title}", "title:plain"}).out, "");

  // The list unreadable (a folder in its place): no update, no import, no removal for good.
  const fs::path list = library_ / "removed-songs";
  ASSERT_TRUE(fs::exists(list));
  fs::remove(list);
  fs::create_directory(list);
  Song("x/new.mp3", "Someone", "New");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update"}, {"import", music_.string()}}) {
    const Outcome refused = Mervale(args);
    EXPECT_EQ(refused.code, 1) << args[0];
    EXPECT_NE(refused.err.find(list.string()), std::string::npos) << refused.err;
  }
  const std::string id = std::to_string(kept);
  ASSERT_EQ(Mervale({"rm", id}).code, 0);
  const Outcome stays = Mervale({"rm", id});
  EXPECT_EQ(stays.code, 1);
  EXPECT_NE(stays.err.find("deleting song " + id + " failed"), std::string::npos) << stays.err;
  EXPECT_EQ(Mervale({"count", "--all"}).out, "3\n");
}

// A file that left one path for another is the same song: the update moves its record, with its
// identifier, plays and marks, and says so; a copy (both paths there) and a file changed on the
// way are new songs. A plain update walks the music folders the library imported from, so a file
// moved into a new folder there is found.
TEST_F(CliTest, UpdateMovesKeepTheirHistory) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& other)> change;  // `other`: a second music folder
    const char* summary;
    const char* pathOfSongZero;  // relative to the music folder, or to `other` after "other:"
  };
  const Case cases[] = {
      {"folder renamed", [this](const fs::path&) { fs::rename(music_ / "A", music_ / "B"); },
       "0 changed, 2 moved, 0 gone, 0 added, 1 unchanged", "B/one.mp3"},
      {"file moved into a new folder",
       [this](const fs::path&) {
         fs::create_directories(music_ / "C/D");
         fs::rename(music_ / "A/one.mp3", music_ / "C/D/one.mp3");
       },
       "0 changed, 1 moved, 0 gone, 0 added, 2 unchanged", "C/D/one.mp3"},
      {"file copied",
       [this](const fs::path&) { fs::copy_file(music_ / "A/one.mp3", music_ / "one copy.mp3"); },
       "0 changed, 0 moved, 0 gone, 1 added, 3 unchanged", "A/one.mp3"},
      {"moved while changed",
       [this](const fs::path&) {
         fs::remove(music_ / "A/one.mp3");
         Song("C/one.mp3", "Ada", "One, retagged", 3);
       },
       "0 changed, 0 moved, 1 gone, 1 added, 2 unchanged", nullptr},
      {"moved to another music folder",
       [this](const fs::path& other) { fs::rename(music_ / "A/one.mp3", other / "one.mp3"); },
       "0 changed, 1 moved, 0 gone, 0 added, 2 unchanged", "other:one.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path other = base_ / "other";
    fs::remove_all(other);
    fs::create_directories(other);
    ASSERT_NO_FATAL_FAILURE(ThreeSongsOnePlayedTwice());
    ASSERT_EQ(Mervale({"import", other.string()}).code, 0);
    c.change(other);
    const Outcome update = Mervale({"update"});
    ASSERT_EQ(update.code, 0) << update.err;
    EXPECT_NE(update.out.find(c.summary), std::string::npos) << update.out;
    const Outcome shown = Mervale({"ls", "--all", "--format", "{id} {plays} {path}"});
    if (c.pathOfSongZero == nullptr) {  // a new song: the old one is gone with its plays
      EXPECT_NE(shown.out.find("0 2 " + (music_ / "A/one.mp3").string() + "\n"), std::string::npos)
          << shown.out;
      EXPECT_NE(shown.out.find("3 0 " + (music_ / "C/one.mp3").string() + "\n"), std::string::npos)
          << shown.out;
      EXPECT_EQ(Mervale({"count", "--marked"}).out, "1\n");
      continue;
    }
    const std::string where = c.pathOfSongZero;
    const fs::path path = where.rfind("other:", 0) == 0 ? other / where.substr(6) : music_ / where;
    EXPECT_EQ(shown.out.find("0 2 " + path.string() + "\n"), 0u) << shown.out;
    if (path != music_ / "A/one.mp3") {
      EXPECT_NE(update.out.find("moved " + (music_ / "A/one.mp3").string() + " -> " +
                                path.string() + "\n"),
                std::string::npos)
          << update.out;
    }
    EXPECT_EQ(Mervale({"count", "--marked"}).out, "0\n");
  }
}

// An import that meets a known song's file at a new path moves the song, as an update does (the
// same matching): identifier, plays and marks kept, "N moved" said. A copy, both paths there, is
// a new song; so is a file whose song was there, marked, when it left.
TEST_F(CliTest, ImportMovesKeepTheirHistory) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> import;  // relative to the music folder
    const char* summary;
    const char* pathOfSongZero;  // where song 0 is, relative to the music folder
  };
  const Case cases[] = {
      {"file moved, its folder imported",
       [this] {
         fs::create_directories(music_ / "C");
         fs::rename(music_ / "A/one.mp3", music_ / "C/one.mp3");
       },
       {"C"},
       "0 songs added, 1 moved, 0 already known",
       "C/one.mp3"},
      {"folder renamed, the whole tree imported",
       [this] { fs::rename(music_ / "A", music_ / "B"); },
       {""},
       "0 songs added, 2 moved, 1 already known",
       "B/one.mp3"},
      {"file moved, imported alone",
       [this] { fs::rename(music_ / "A/one.mp3", music_ / "one.mp3"); },
       {"one.mp3"},
       "0 songs added, 1 moved, 0 already known",
       "one.mp3"},
      {"file copied",
       [this] { fs::copy_file(music_ / "A/one.mp3", music_ / "one copy.mp3"); },
       {"one copy.mp3"},
       "1 song added, 0 already known",
       "A/one.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ThreeSongsOnePlayedTwice());
    ASSERT_EQ(Mervale({"rm", "0"}).code, 0);  // the user's mark goes with it
    c.change();
    std::vector<std::string> args = {"import"};
    for (const std::string& path : c.import) args.push_back((music_ / path).string());
    const Outcome import = Mervale(args);
    ASSERT_EQ(import.code, 0) << import.err;
    EXPECT_NE(import.out.find(c.summary), std::string::npos) << import.out;
    const fs::path path = music_ / c.pathOfSongZero;
    const Outcome shown = Mervale({"ls", "--all", "--format", "{id} {plays} {path}"});
    EXPECT_EQ(shown.out.find("0 2 " + path.string() + "\n"), 0u) << shown.out;
    EXPECT_EQ(Mervale({"count", "--marked"}).out, "1\n");
    const bool moved = path != music_ / "A/one.mp3";
    EXPECT_EQ(import.out.find("moved " + (music_ / "A/one.mp3").string() + " -> " + path.string() +
                              "\n") != std::string::npos,
              moved)
        << import.out;
    EXPECT_EQ(Mervale({"count"}).out, moved ? "2\n" : "3\n");  // song 0 is marked
  }
}

// A music folder that is missing, or empty where songs were, is a drive not mounted: the update
// refuses and marks nothing. A song an update marked gone is unmarked once its file is back; a
// song the user marked stays marked.
TEST_F(CliTest, UpdateRefusesAFolderNotMountedAndUnmarksFilesThatCameBack) {
  Song("x/a.mp3", "Ada", "A", 2);
  Song("x/b.mp3", "Ada", "B", 2);
  Song("x/c.mp3", "Ada", "C", 2);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const fs::path away = base_ / "away";
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    fs::rename(music_, away);
    if (empty) fs::create_directories(music_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"update"}, {"update", music_.string()}}) {
      const Outcome refused = Mervale(args);
      EXPECT_EQ(refused.code, 1);
      EXPECT_NE(refused.err.find(music_.string() +
                                 (empty ? " is empty where 3 songs were: is the drive mounted?"
                                        : " is missing: is the drive mounted?")),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(Mervale({"count", "--marked"}).out, "0\n");
    }
    fs::remove_all(music_);
    fs::rename(away, music_);
  }

  fs::rename(music_ / "x/b.mp3", base_ / "b.mp3");
  ASSERT_EQ(Mervale({"rm", "2"}).code, 0);  // c.mp3, marked by the user
  Outcome update = Mervale({"update"});
  EXPECT_NE(update.out.find("0 changed, 0 moved, 1 gone, 0 added, 2 unchanged"), std::string::npos)
      << update.out;
  EXPECT_EQ(Mervale({"count", "--marked"}).out, "2\n");
  fs::rename(base_ / "b.mp3", music_ / "x/b.mp3");
  update = Mervale({"update"});
  EXPECT_NE(update.out.find("0 changed, 0 moved, 0 gone, 0 added, 3 unchanged, 1 back"),
            std::string::npos)
      << update.out;
  EXPECT_EQ(Mervale({"ls", "--marked", "--format", "{path}"}).out,
            (music_ / "x/c.mp3").string() + "\n");
}

// The import names what it refused and why (a few without --verbose, all with it), counts the
// files of the formats it was told to leave out, and refuses a path that is no folder.
TEST_F(CliTest, ImportNamesItsRefusalsAndCountsTheFormatsLeftOut) {
  // The subfolder is imported first, its files in the order of the passes.
  Song("odd/good.mp3", "Someone", "Good");
  Song("odd/short.mp3", "Someone", "Short", 1);
  mervale_test::WriteBytesTo(music_ / "odd/text.mp3", "not music at all");
  mervale_test::WriteBytesTo(music_ / "odd/left.flac", "never looked at");
  ASSERT_EQ(mkfifo((music_ / "odd/pipe.mp3").c_str(), 0644), 0);
  for (int i = 0; i < 11; i++) {
    mervale_test::WriteBytesTo(music_ / ("bad" + std::to_string(i) + ".wav"), "no");
  }
  struct Case {
    std::string told;  // on the standard error, with --verbose
    bool named;        // told without --verbose too
  };
  const std::string odd = (music_ / "odd").string() + "/";
  const std::vector<Case> cases = {
      {"passed over " + odd + "pipe.mp3 (not a regular file)", true},
      {"refused " + odd + "short.mp3 (too short)", true},
      {"refused " + odd + "text.mp3 (cannot be read as music)", true},
      {"refused " + (music_ / "bad5.wav").string() + " (cannot be read as music)", true},
      {"refused " + (music_ / "bad6.wav").string() + " (cannot be read as music)", false},
      {"refused " + (music_ / "bad9.wav").string() + " (cannot be read as music)", false},
      {"left out " + odd + "left.flac (--formats)", false},
  };
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "plain");
    fs::remove_all(library_);
    std::vector<std::string> args = {"import",       "--formats", "mp3,wav",
                                     "--min-length", "mp3=15",    music_.string()};
    if (verbose) args.push_back("--verbose");
    const Outcome import = Mervale(args);
    EXPECT_EQ(import.code, 0) << import.err;
    EXPECT_NE(import.out.find("1 song added, 0 already known, 13 refused, 1 passed over"),
              std::string::npos)
        << import.out;
    const bool more = import.err.find(
                          "mervale: and 4 more refused or passed over (--verbose names every "
                          "one)\n") != std::string::npos;
    EXPECT_EQ(more, !verbose) << import.err;
    EXPECT_NE(import.out.find("1 file of formats not imported (--formats): flac 1."),
              std::string::npos)
        << import.out;
    for (const Case& c : cases) {
      const bool expected = verbose || c.named;
      EXPECT_EQ(import.err.find("mervale: " + c.told + "\n") != std::string::npos, expected)
          << c.told << "\n"
          << import.err;
    }
  }
  for (const fs::path& path : {base_ / "nowhere", music_ / "good.mp3"}) {
    const Outcome refused = Mervale({"import", path.string()});
    EXPECT_EQ(refused.code, 1) << path;
    EXPECT_NE(refused.err.find("cannot import " + path.string()), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
}

// Files named one by one are imported as a folder's files are; rm and restore take several ids
// or the songs of a query, counting them, and ask for --yes before acting on more than a few.
TEST_F(CliTest, OneFileImportsAndRemovalsOfSeveralSongs) {
  const fs::path one = Song("a/one.mp3", "Ann", "One");
  const fs::path two = Song("b/two.mp3", "Ann", "Two");
  ManySongs(1, 7);  // f0/s0.mp3 ... f0/s6.mp3, by "Artist 0"
  mervale_test::WriteBytesTo(music_ / "notes.txt", "not music");
  Outcome run = Mervale({"import", one.string(), two.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("2 songs added, 0 already known, 0 refused, 0 passed over, 2 folders"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(SongCount(), 2);
  run = Mervale({"import", (music_ / "notes.txt").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("not named as music"), std::string::npos) << run.err;
  run = Mervale({"import", one.string(), (music_ / "f0").string()});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("folders or music files, not both"), std::string::npos) << run.err;
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(SongCount(), 9);

  const struct {
    std::vector<std::string> args;
    int code;
    const char* part;  // of the output, or of the error when the code is not 0
    int shown;         // songs `count` shows afterwards
  } cases[] = {
      {{"rm", "0", "1"}, 0, "Marked song 1 as deleted (Two).", 7},
      {{"restore", "0", "1"}, 0, "Song 1 is no longer marked as deleted.\n", 9},
      {{"rm", "0", "x"}, 2, "expected song ids, not 'x'", 9},
      {{"rm", "0", "99"}, 1, "no song with id 99", 8},
      {{"rm", "--query", "artist:ann", "--marked"}, 0, "Removed 1 song from the library.\n", 8},
      {{"rm", "--query", "artist:artist"}, 1, "would act on 7 songs; add --yes", 8},
      {{"rm", "--query", "artist:artist", "--yes"}, 0, "Marked 7 songs as deleted", 1},
      {{"restore", "--query", "artist:artist title:6"}, 0, "Restored 1 song.\n", 2},
      {{"restore", "--query", "artist:artist"}, 1, "would act on 6 songs", 2},
      {{"restore", "--query", "artist:artist", "--yes"}, 0, "Restored 6 songs.\n", 8},
      {{"rm", "--query", "artist:ann", "1"}, 2, "give song ids or --query, not both", 8},
      {{"rm", "--marked", "1"}, 2, "--marked goes with --query", 8},
  };
  for (const auto& each : cases) {
    run = Mervale(each.args);
    EXPECT_EQ(run.code, each.code) << each.args[0] << " " << each.args[1] << ": " << run.err;
    const std::string& text = each.code == 0 ? run.out : run.err;
    EXPECT_NE(text.find(each.part), std::string::npos) << each.args[1] << ": " << text;
    EXPECT_EQ(SongCount(), each.shown) << each.args[0] << " " << each.args[1];
  }
}

TEST_F(CliTest, MarkedSongsAreHiddenUnlessAsked) {
  Song("a.mp3", "Ann", "Kept");
  Song("b.mp3", "Bob", "Gone");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"played", "0"}).code, 0);
  ASSERT_EQ(Mervale({"played", "1"}).code, 0);
  ASSERT_EQ(Mervale({"rm", "1"}).code, 0);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"ls", "--format", "{title}"}, "Kept\n"},
      {{"ls", "--format", "{title}", "--marked"}, "Gone\n"},
      {{"ls", "--format", "{title}", "--all"}, "Kept\nGone\n"},
      {{"ls", "gone", "--format", "{title}"}, ""},  // a free text hides them too
      {{"ls", "gone", "--format", "{title}", "--all"}, "Gone\n"},
      {{"ls", "artist:bob", "--format", "{title}", "--marked"}, "Gone\n"},
      {{"count"}, "1\n"},
      {{"count", "--marked"}, "1\n"},
      {{"count", "--all"}, "2\n"},
      {{"count", "bob"}, "0\n"},
      {{"count", "bob", "--all"}, "1\n"},
      {{"top", "--format", "{title}"}, "Kept\n"},
      {{"top", "--format", "{title}", "--all"}, "Kept\nGone\n"},
      {{"artists"}, "     1  Ann\n"},
      {{"artists", "--marked"}, "     1  Bob\n"},
      // Ann's and Bob's "Demo" in one folder are one album of two performers.
      {{"albums", "--all"}, "     2  Demo (Various Artists)\n"},
      {{"genres", "--all"}, "     2  (unknown)\n"},
  };
  for (const auto& each : cases) {
    Outcome run = Mervale(each.args);
    EXPECT_EQ(run.code, 0) << each.args[0] << " " << run.err;
    EXPECT_EQ(run.out, each.out) << each.args[0] << " " << each.args.back();
  }
  Outcome stats = Mervale({"stats"});
  EXPECT_EQ(stats.out.substr(0, stats.out.find("total length")),
            "songs:        1 (0 marked as deleted)\n"
            "not counted:  1 marked as deleted (--marked or --all shows them)\n");
  stats = Mervale({"stats", "--all"});
  EXPECT_EQ(stats.out.substr(0, stats.out.find("total length")),
            "songs:        2 (1 marked as deleted)\n");
  EXPECT_NE(Mervale({"show", "1"}).out.find("id:           1 (marked as deleted)\n"),
            std::string::npos);
  EXPECT_EQ(Mervale({"ls", "--marked", "--all"}).code, 2);
}

TEST_F(CliTest, HintsAfterRemovalRepeatTheOptionsGiven) {
  Song("a.mp3", "Ann", "One");
  Song("b.mp3", "Bob", "Two");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const std::string library = library_.string();
  Outcome mark = Mervale({"rm", "0", "--trash"});
  EXPECT_EQ(mark.out, "Marked song 0 as deleted (One). Run 'mervale --library " + library +
                          " rm 0 --trash' again to remove it, or 'mervale --library " + library +
                          " restore 0' to keep it.\n");
  // MERVALE_LIBRARY is in the environment of the next command as well: no option to repeat.
  std::string out, err;
  platform::SetEnvironment("MERVALE_LIBRARY", library);
  platform::RunProgram({MERVALE_CLI, "rm", "1"}, &out, &err);
  platform::SetEnvironment("MERVALE_LIBRARY", "");
  EXPECT_EQ(out,
            "Marked song 1 as deleted (Two). Run 'mervale rm 1' again to remove it, or "
            "'mervale restore 1' to keep it.\n");

  Outcome restore = Mervale({"restore", "1"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  Outcome again = Mervale({"restore", "1"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "mervale: song 1 is not marked as deleted\n");
  EXPECT_EQ(Mervale({"restore", "7"}).code, 1);
}

// A song whose path is too long for the library (a CJK album folder of 70 characters) is
// imported through a drive that stands for the music folder, remembered with the library's
// settings: a later run finds it by the same path and shows its file. Where no drive can be made,
// the song is passed over and the summary says why.
TEST_F(CliTest, LongPathsAreReachedThroughAStandInDrive) {
  std::string album;
  for (int i = 0; i < 70; i++) album += "\xe6\xad\x8c";  // 歌, 3 bytes in UTF-8
  const fs::path deep = Song("\xe8\x89\xba\xe6\x9c\xaf/" + album + "/01 Deep.mp3", "A", "Deep");
  Song("Short/a.mp3", "B", "Near");
  ASSERT_GT(("Z:" + deep.string()).size(), 259u);
  Outcome import = Mervale({"import", music_.string()});
  EXPECT_EQ(import.code, 0) << import.err;
  EXPECT_NE(import.out.find("2 songs added, 0 already known, 0 refused, 0 passed over"),
            std::string::npos)
      << import.out << import.err;
  Outcome again = Mervale({"import", music_.string()});
  EXPECT_NE(again.out.find("0 songs added, 2 already known"), std::string::npos) << again.out;
  EXPECT_EQ(Mervale({"ls", "title:deep", "--format", "{path}"}).out, deep.string() + "\n");
  Outcome update = Mervale({"update"});
  EXPECT_EQ(update.code, 0) << update.err;
  EXPECT_NE(update.out.find("0 gone"), std::string::npos) << update.out;
  EXPECT_EQ(Mervale({"count"}).out, "2\n");

  // Every letter a stand-in drive could take mapped already, for a library of its own.
  std::string drives = std::getenv("WEXBRIDGE_DRIVES");
  for (char letter = 'E'; letter <= 'Y'; ++letter) {
    drives += std::string(";") + letter + "=" + (base_ / "elsewhere").string();
  }
  const Outcome refused = MervaleWith(
      {{"WEXBRIDGE_DRIVES", drives}},
      {"--library", (base_ / "other").string(), "import", "--verbose", music_.string()});
  EXPECT_EQ(refused.code, 0) << refused.err;
  EXPECT_NE(refused.out.find("1 song added, 0 already known, 0 refused, 1 passed over"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.err.find("passed over " + deep.parent_path().string() +
                             " (folder path too long to store)"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("paths too long to store were passed over: no drive letter is free "
                             "to stand for " +
                             music_.string()),
            std::string::npos)
      << refused.err;
}

TEST_F(CliTest, TopListsOnlyPlayedSongs) {
  Song("a.mp3", "A", "Never");
  Song("b.mp3", "B", "Once");
  Song("c.mp3", "C", "Twice");
  Song("d.mp3", "D", "Also once");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  for (const char* id : {"1", "2", "2", "3"}) ASSERT_EQ(Mervale({"played", id}).code, 0);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"top", "--format", "{title}"}, "Twice\nOnce\nAlso once\n"},
      {{"top", "2", "--format", "{title}"}, "Twice\nOnce\n"},
      {{"top", "0", "--format", "{title}"}, ""},
      {{"top", "--format", "{title}", "--sort", "title"}, "Also once\nOnce\nTwice\n"},
      {{"top", "2", "--format", "{title}", "--sort", "-id"}, "Twice\nOnce\n"},
  };
  for (const auto& each : cases) {
    Outcome run = Mervale(each.args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, each.out) << each.args[1];
  }
}

TEST_F(CliTest, AlbumsAndGenresAsTheTagsSayThem) {
  auto tags = [](const char* title, const char* artist, const char* album, const char* genre) {
    mervale_test::Id3v2Fields fields;
    fields.title = title;
    fields.artist = artist;
    fields.album = album;
    fields.genre = genre;
    return fields;
  };
  // A compilation of three performers in one folder, a two-disc album in disc folders.
  Tagged("hits/1.mp3", tags("One", "Ann", "Hits", "Post-Rock"));
  Tagged("hits/2.mp3", tags("Two", "Bob", "Hits", "Post-Rock"));
  Tagged("hits/3.mp3", tags("Three", "Cy", "Hits", "J-Pop"));
  mervale_test::Id3v2Fields disc2 = tags("Back", "Band", "Double", "Rock");
  disc2.track = "1";
  mervale_test::Id3v2Fields disc1 = tags("Front", "Band", "Double", "Rock");
  disc1.track = "1";
  Tagged("double/CD2/1.mp3", disc2);
  Tagged("double/CD1/2.mp3", disc1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  EXPECT_EQ(Mervale({"albums"}).out, "     2  Double (Band)\n     3  Hits (Various Artists)\n");
  EXPECT_EQ(Mervale({"genres"}).out, "     1  J-Pop\n     2  Post-Rock\n     2  Rock\n");
  EXPECT_EQ(
      Mervale({"ls", "album:hits", "--format", "{albumartist}: {artist} - {title}"}).out,
      "Various Artists: Ann - One\nVarious Artists: Bob - Two\nVarious Artists: Cy - Three\n");
  EXPECT_EQ(Mervale({"ls", "album:double", "--format", "{disc} {title} {genre}"}).out,
            "0 Front Rock\n0 Back Rock\n");  // no disc in the tags: CD1's file first
}

TEST_F(CliTest, GenresAndAlbumArtistsAreFoundAsShown) {
  auto tags = [](const char* title, const char* artist, const char* album, std::string genre) {
    mervale_test::Id3v2Fields fields;
    fields.title = title;
    fields.artist = artist;
    fields.album = album;
    fields.genre = std::move(genre);
    return fields;
  };
  // One folder of three performers: a compilation, its album artist "Various Artists".
  Tagged("hits/1.mp3", tags("Numbered", "Ann", "Hits", "Rock"));
  Tagged("hits/2.mp3", tags("Custom", "Bob", "Hits", "Post-Rock"));
  Tagged("hits/3.mp3", tags("Several", "Cy", "Hits", std::string("Rock\0Post-Rock", 14)));
  Tagged("solo/1.mp3", tags("Accented", "Dee", "Solo", "Música Popular"));
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const struct {
    std::vector<std::string> query;
    const char* titles;
  } cases[] = {
      {{"genre:rock"}, "Numbered\nCustom\nSeveral\n"},  // words: "Post-Rock" holds "rock"
      {{"genre=rock"}, "Numbered\nSeveral\n"},          // one of several genres
      {{"genre=post-rock"}, "Custom\nSeveral\n"},
      {{"genre:POST-ROCK"}, "Custom\nSeveral\n"},
      {{"genre!=post-rock"}, "Numbered\nAccented\n"},
      {{"genre:musica"}, "Accented\n"},      // accents and case folded
      {{"post-rock"}, "Custom\nSeveral\n"},  // free text
      {{"popular"}, "Accented\n"},
      {{"albumartist:various"}, "Numbered\nCustom\nSeveral\n"},
      {{"albumartist=ann"}, ""},  // Ann performs; the album's artist is "Various Artists"
      {{"albumartist=dee"}, "Accented\n"},
      {{"albumartist!=various artists"}, "Accented\n"},
  };
  for (const auto& each : cases) {
    std::vector<std::string> args = {"ls"};
    args.insert(args.end(), each.query.begin(), each.query.end());
    args.insert(args.end(), {"--format", "{title}"});
    const Outcome run = Mervale(args);
    EXPECT_EQ(run.out, each.titles) << each.query[0] << "\n" << run.err;
  }
}

TEST_F(CliTest, ListingsSortAndAlbumsKeepTrackOrder) {
  auto tags = [](const char* title, const char* album, const char* track, const char* year) {
    mervale_test::Id3v2Fields fields;
    fields.title = title;
    fields.artist = "Band";
    fields.album = album;
    fields.track = track;
    fields.year = year;
    return fields;
  };
  Tagged("x/3.mp3", tags("Third", "Later", "3", "1999"));
  Tagged("x/1.mp3", tags("First", "Later", "1", "1999"));
  Tagged("x/2.mp3", tags("Second", "Later", "2", "1999"));
  Tagged("y/1.mp3", tags("Early one", "Early", "1", "1985"));
  Tagged("z/1.mp3", tags("Loose", "", "", ""));
  ASSERT_EQ(Mervale({"import", "--no-recurse", (music_ / "x").string(), (music_ / "y").string(),
                     (music_ / "z").string()})
                .code,
            0);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"ls", "--sort", "-id"}, "Loose\nEarly one\nThird\nSecond\nFirst\n"},
      {{"ls", "album:later"}, "First\nSecond\nThird\n"},
      {{"ls", "artist:band"}, "Loose\nEarly one\nFirst\nSecond\nThird\n"},  // by album
      {{"ls", "--sort", "-year,title"}, "First\nSecond\nThird\nEarly one\nLoose\n"},
      {{"ls", "album:later", "--sort", "-track"}, "Third\nSecond\nFirst\n"},
      {{"ls", "year<1990"}, "Early one\n"},  // no year: left out
      {{"ls", "year<1990", "year=0"}, "Loose\n"},
      {{"ls", "track=2"}, "Second\n"},
      {{"ls", "year:1980..1990"}, "Early one\n"},
      {{"ls", "year:1990.."}, "First\nSecond\nThird\n"},
      {{"ls", "year:..1990"}, "Early one\n"},
  };
  for (const auto& each : cases) {
    std::vector<std::string> args = each.args;
    args.insert(args.end(), {"--format", "{title}"});
    Outcome run = Mervale(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, each.out) << each.args.back();
  }
  EXPECT_EQ(Mervale({"ls", "--sort", "yaer"}).err,
            "mervale: cannot sort by 'yaer'; did you mean 'year'?\n");
}

TEST_F(CliTest, HelpTeachesAndMistakesGetSuggestions) {
  const struct {
    std::vector<std::string> args;
    int code;
    std::string part;  // of the standard output, or of the error when the code is not 0
  } cases[] = {
      {{"help"}, 0, "  ls         list songs matching a query\n"},
      {{"help", "ls"}, 0, "usage: mervale ls [QUERY ...] [OPTIONS]\n"},
      {{"help", "ls"}, 0, "  --sort FIELD[,FIELD...]"},
      {{"ls", "--help"}, 0, "usage: mervale ls [QUERY ...] [OPTIONS]\n"},
      {{"help", "sl"}, 2, "unknown command 'sl'; did you mean 'ls'?"},
      {{"fields"}, 0, "  tracks     the album's number of tracks"},
      {{"fields"}, 0, "trackname"},
      {{"--version"}, 0, "mervale 0."},
      {{"cuont"}, 2, "mervale: unknown command 'cuont'; did you mean 'count'?\n"},
      {{"ls", "artst:x"}, 2, "did you mean 'artist'?"},
      {{"ls", "--fromat", "{x}"}, 2, "unknown option '--fromat'; did you mean '--format'?"},
      // Suggestions come from the command's own options, never the option refused.
      {{"fields", "--json"},
       2,
       "unknown option '--json'; 'mervale help fields' lists its options\n"},
      {{"played", "1", "--json"}, 2, "unknown option '--json'; 'mervale help played' lists"},
      {{"count", "--format", "x"}, 2, "unknown option '--format'; 'mervale help count' lists"},
      {{"update", "--trash"}, 2, "unknown option '--trash'; 'mervale help update' lists"},
      {{"ls", "--prune"}, 2, "unknown option '--prune'; 'mervale help ls' lists"},
      {{"rm", "--trsh", "1"}, 2, "unknown option '--trsh'; did you mean '--trash'?"},
      {{"-h"}, 0, "usage: mervale"},
      {{"ls", "-h"}, 0, "usage: mervale ls [QUERY ...] [OPTIONS]\n"},
      {{"--libary", "x", "ls"}, 2, "unknown option '--libary'; did you mean '--library'?"},
      {{"--verison"}, 2, "unknown option '--verison'; did you mean '--version'?"},
      {{"ls", "--format"}, 2, "mervale: --format needs a value\n"},
      {{"ls", "--format", "{titel}"}, 2, "unknown field {titel} in the template; did you mean"},
      {{"ls", "--json", "--format", "{title}"}, 2, "--json and --format exclude each other"},
      {{"help", "--man"}, 0, ".TH MERVALE 1"},
      {{"completion", "fish"}, 2, "expected bash or zsh"},
  };
  for (const auto& each : cases) {
    Outcome run = Mervale(each.args);
    EXPECT_EQ(run.code, each.code) << each.args[0] << run.err;
    const std::string& text = each.code == 0 ? run.out : run.err;
    EXPECT_NE(text.find(each.part), std::string::npos) << each.args[0] << ": " << text;
  }
  EXPECT_FALSE(fs::exists(library_));  // help never opens a library
}

// The completions offer the commands, their options, and from the field table the --sort keys,
// a template's fields after its '{' and the fields of query terms with their colon, also inside
// a quoted argument that holds several.
TEST_F(CliTest, TheBashCompletionLoadsAndCompletes) {
  const fs::path script = base_ / "mervale.bash";
  mervale_test::WriteBytesTo(script, Mervale({"completion", "bash"}).out);
  struct Case {
    std::vector<std::string> words;  // as readline splits the line (':', '=' and quotes kept)
    std::string word;                // the word being completed as readline gives it ($2)
    std::string offered;             // the candidates, one a line, after what compopt was told
  };
  const Case cases[] = {
      {{"mervale", "co"}, "co", "count\ncompletion\n"},
      {{"mervale", "--library", "/x", "ls", "--so"}, "--so", "--sort\n"},
      {{"mervale", "rm", "--"}, "--", "--help\n--trash\n--query\n--marked\n--yes\n"},
      {{"mervale", "help", "re"}, "re", "restore\n"},
      {{"mervale", "ls", "--sort", "ar"}, "ar", "artist\n"},
      {{"mervale", "top", "--sort", "-year,tit"}, "-year,tit", "-year,title\n"},
      {{"mervale", "ls", "art"}, "art", "compopt -o nospace\nartist:\n"},
      {{"mervale", "count", "ye"}, "ye", "compopt -o nospace\nyear:\n"},
      {{"mervale", "ls", "--format", "'{ti"}, "{ti", "compopt -o nospace\n{title}\n"},
      {{"mervale", "top", "--format", "'{title} - {pl"},
       "{title} - {pl",
       "compopt -o nospace\n{title} - {plays}\n{title} - {played}\n"},
      {{"mervale", "ls", "--format", "=", "{alb"},
       "{alb",
       "compopt -o nospace\n{album}\n{albumartist}\n"},
      {{"mervale", "rm", "--query", "'artist:x gen"},
       "artist:x gen",
       "compopt -o nospace\nartist:x genre:\n"},
      {{"mervale", "ls", "--format", "ti"}, "ti", "\n"},    // no '{' yet: nothing to offer
      {{"mervale", "top", "ar"}, "ar", "\n"},               // top takes no query terms
      {{"mervale", "import", "--skip", "ar"}, "ar", "\n"},  // a folder: the shell's files
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += " " + word;
    std::vector<std::string> args = {
        "/bin/bash", "-c",
        "source \"$0\" && word=$1 && shift && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
        "compopt() { printf 'compopt %s\\n' \"$*\"; } && "
        "_mervale mervale \"$word\" \"${COMP_WORDS[COMP_CWORD-1]}\" && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        script.string(), c.word};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string out, err;
    EXPECT_EQ(platform::RunProgram(args, &out, &err), 0) << line << ": " << err;
    EXPECT_EQ(out, c.offered) << line;
  }
  std::string out, err;
  EXPECT_EQ(
      platform::RunProgram(
          {"/bin/bash", "-c", "source \"$0\" && complete -p mervale", script.string()}, &out, &err),
      0);
  EXPECT_EQ(out, "complete -o default -F _mervale mervale\n");
}

// The zsh function, loaded by compinit in an interactive zsh on a pseudo-terminal (zsh's zpty),
// offers what the bash one does: a line is typed, then Tab, and every match handed to compadd is
// printed. Where zsh is not installed (scripts/test.sh installs it), there is nothing to run.
TEST_F(CliTest, TheZshCompletionCompletesFieldsInAnInteractiveShell) {
  if (!fs::exists("/usr/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
  const fs::path functions = base_ / "zsh-functions";
  fs::create_directories(functions);
  mervale_test::WriteBytesTo(functions / "_mervale", Mervale({"completion", "zsh"}).out);
  std::string out, err;
  ASSERT_EQ(
      platform::RunProgram({"/usr/bin/zsh", "-n", (functions / "_mervale").string()}, &out, &err),
      0)
      << err;
  // $1: the folder of _mervale; $2: the line typed before Tab. Each command typed is followed by
  // a mark it prints, and its output read until the mark comes back (never on a clock alone).
  const fs::path driver = base_ / "complete.zsh";
  mervale_test::WriteBytesTo(driver, R"zsh(zmodload zsh/zpty || exit 2
zpty -b z zsh -f -i || exit 2
integer n=0
run() {
  local all chunk mark="READY$((++n))"
  zpty -n -w z "$1"$'\n'"print -r ${mark:0:2}''${mark:2}"$'\n'
  integer tries=0
  while (( tries++ < 1200 )); do
    if zpty -r -t z chunk; then all+=$chunk; else sleep 0.05; fi
    [[ ${all//${mark:0:2}\'\'${mark:2}/} == *$mark* ]] && break
  done
  print -r -- "$all"
}
run "unset zle_bracketed_paste; PS1=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D" >/dev/null
run 'compadd() { local m="<"; local -a hits; builtin compadd -O hits "$@"; print -r -- "$m$m${(j:|:)hits}>>"; builtin compadd "$@"; }' >/dev/null
run "$2"$'\t'$'\x15' | tr -d '\r' | grep -o '<<[^>]*>>'
zpty -d z
)zsh");
  const struct {
    const char* line;
    const char* offered;  // each compadd's matches, '|' between them
  } cases[] = {
      {"mervale co", "<<count|completion>>\n"},
      {"mervale ls art", "<<artist>>\n"},
      {"mervale count tit", "<<title>>\n"},
      {"mervale ls --sort -year,tit", "<<title>>\n"},
      {"mervale ls --format '{ti", "<<title>>\n"},
      {"mervale top --format '{title} - {ar", "<<artist>>\n"},
      {"mervale rm --query 'artist:x gen", "<<genre>>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::RunProgram({"/usr/bin/zsh", driver.string(), functions.string(), c.line},
                                   &out, &err),
              0)
        << c.line << ": " << err;
    EXPECT_EQ(out, c.offered) << c.line;
  }
}

// scripts/setup.sh in an empty home of the test's own (nothing else of the environment kept),
// installing from this build instead of building one: the program goes into ~/.local, the
// missing music folder is said and the demo songs imported and listed; a second setup imports
// the folder named; --remove takes away every installed file and nothing else, the library kept.
TEST_F(CliTest, SetupInstallsImportsAndRemovesInAnEmptyHome) {
  const fs::path home = base_ / "home";
  fs::create_directories(home);
  Song("Ada/one.mp3", "Ada", "One");
  const fs::path script = fs::path(__FILE__).parent_path() / ".." / ".." / "scripts" / "setup.sh";
  const fs::path build = fs::path(MERVALE_CLI).parent_path();
  // This build was made for another prefix, where libmervale needs no run path: the loader is
  // told where the setup puts it.
  const std::string cache = mervale_test::ReadAll(build / "CMakeCache.txt");
  const std::string key = "CMAKE_INSTALL_LIBDIR:PATH=";
  const size_t libdir = cache.find(key);
  ASSERT_NE(libdir, std::string::npos);
  const std::string lib =
      cache.substr(libdir + key.size(), cache.find('\n', libdir) - libdir - key.size());
  auto setup = [&](const std::vector<std::string>& args) {
    std::vector<std::string> line = {"/usr/bin/env",
                                     "-i",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + home.string(),
                                     "LD_LIBRARY_PATH=" + (home / ".local" / lib).string(),
                                     "MERVALE_SETUP_BUILD=" + build.string(),
                                     "/bin/bash",
                                     script.string()};
    line.insert(line.end(), args.begin(), args.end());
    Outcome run{};
    run.code = platform::RunProgram(line, &run.out, &run.err);
    return run;
  };
  const fs::path program = home / ".local/bin/mervale", data = home / ".local/share/mervale";
  const Outcome first = setup({});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_TRUE(fs::exists(program));
  EXPECT_NE(first.err.find("cannot import your music folder " + (home / "Music").string() +
                           ": no such folder"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.out.find("No music found; importing generated demo songs from " +
                           (data / "demo-music").string()),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("12 songs added"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Quiet Harbour"), std::string::npos) << first.out;  // the listing
  EXPECT_NE(first.out.find((home / ".local/bin").string() + " is not on your PATH"),
            std::string::npos)
      << first.out;

  const Outcome second = setup({music_.string()});
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("1 song added, 0 already known"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("No music found"), std::string::npos) << second.out;

  // An entry outside the prefix in the list of what was installed is left alone.
  const fs::path list = home / ".local/state/mervale/installed-files", bystander = base_ / "keep";
  std::ofstream(bystander) << "kept";
  std::ofstream(list, std::ios::app) << bystander.string() << "\n";
  const Outcome removed = setup({"--remove"});
  ASSERT_EQ(removed.code, 0) << removed.out << removed.err;
  EXPECT_NE(removed.out.find("Removed "), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(home / ".local/lib/mervale"));
  EXPECT_TRUE(fs::exists(bystander));
  EXPECT_TRUE(fs::exists(data));  // the library stays
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(home / ".local")) {
    if (entry.is_regular_file() && !mervale_test::ReadAll(entry.path()).empty() &&
        entry.path().string().find("/share/mervale") == std::string::npos &&
        entry.path().string().find("/state/mervale") == std::string::npos &&
        entry.path().string().find("/config/") == std::string::npos) {
      left.push_back(entry.path());
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(CliTest, TheReadmeExamplesRunAsWritten) {
  Song("Beatles/Help.mp3", "The Beatles", "Help!");
  const std::string readme =
      mervale_test::ReadAll(fs::path(__FILE__).parent_path() / ".." / ".." / "README.md");
  const size_t start = readme.find("## Using the library");
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("\n## ", start + 1);
  // Each example line as bash reads it, in a folder of its own (where a word the shell took for
  // a redirection would leave a file), with the test's library, its music and a song it has.
  const fs::path folder = base_ / "shell";
  fs::create_directories(folder);
  int examples = 0;
  std::istringstream section(readme.substr(start, end - start));
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("    mervale ", 0) != 0 && line.rfind("    source ", 0) != 0) continue;
    std::string example = line.substr(4);
    for (const auto& [word, replacement] : std::vector<std::pair<std::string, std::string>>{
             {"~/Music", music_.string()}, {"DIR", music_.string()}, {" 42", " 0"}}) {
      for (size_t at; (at = example.find(word)) != std::string::npos;) {
        example.replace(at, word.size(), replacement);
      }
    }
    const std::string program =
        "cd \"$1\" && program=$0 library=$2 && exec >/dev/null && "
        "mervale() { \"$program\" --library \"$library\" \"$@\"; } && " +
        example;
    std::string out, err;
    const int code = platform::RunProgram(
        {"/bin/bash", "-c", program, MERVALE_CLI, folder.string(), library_.string()}, &out, &err);
    EXPECT_EQ(code, 0) << example << "\n" << err;
    examples++;
  }
  EXPECT_GE(examples, 10);
  EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
}

// The lines of `text`, each parsed as JSON; a line that is not JSON fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(nlohmann::json::parse(line, nullptr, false));
    EXPECT_FALSE(objects.back().is_discarded()) << line;
  }
  return objects;
}

TEST_F(CliTest, EveryCommandThatPrintsDataWritesJson) {
  Song("a.mp3", "Ann", "Kept");
  Song("b.mp3", "Bob", "Gone");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"played", "0"}).code, 0);
  ASSERT_EQ(Mervale({"rm", "1"}).code, 0);
  const struct {
    std::vector<std::string> args;
    size_t lines;
    std::string first;  // the first object, when it is fixed
  } cases[] = {
      {{"ls", "--all"}, 2, ""},
      {{"top"}, 1, ""},
      {{"show", "0"}, 1, ""},
      {{"count"}, 1, R"({"count":1})"},
      {{"count", "--all"}, 1, R"({"count":2})"},
      {{"artists", "--all"}, 2, R"({"artist":"Ann","songs":1})"},
      {{"albums"}, 1, R"({"album":"Demo","artist":"Various Artists","songs":1})"},
      {{"genres"}, 1, R"({"genre":"","songs":1})"},
      {{"stats"}, 1, ""},
      {{"path"}, 1, ""},
      {{"dump"}, 1, ""},
  };
  for (const auto& each : cases) {
    std::vector<std::string> args = each.args;
    args.push_back("--json");
    Outcome run = Mervale(args);
    EXPECT_EQ(run.code, 0) << each.args[0] << run.err;
    const std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), each.lines) << each.args[0] << run.out;
    if (!each.first.empty()) {
      EXPECT_EQ(objects[0], nlohmann::json::parse(each.first)) << each.args[0];
    }
  }
  const nlohmann::json song = JsonLines(Mervale({"show", "0", "--json"}).out)[0];
  for (const char* field : {"id", "artist", "album", "title", "track", "tracks", "trackname",
                            "year", "genre", "length_ms", "plays", "format", "deleted", "path",
                            "comment", "size", "bpm", "imported", "played"}) {
    EXPECT_TRUE(song.contains(field)) << field;
  }
  EXPECT_EQ(song["plays"], 1);
  EXPECT_GT(song["played"].get<int64_t>(), 0);
  EXPECT_GT(song["size"].get<int64_t>(), 0);
  EXPECT_EQ(song["path"], (music_ / "a.mp3").string());
  EXPECT_FALSE(song.contains("path_bytes"));
  const nlohmann::json stats = JsonLines(Mervale({"stats", "--json"}).out)[0];
  EXPECT_EQ(stats["songs"], 1);
  EXPECT_EQ(stats["hidden"], 1);
  EXPECT_EQ(stats["formats"]["mp3"], 1);
  EXPECT_EQ(JsonLines(Mervale({"path", "--json"}).out)[0]["path"],
            (library_ / "Wexbridge.wdb").string());
  const nlohmann::json dump = JsonLines(Mervale({"dump", "--json"}).out)[0];
  ASSERT_EQ(dump["tables"].size(), 9u);
  EXPECT_EQ(dump["tables"][0]["name"], "Songs");
  EXPECT_EQ(dump["tables"][0]["records"], 2);
  EXPECT_EQ(dump["tables"][0]["record_size"], 4488);
  EXPECT_EQ(dump["tables"][0]["fields"][0]["name"], "SongID");
  EXPECT_EQ(dump["tables"][0]["fields"][0]["indexed"], true);
}

// The bytes that two hex digits a byte give.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

TEST_F(CliTest, APathThatIsNotUtf8KeepsItsBytesInJson) {
  const fs::path file = Song("caf\xE9 \xFF.mp3", "Someone", "Latin-1");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const std::vector<nlohmann::json> songs = JsonLines(Mervale({"ls", "--json"}).out);
  ASSERT_EQ(songs.size(), 1u);
  ASSERT_TRUE(songs[0].contains("path_bytes")) << songs[0];
  const std::string path = FromHex(songs[0]["path_bytes"].get<std::string>());
  EXPECT_EQ(path, file.string());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(songs[0]["path"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace

namespace mervale_test {
namespace {

// The program searches without regard to accents: "bjork" finds "Björk", "sigur ros" finds
// "Sigur Rós".
TEST_F(CliTest, SearchesIgnoreAccents) {
  Song("a.mp3", "Bj\xC3\xB6rk", "J\xC3\xB3ga");
  Song("b.mp3", "Sigur R\xC3\xB3s", "Takk");
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const Outcome byTerm = Mervale({"ls", "artist:bjork"});
  EXPECT_EQ(byTerm.code, 0) << byTerm.err;
  EXPECT_NE(byTerm.out.find("J\xC3\xB3ga"), std::string::npos) << byTerm.out;
  EXPECT_EQ(Mervale({"count", "sigur", "ros"}).out, "1\n");
  EXPECT_EQ(Mervale({"count", "artist:BJ\xC3\x96RK"}).out, "1\n");
}

}  // namespace
// The song ids of the places a `playlist show NAME --json` printed, -1 for a place without a song.
std::vector<int> PlaceIds(const Outcome& shown) {
  EXPECT_EQ(shown.code, 0) << shown.err;
  std::vector<int> ids;
  for (const nlohmann::json& place : JsonLines(shown.out)) {
    ids.push_back(place["song"].is_null() ? -1 : place["song"]["id"].get<int>());
  }
  return ids;
}

TEST_F(CliTest, PlaylistMadeFilledReorderedShownAndExported) {
  Song("a/one.mp3", "Ada", "One", 1);
  Song("a/two.mp3", "Ada", "Two", 1);
  Song("b/three.mp3", "Bo", "Three", 1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);

  ASSERT_EQ(Mervale({"playlist", "new", "Mix"}).code, 0);
  const Outcome added = Mervale({"playlist", "add", "Mix", "2", "0", "1"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "Added 3 songs to 'Mix' (3 now).\n");
  EXPECT_EQ(PlaceIds(Mervale({"playlist", "show", "Mix", "--json"})), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(Mervale({"playlist", "move", "Mix", "3", "1"}).out,
            "Moved place 3 of 'Mix' to place 1.\n");
  EXPECT_EQ(PlaceIds(Mervale({"playlist", "show", "Mix", "--json"})), (std::vector<int>{1, 2, 0}));
  ASSERT_EQ(Mervale({"playlist", "rm", "mix", "2"}).code, 0);
  EXPECT_EQ(PlaceIds(Mervale({"playlist", "show", "Mix", "--json"})), (std::vector<int>{1, 0}));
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
  EXPECT_EQ(mervale_test::ReadAll(exported),
            "#EXTM3U\n#PLAYLIST:Mix\n#EXTINF:1,Ada - Two\n../music/a/two.mp3\n"
            "#EXTINF:1,Ada - One\n../music/a/one.mp3\n#EXTINF:1,Bo - Three\n"
            "../music/b/three.mp3\n");
  ASSERT_EQ(Mervale({"playlist", "export", "Mix", exported.string(), "--absolute"}).code, 0);
  EXPECT_NE(mervale_test::ReadAll(exported).find("\n" + (music_ / "a/two.mp3").string() + "\n"),
            std::string::npos);

  EXPECT_EQ(Mervale({"playlist", "rename", "Mix", "Road"}).out,
            "Renamed the playlist 'Mix' to 'Road'.\n");
  const Outcome listed = Mervale({"playlist", "ls", "--json"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const nlohmann::json list = nlohmann::json::parse(listed.out);
  EXPECT_EQ(list["name"], "Road");
  EXPECT_EQ(list["songs"], 3);
  EXPECT_TRUE(list["search"].is_null());
  ASSERT_EQ(Mervale({"playlist", "delete", "Road"}).code, 0);
  EXPECT_EQ(Mervale({"playlist", "ls", "--json"}).out, "");
  // The export imported again is the playlist it was, under the name it gives.
  EXPECT_EQ(Mervale({"playlist", "import", exported.string()}).out,
            "Imported 'Mix': 3 of 3 places found in the library.\n");
}

TEST_F(CliTest, PlaylistAnotherPlayersFileIsImportedAndWhatIsMissingNamed) {
  Song("a/One.mp3", "Ada", "One", 1);
  Song("a/two.mp3", "Ada", "Two", 1);
  Song("b/Caf\xC3\xA9.mp3", "Ada", "Three", 1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  // An .m3u of another player: its paths may be in Latin-1.
  const fs::path foreign = base_ / "elsewhere" / "Party.m3u";
  fs::create_directories(foreign.parent_path());
  std::ofstream(foreign, std::ios::binary)
      << "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,Ada - Two\r\n"
      << (music_ / "a/two.mp3").string()
      << "\r\n#EXTINF:1,x\r\n../music/A/one.MP3\r\n../music/b/Caf\xE9.mp3\r\n"
      << "../music/missing.mp3\r\n";
  const Outcome imported = Mervale({"playlist", "import", foreign.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported 'Party': 3 of 4 places found in the library.\n");
  EXPECT_EQ(imported.err,
            "mervale: not in the library: " + (music_ / "missing.mp3").string() + "\n");
  EXPECT_EQ(PlaceIds(Mervale({"playlist", "show", "Party", "--json"})),
            (std::vector<int>{1, 0, 2, -1}));
  // A name in use is refused; --name gives another.
  EXPECT_EQ(Mervale({"playlist", "import", foreign.string()}).code, 1);
  EXPECT_EQ(Mervale({"playlist", "import", foreign.string(), "--name", "Party 2"}).code, 0);
}

// A playlist follows a file moved on disk: the update recognises the move and keeps the song's
// identifier, which the playlist file names, so the place shows the new path, and the file holds
// it once the playlist is written again.
TEST_F(CliTest, PlaylistFollowsAFileTheUpdateFoundMoved) {
  Song("a/one.mp3", "Ada", "One", 1);
  Song("a/two.mp3", "Ada", "Two", 1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"playlist", "new", "Mix"}).code, 0);
  ASSERT_EQ(Mervale({"playlist", "add", "Mix", "1", "0"}).code, 0);

  fs::create_directories(music_ / "b");
  fs::rename(music_ / "a/one.mp3", music_ / "b/uno.mp3");
  const Outcome update = Mervale({"update"});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_NE(update.out.find("0 changed, 1 moved, 0 gone, 0 added, 1 unchanged"), std::string::npos)
      << update.out;

  const Outcome shown = Mervale({"playlist", "show", "Mix", "--json"});
  EXPECT_EQ(PlaceIds(shown), (std::vector<int>{1, 0}));
  const std::vector<nlohmann::json> places = JsonLines(shown.out);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1]["location"], (music_ / "b/uno.mp3").string());
  ASSERT_EQ(Mervale({"playlist", "move", "Mix", "1", "2"}).code, 0);
  const fs::path file = library_ / "playlists" / "0.m3u8";
  const std::string text = mervale_test::ReadAll(file);
  EXPECT_NE(text.find("#MERVALE-SONG:0\n#EXTINF:1,Ada - One\n../../music/b/uno.mp3\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("a/one.mp3"), std::string::npos) << text;
}

TEST_F(CliTest, PlaylistASavedSearchShowsTheSongsOfTheLatestImport) {
  Song("first/a.mp3", "Ada", "Alpha", 1);
  Song("first/b.mp3", "Bo", "Beta", 1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  const Outcome made = Mervale(
      {"playlist", "new", "Ada", "--query", "artist:ada", "--sort", "-title", "--limit", "2"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(Mervale({"playlist", "show", "Ada", "--format", "{title}"}).out, "Alpha\n");
  ASSERT_EQ(
      Mervale({"playlist", "new", "Recent", "--query", "imported>=-1d", "--sort", "-imported"})
          .code,
      0);
  Song("second/c.mp3", "Ada", "Gamma", 1);
  Song("second/d.mp3", "Ada", "Delta", 1);
  ASSERT_EQ(Mervale({"import", (music_ / "second").string()}).code, 0);
  EXPECT_EQ(Mervale({"playlist", "show", "Ada", "--format", "{title}"}).out, "Gamma\nDelta\n");
  EXPECT_EQ(Mervale({"playlist", "show", "Recent", "--format", "{title}"}).out.size(),
            std::string("Alpha\nBeta\nGamma\nDelta\n").size());
  // Exported, it is a plain list of its songs at that moment.
  const fs::path exported = base_ / "ada.m3u8";
  ASSERT_EQ(Mervale({"playlist", "export", "Ada", exported.string()}).code, 0);
  EXPECT_EQ(mervale_test::ReadAll(exported),
            "#EXTM3U\n#PLAYLIST:Ada\n#EXTINF:1,Ada - Gamma\nmusic/second/c.mp3\n"
            "#EXTINF:1,Ada - Delta\nmusic/second/d.mp3\n");
  const Outcome refused = Mervale({"playlist", "add", "Ada", "0"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("saved search"), std::string::npos) << refused.err;
}

TEST_F(CliTest, PlaylistMistakesAreRefusedClearly) {
  Song("a.mp3", "Ada", "One", 1);
  ASSERT_EQ(Mervale({"import", music_.string()}).code, 0);
  ASSERT_EQ(Mervale({"playlist", "new", "Mine"}).code, 0);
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
      {{"playlist", "add", "Mine"}, 2, "name the songs to add"},
      {{"playlist", "add", "Mine", "0", "--query", "a"}, 2, "not both"},
      {{"playlist", "rm", "Mine", "1"}, 1, "no place 1 in the playlist (it has 0)"},
      {{"playlist", "new", "S", "--query", "nofield:x"}, 2, "nofield"},
      {{"playlist", "new", "S", "--sort", "title"}, 2, "--sort and --limit go with --query"},
      {{"playlist", "new", "S", "--query", "a", "--limit", "0"}, 2, "--limit"},
      {{"playlist", "import", "/nowhere/x.m3u"}, 1, "no file /nowhere/x.m3u"},
      {{"playlist", "import", (music_ / "a.mp3").string()}, 1, "a.mp3 is no playlist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome run = Mervale(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(PlaceIds(Mervale({"playlist", "show", "Mine", "--json"})), std::vector<int>{});
  EXPECT_EQ(JsonLines(Mervale({"playlist", "ls", "--json"}).out).size(), 1u);  // no "a" made
}

}  // namespace mervale_test
