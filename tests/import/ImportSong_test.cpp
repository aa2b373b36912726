// Tests of single-file import: each qualification check with its result and log line, the
// minimum lengths of the flags, the song filled from tags, name and status, the formats of a
// single import, the message, and a thread import without an active run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"

#include "tests/import/ImportTestSupport.h"

namespace {

using mervale_test::Bytes;
using mervale_test::Received;

// The two closing lines ImportSong may end with. A stored song gets the first when importActive is
// still true and the second when it is false, while the refusals tested below write neither, so
// they prove a refusal only by their absence.
constexpr const char* kClosingNormal = "Mervale::ImportSong - Returning normally";
constexpr const char* kClosingEarly = "Mervale::ImportSong - Returning early, import cancelled";

// Adds two ways to call ImportSong, told apart by its fourth argument: false for a thread import,
// true for a single one. Both go through Run, so the import works on another thread while the test
// thread receives its messages.
class ImportSongTest : public mervale_test::ImportTest {
 protected:
  // A thread import of `path` during an active run; answers ImportSong's result.
  int32_t ThreadImport(const std::string& path, int32_t format, int flags,
                       std::vector<Received>* messages = nullptr) {
    // Set before the worker starts, because a thread import that finds no active run stops while
    // loading and answers -2 as if the file could not be parsed.
    engine.importActive = true;
    TMVR_ImportEntry entry = Entry(path, format);
    int32_t result = 0;
    std::vector<Received> received =
        Run([&] { result = engine.ImportSong(window, flags, entry, false, nullptr); });
    // Run has joined the worker by now, so clearing the flag cannot cut the import short. It keeps
    // a later call in the same test from seeing a run that is over.
    engine.importActive = false;
    if (messages != nullptr) *messages = received;
    return result;
  }

  // Imports with no flags and leaves importActive alone, so it is normally false here. The message
  // of a single import is sent, not posted, and the worker waits until Run dispatches it.
  int32_t SingleImport(const std::string& path, int32_t format,
                       std::vector<Received>* messages = nullptr) {
    TMVR_ImportEntry entry = Entry(path, format);
    int32_t result = 0;
    std::vector<Received> received =
        Run([&] { result = engine.ImportSong(window, 0, entry, true, nullptr); });
    if (messages != nullptr) *messages = received;
    return result;
  }

  // The song found is dropped, as only the answer of the path lookup counts.
  bool Stored(const std::string& path) {
    TMVR_Song song;
    return engine.FindSongByPath(song, path.c_str(), 0);
  }
};

TEST_F(ImportSongTest, EachCheckRefusesWithItsResultAndLine) {
  Write("C:\\M\\known.mp3", mervale_test::MpegAudio(50));
  // Stored first so that the first case below meets a path already in the library. This is also
  // the one song counted at the end.
  ASSERT_GE(ThreadImport("C:\\M\\known.mp3", kFormatMpeg, kImportMpeg), 0);
  Write("C:\\M\\text.mp3", "not music at all\n");
  Write("C:\\M\\short.mp3", mervale_test::MpegAudio(100));  // 2.4 s

  struct Case {
    const char* path;
    int flags;
    // -1 stands for a file that is stored already or too short, -2 for one that cannot be opened
    // or parsed.
    int32_t result;
    const char* line;
  };
  // The rows follow the order of the checks: path lookup, opening, parsing, length. An empty path
  // is not refused by the lookup and fails at opening, just like a missing file.
  const Case cases[] = {
      {"C:\\M\\known.mp3", kImportMpeg, -1,
       "Mervale::ImportSong - Song doesn't qualify, already in database"},
      {"C:\\M\\missing.mp3", kImportMpeg, -2,
       "Mervale::ImportSong - Song doesn't qualify, can't open file"},
      {"", kImportMpeg, -2, "Mervale::ImportSong - Song doesn't qualify, can't open file"},
      {"C:\\M\\text.mp3", kImportMpeg, -2,
       "Mervale::ImportSong - Song doesn't qualify, can't parse"},
      {"C:\\M\\short.mp3", kImportMpeg | 0x10, -1,
       "Mervale::ImportSong - Song doesn't qualify, too short"},
  };
  for (const Case& c : cases) {
    // Starts a fresh capture for each case. Otherwise the normal closing line of known.mp3 would
    // still be there and fail the checks for missing closing lines.
    LogCaptureStart();
    // A marker older than the date of any file written here, so a refused file that raised the
    // date would show. It matters most for short.mp3, which gets as far as being measured.
    engine.newestFileDate = 5;
    std::vector<Received> messages;
    EXPECT_EQ(ThreadImport(c.path, kFormatMpeg, c.flags, &messages), c.result) << c.path;
    EXPECT_EQ(engine.newestFileDate, 5) << c.path;  // only a qualifying file raises it
    EXPECT_TRUE(Logged(c.line)) << c.path;
    EXPECT_TRUE(messages.empty()) << c.path;
    // These exits write no closing line.
    EXPECT_FALSE(Logged(kClosingNormal)) << c.path;
    EXPECT_FALSE(Logged(kClosingEarly)) << c.path;
  }
  // Still just known.mp3: neither the repeated import nor a refused file has added a record.
  EXPECT_EQ(engine.GetSongCount(), 1);
}

TEST_F(ImportSongTest, LinesOfAStoredSongComeInOrder) {
  Write("C:\\M\\a.mp3", mervale_test::Id3v2Tag({.title = "T"}) + mervale_test::MpegAudio(50));
  const int32_t id = ThreadImport("C:\\M\\a.mp3", kFormatMpeg, kImportMpeg);
  ASSERT_GE(id, 0);
  // The opening line begins with two line breaks, so the plain prefix used for the other lines
  // does not match it. It is looked for separately and must occur once.
  const std::vector<std::string> lines = LinesStartingWith("\r\n\r\nMervale::ImportSong");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\r\n\r\nMervale::ImportSong - Importing C:\\M\\a.mp3...");
  // The whole list is compared, so an extra line, a missing one or a changed order fails, as does
  // any difference in wording. The id is put in from the result, since the line names the song
  // just added.
  std::vector<std::string> expected = {
      "Mervale::ImportSong - 2nd check: Calling FindSongByPath",
      "Mervale::ImportSong - 3rd check: Opening file",
      "Mervale::ImportSong - 3rd check: Calling InitialLoad",
      "Mervale::ImportSong - 4th check: Checking length",
      "Mervale::ImportSong - Song qualifies, getting musicInfo",
      "Mervale::ImportSong - Setting title, filepath, and format",
      "Mervale::ImportSong - Adding song to library",
      "Mervale::ImportSong - AddSong returnd id of " + std::to_string(id),
      "Mervale::ImportSong - Thread import, posting WM_IMPORT_FOUNDSONG to Library tab",
      kClosingNormal,
  };
  EXPECT_EQ(LinesStartingWith("Mervale::ImportSong"), expected);
}

// Each format has its own four bits in the flags for its minimum length: bits 4 to 7 for MPEG, 8
// to 11 for WAV, 12 to 15 for WMA. The low bits select the formats.
TEST_F(ImportSongTest, MinimumLengthsFollowTheFlags) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t format;
    int flags;
    bool stored;
  };
  const Bytes twentySeconds = mervale_test::MpegAudio(834);  // 20.016 s
  // The limits are inclusive: a WAV file of exactly 15 s passes with choice 1, and a WMA file of
  // 30 s passes with choice 2 where 29 s fails. Choice 5 draws the line at 5 ms, so five.wav
  // passes and four.wav does not. In mpeg-choice.wav the bits set belong to MPEG, so they do not
  // hold back a WAV file of 4 ms.
  const Case cases[] = {
      {"choice2.mp3", twentySeconds, kFormatMpeg, 0x0021, false},
      {"choice1.mp3", twentySeconds, kFormatMpeg, 0x0011, true},
      {"none.mp3", mervale_test::MpegAudio(5), kFormatMpeg, 0x0001, true},
      {"minute.mp3", mervale_test::MpegAudio(2499), kFormatMpeg, 0x0031, false},  // 59.976 s
      {"exact.wav", mervale_test::WavFile(15000), kFormatWav, 0x0102, true},
      {"five.wav", mervale_test::WavFile(5), kFormatWav, 0x0502, true},
      {"four.wav", mervale_test::WavFile(4), kFormatWav, 0x0502, false},
      {"mpeg-choice.wav", mervale_test::WavFile(4), kFormatWav, 0x00F2, true},
      {"short.wma", mervale_test::AsfFile(29000), kFormatWma, 0x2004, false},
      {"long.wma", mervale_test::AsfFile(30000), kFormatWma, 0x2004, true},
      {"format8.mp3", mervale_test::MpegAudio(5), 8, 0xFFF0, true},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("C:\\M\\") + c.name;
    Write(path, c.bytes);
    const int32_t result = ThreadImport(path, c.format, c.flags);
    // A result of zero or more is the id of the new song, so its sign alone tells stored from
    // refused. The path lookup on the next line checks the library itself.
    EXPECT_EQ(result >= 0, c.stored) << c.name << " answered " << result;
    EXPECT_EQ(Stored(path), c.stored) << c.name;
  }
  // The entry's format 8 is kept in the record although the bytes are MPEG audio, and the import
  // goes through with the low four bits of the flags all clear.
  TMVR_Song song;
  ASSERT_TRUE(engine.FindSongByPath(song, "C:\\M\\format8.mp3", 0));
  EXPECT_EQ(song.Format, 8);
}

TEST_F(ImportSongTest, TruncatedFileCannotPassWithItsHeadersLength) {
  // The Xing header claims 60 s; the file holds 2.4 s.
  Write("C:\\M\\cut.mp3", mervale_test::XingFrame(2500) + mervale_test::MpegAudio(100));
  // 0x0021 asks for MPEG choice 2, which also turns away the 20 s file above. The 60 s claimed in
  // the header would pass, so the refusal shows that the audio really present is what gets
  // measured.
  EXPECT_EQ(ThreadImport("C:\\M\\cut.mp3", kFormatMpeg, 0x0021), -1);
  EXPECT_TRUE(Logged("Mervale::ImportSong - Song doesn't qualify, too short"));
}

TEST_F(ImportSongTest, SongIsFilledFromTagsAndStatus) {
  // Fixes the clock so that ImportDate can be compared with an exact value.
  SetFixedTime(1700000000);
  // A long binary field of 803 equal bytes without a zero among them, so that reading it back as a
  // string shows whether any were lost.
  const Bytes mcdi(803, '\x7A');
  // The title, artist and album carry spaces, a tab and a line break at their ends, which must be
  // gone from the stored song. The track text "3/12" has to be split into number 3 and count 12.
  Write("C:\\M\\tagged.mp3", mervale_test::Id3v2Tag({.title = " Title\t",
                                                     .artist = "  Artist ",
                                                     .album = "Album\n",
                                                     .comment = "Comment",
                                                     .year = "1984",
                                                     .track = "3/12",
                                                     .genre = "Jazz",
                                                     .mcdi = mcdi}) +
                                 mervale_test::MpegAudio(125));
  // Must come after Write, which would otherwise leave the file with the present time. The value
  // is in seconds since 1970, the same unit as FileDate.
  std::filesystem::last_write_time(Host("C:\\M\\tagged.mp3"),
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::sys_seconds(std::chrono::seconds(1600000000))));
  // Starts below the file's date, so that the qualifying file has to raise it to 1600000000.
  engine.newestFileDate = 0;
  std::vector<Received> messages;
  const int32_t id = ThreadImport("C:\\M\\tagged.mp3", kFormatMpeg, kImportMpeg, &messages);
  // Placed before the assertion, because a failing ASSERT_GE leaves the test at once and the fixed
  // time would stay in force for the tests that follow.
  SetFixedTime(-1);
  ASSERT_GE(id, 0);

  TMVR_Song song;
  ASSERT_TRUE(engine.GetSong(id, song, false));
  EXPECT_STREQ(song.Title, "Title");
  EXPECT_STREQ(song.TrackName, "Title");
  EXPECT_STREQ(song.Artist, "Artist");
  EXPECT_STREQ(song.Album, "Album");
  EXPECT_STREQ(song.Comment, "Comment");
  EXPECT_EQ(std::string(song.MCDI), std::string(mcdi));
  // The byte after the 803 stored ones must be zero, as the comparison above reads MCDI as a
  // terminated string.
  EXPECT_EQ(song.MCDI[803], '\0');
  EXPECT_EQ(song.Year, 1984);
  EXPECT_EQ(song.TrackNum, 3);
  EXPECT_EQ(song.TrackCount, 12);
  // "Jazz" is number 8 in the ID3v1 genre list, so the genre's name is turned into its number.
  EXPECT_EQ(song.Genre, 8);
  EXPECT_EQ(song.Tag, 2);
  // 125 frames of 24 ms make 3000 ms.
  EXPECT_NEAR(song.Length, 3000, 1);
  EXPECT_EQ(song.FileSize,
            static_cast<int32_t>(std::filesystem::file_size(Host("C:\\M\\tagged.mp3"))));
  EXPECT_EQ(song.FileDate, 1600000000);
  EXPECT_EQ(song.ImportDate, 1700000000);
  EXPECT_STREQ(song.FilePath, "C:\\M\\tagged.mp3");
  EXPECT_EQ(song.Format, kFormatMpeg);
  EXPECT_EQ(song.Flags, 0u);
  EXPECT_EQ(song.Plays, 0);
  EXPECT_EQ(engine.newestFileDate, 1600000000);

  // One import gives one message. Its song already has the new id, so it is filled after the song
  // was added, and its wParam is the entry's format.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, WM_IMPORT_FOUNDSONG);
  EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(kFormatMpeg));
  EXPECT_EQ(messages[0].song.SongID, id);
  EXPECT_STREQ(messages[0].song.Title, "Title");
  EXPECT_EQ(messages[0].song.Length, song.Length);
}

TEST_F(ImportSongTest, GenreOutsideTheListIsStoredAs255) {
  // ID3v1 genre 126 lies beyond the 126 names 0 to 125.
  Write("C:\\M\\g.mp3", mervale_test::MpegAudio(10) + mervale_test::Id3v1Tag("G", "A", 1, 126));
  const int32_t id = ThreadImport("C:\\M\\g.mp3", kFormatMpeg, kImportMpeg);
  TMVR_Song song;
  ASSERT_TRUE(engine.GetSong(id, song, false));
  // The same value that a song without any genre gets, so the two cannot be told apart in the
  // record.
  EXPECT_EQ(song.Genre, 255);
}

TEST_F(ImportSongTest, FileWithoutTagsGetsItsMeasuresAndItsOwnFolderAndFileNames) {
  struct Case {
    const char* path;
    const char* artist;
    const char* album;
    const char* title;
    int16_t track;
    int32_t disc;
  };
  // Only the name of the folder that holds the file is parsed beside the file's own name: a dash
  // in an outer folder's name gives neither artist nor album. The track number is 0 unless the
  // name gives one, in every format alike; the dashes of a date separate nothing.
  const Case cases[] = {
      {"C:\\M\\Plain Name.mp3", "", "", "Plain Name", 0, 0},
      {"C:\\M\\Artist - Album - Title.mp3", "Artist", "Album", "Title", 0, 0},
      {"C:\\M\\07 - Title.mp3", "", "", "Title", 7, 0},
      {"C:\\M\\03 - Teardrop.mp3", "", "", "Teardrop", 3, 0},
      {"C:\\M\\1-01 Opening.mp3", "", "", "Opening", 1, 1},
      {"C:\\M\\2-11 - Closing.mp3", "", "", "Closing", 11, 2},
      {"C:\\M\\Recording 2019-05-04.mp3", "", "", "Recording 2019-05-04", 0, 0},
      {"C:\\M\\Band - Live 04-05-2019.mp3", "Band", "", "Live 04-05-2019", 0, 0},
      {"C:\\M\\1999.mp3", "", "", "1999", 0, 0},
      {"C:\\Band - Record\\Track.mp3", "Band", "Record", "Track", 0, 0},
      {"C:\\hip-hop\\mix\\x.mp3", "", "", "x", 0, 0},
      {"C:\\Pop-Rock\\Band - Record\\Track.mp3", "Band", "Record", "Track", 0, 0},
      {"C:\\M\\Artist - 07.mp3", "Artist", "", "Artist - 07", 7, 0},
      {"C:\\top.mp3", "", "", "top", 0, 0},
  };
  for (const Case& c : cases) {
    // Reset for each case, since the previous file's equal date would otherwise satisfy the check
    // at the end of the loop by itself.
    engine.newestFileDate = 0;
    Write(c.path, mervale_test::MpegAudio(50));
    const std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1500000000)));
    // Set after the file is written, as writing changes the time.
    std::filesystem::last_write_time(Host(c.path), stamp);
    const int32_t id = ThreadImport(c.path, kFormatMpeg, kImportMpeg);
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(id, song, false)) << c.path;
    EXPECT_STREQ(song.Artist, c.artist) << c.path;
    EXPECT_STREQ(song.Album, c.album) << c.path;
    EXPECT_STREQ(song.Title, c.title) << c.path;
    // Without tags TrackName gets the title parsed from the name. In a file that has tags but no
    // title it stays empty, as the test of tags before names shows.
    EXPECT_STREQ(song.TrackName, c.title) << c.path;
    // A number at the end counts as well: "Artist - 07" gives track 7 but keeps the whole name as
    // its title. A name that is nothing but "1999" stays a title and gives track 0.
    EXPECT_EQ(song.TrackNum, c.track) << c.path;
    EXPECT_EQ(song.TrackCount, 0) << c.path;
    // "2-11 - Closing" is read as disc 2, track 11, while a name with a single number, such as "07
    // - Title", leaves the disc at 0.
    EXPECT_EQ(song.AutoStartMil, c.disc) << c.path;  // the disc number
    EXPECT_NEAR(song.Length, 1200, 1) << c.path;     // 50 frames of 24 ms
    EXPECT_EQ(song.FileSize, static_cast<int32_t>(std::filesystem::file_size(Host(c.path))))
        << c.path;
    EXPECT_EQ(song.FileDate, 1500000000) << c.path;
    EXPECT_EQ(song.Year, 0) << c.path;
    EXPECT_EQ(song.Genre, 255) << c.path;  // none
    EXPECT_EQ(engine.newestFileDate, 1500000000) << c.path;
  }
}

TEST_F(ImportSongTest, TheContentsFormatStandsForTheOneItsNameSays) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t entryFormat;  // the folder pass's
    int16_t stored;
  };
  // In the first four rows the name or the entry suggests one format and the bytes hold another,
  // and the bytes win: speex.ogg comes in as 32 and is stored as 8192. The last row agrees with
  // its name and must stay as it is.
  const Case cases[] = {
      {"musepack.mp3", mervale_test::MusepackFile(2000), kFormatMpeg, 1024},
      {"wave.mp3", mervale_test::WavFile(2000), kFormatMpeg, kFormatWav},
      {"speex.ogg", mervale_test::SpeexFile(2000), 32, 8192},
      {"oggflac.oga", mervale_test::OggFlacFile(2000), 32, 16},
      {"plain.mp3", mervale_test::MpegAudio(80), kFormatMpeg, kFormatMpeg},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("C:\\F\\") + c.name;
    Write(path, c.bytes);
    const int32_t id = ThreadImport(path, c.entryFormat, platform::AllAudioFormatBits());
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(id, song, false)) << c.name;
    EXPECT_EQ(song.Format, c.stored) << c.name;
    // The tolerance has to cover plain.mp3, whose 80 frames of 24 ms make 1920 ms, 80 short of the
    // 2000.
    EXPECT_NEAR(song.Length, 2000, 120) << c.name;
  }
}

TEST_F(ImportSongTest, TagsBeforeNames) {
  // The file's name fills only what the tags leave empty, and only its own folder's name and
  // file name are read.
  struct Case {
    const char* path;
    // Fields not named in a row stay empty, and those are the ones the file name may fill.
    mervale_test::Id3v2Fields tag;
    const char* artist;
    const char* album;
    const char* title;
  };
  // Row one takes artist and title from the file name but keeps the tag's album. In row two the
  // folder "Greatest Hits" has no dash, so the album stays empty and "Queen" further out is not
  // used. In row three the tags win over both the folder's and the file's artist, and only the
  // title "Name" comes from the name.
  const Case cases[] = {
      {"C:\\Plain\\Artist - Title.mp3",
       {.album = "Tag Album", .comment = "c"},
       "Artist",
       "Tag Album",
       "Title"},
      {"C:\\my-music\\Queen\\Greatest Hits\\track.mp3",
       {.artist = "Test Artist"},
       "Test Artist",
       "",
       "track"},
      {"C:\\Band - Record\\Other - Name.mp3",
       {.artist = "Tagged", .album = "Tag Album"},
       "Tagged",
       "Tag Album",
       "Name"},
  };
  for (const Case& c : cases) {
    Write(c.path, mervale_test::Id3v2Tag(c.tag) + mervale_test::MpegAudio(10));
    LogCaptureStart();
    const int32_t id = ThreadImport(c.path, kFormatMpeg, kImportMpeg);
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(id, song, false)) << c.path;
    EXPECT_STREQ(song.Title, c.title) << c.path;
    EXPECT_STREQ(song.Artist, c.artist) << c.path;
    EXPECT_STREQ(song.Album, c.album) << c.path;
    EXPECT_STREQ(song.TrackName, "") << c.path;  // copied before the name was parsed
    // A title found in the file name is enough, so the fallback to the bare file name must not be
    // reported.
    EXPECT_FALSE(Logged("Mervale::ImportSong - Title is blank, using file name instead"));
  }
}

TEST_F(ImportSongTest, NameThatGivesNoTitleBecomesTheTitleWithItsExtension) {
  // A name of nothing but an extension leaves no title to parse. This file has a tag without a
  // title and the next has no tags, so both ways into the fallback are covered.
  Write("C:\\M\\.mp3", mervale_test::Id3v2Tag({.artist = "Someone"}) + mervale_test::MpegAudio(10));
  Write("C:\\N\\.mp3", mervale_test::MpegAudio(10));  // no tags at all
  for (const char* path : {"C:\\M\\.mp3", "C:\\N\\.mp3"}) {
    LogCaptureStart();
    const int32_t id = ThreadImport(path, kFormatMpeg, kImportMpeg);
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(id, song, false)) << path;
    EXPECT_STREQ(song.Title, ".mp3") << path;
    EXPECT_TRUE(Logged("Mervale::ImportSong - Title is blank, using file name instead")) << path;
  }
}

TEST_F(ImportSongTest, SingleImportTakesTheFormatFromTheExtensionAndSends) {
  struct Case {
    const char* path;
    int16_t format;
  };
  // The extension is compared without regard to case. An unlisted one, or none at all, gives
  // kFormatNone even though the bytes are MPEG audio, and the song is stored all the same.
  const Case cases[] = {{"C:\\S\\upper.MP3", kFormatMpeg},
                        {"C:\\S\\layer2.mp2", kFormatNone},
                        {"C:\\S\\nodot", kFormatNone},
                        {"C:\\S\\wave.Wav", kFormatWav},
                        {"C:\\S\\windows.wma", kFormatWma}};
  for (const Case& c : cases) {
    const std::string path = c.path;
    // Chooses contents that fit the extension, with MPEG audio for every path that names neither
    // WAV nor WMA.
    Write(path, path.find("wav") != std::string::npos || path.find("Wav") != std::string::npos
                    ? mervale_test::WavFile(100)
                : path.find("wma") != std::string::npos ? mervale_test::AsfFile(100)
                                                        : mervale_test::MpegAudio(10));
    LogCaptureStart();
    std::vector<Received> messages;
    // The entry's format is 7; the message carries it unchanged.
    const int32_t id = SingleImport(path, 7, &messages);
    ASSERT_GE(id, 0) << path;
    TMVR_Song song;
    ASSERT_TRUE(engine.GetSong(id, song, false));
    EXPECT_EQ(song.Format, c.format) << path;
    ASSERT_EQ(messages.size(), 1u) << path;
    EXPECT_EQ(messages[0].wParam, 7u) << path;
    EXPECT_EQ(messages[0].song.SongID, id) << path;
    // A single import sends its message and waits for it to be handled, whereas the thread import
    // posts its own. The line logged tells the two apart.
    EXPECT_TRUE(
        Logged("Mervale::ImportSong - Single import, sending WM_IMPORT_FOUNDSONG to Library tab"));
    // No folder import runs, so the closing line says cancelled although the song is stored.
    EXPECT_TRUE(Logged(kClosingEarly)) << path;
  }
}

// Without an active run the progress function stops the load, which then counts as a file that
// cannot be parsed: no closing line, nothing stored.
TEST_F(ImportSongTest, ThreadImportWithoutActiveRunStoresNothing) {
  Write("C:\\M\\a.mp3", mervale_test::MpegAudio(10));
  TMVR_ImportEntry entry = Entry("C:\\M\\a.mp3", kFormatMpeg);
  // ThreadImport cannot be used here, as it would set this flag to true.
  engine.importActive = false;
  int32_t result = 0;
  const std::vector<Received> messages =
      Run([&] { result = engine.ImportSong(window, kImportMpeg, entry, false, nullptr); });
  // The same answer as for a file that is not music; only importActive differs from an import that
  // succeeds.
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(Stored("C:\\M\\a.mp3"));
  EXPECT_TRUE(Logged("Mervale::ImportSong - Song doesn't qualify, can't parse"));
  EXPECT_FALSE(Logged(kClosingEarly));
  EXPECT_FALSE(Logged(kClosingNormal));
}

TEST_F(ImportSongTest, UnterminatedPathIsPassedOver) {
  TMVR_ImportEntry entry;
  // Fills the whole array and leaves no terminating zero. Entry cannot build such a path, because
  // it copies at most one character less than the array holds into a zeroed entry.
  std::memset(entry.path, 'a', sizeof(entry.path));
  entry.format = kFormatMpeg;
  engine.importActive = true;
  EXPECT_EQ(engine.ImportSong(window, kImportMpeg, entry, false, nullptr), -2);
  engine.importActive = false;
  EXPECT_TRUE(Logged("Mervale::ImportSong - Path too long, passed over"));
}

}  // namespace

namespace {

using Refusal = MVRENG_CMervale::ImportRefusal;
using State = MVRENG_CMervale::SongFileState;

// The import's listener hears each refusal with its reason and each file stored already, not a
// file it stores. Results and lines stay those of the table above.
TEST_F(ImportSongTest, TheListenerHearsEachRefusalWithItsReason) {
  Write("C:\\M\\known.mp3", mervale_test::MpegAudio(50));
  ASSERT_GE(ThreadImport("C:\\M\\known.mp3", kFormatMpeg, kImportMpeg), 0);
  Write("C:\\M\\text.mp3", "not music at all\n");
  Write("C:\\M\\short.mp3", mervale_test::MpegAudio(100));
  Write("C:\\M\\good.mp3", mervale_test::MpegAudio(100));
  // Exactly as long as the path array, so it fills the entry to its last character with no room
  // for a zero. The listener must still hear precisely these characters and nothing read from
  // beyond the array.
  const std::string unterminated(sizeof(TMVR_ImportEntry::path), 'p');
  struct Case {
    std::string path;
    int flags;
    int32_t result;
    // Empty for a file that is stored, since the listener hears only of files passed over.
    std::vector<std::pair<std::string, Refusal>> heard;
  };
  // The same refusals as in the first table, with a path that is too long added. The result 1 of
  // good.mp3 is no refusal but the id of its song.
  const Case cases[] = {
      {"C:\\M\\known.mp3", kImportMpeg, -1, {{"C:\\M\\known.mp3", Refusal::kAlreadyStored}}},
      {"C:\\M\\missing.mp3", kImportMpeg, -2, {{"C:\\M\\missing.mp3", Refusal::kCannotOpen}}},
      {"C:\\M\\text.mp3", kImportMpeg, -2, {{"C:\\M\\text.mp3", Refusal::kCannotParse}}},
      {"C:\\M\\short.mp3", kImportMpeg | 0x10, -1, {{"C:\\M\\short.mp3", Refusal::kTooShort}}},
      {unterminated, kImportMpeg, -2, {{unterminated, Refusal::kPathTooLong}}},
      {"C:\\M\\good.mp3", kImportMpeg, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    mervale_test::HeardPassedOver listener;
    engine.SetImportListener(&listener);
    engine.importActive = true;
    TMVR_ImportEntry entry{};
    // Copies no terminator. Shorter paths end at the zeros of the cleared entry, and the
    // full-length one is left without any.
    std::memcpy(entry.path, c.path.data(), std::min(c.path.size(), sizeof(entry.path)));
    entry.format = kFormatMpeg;
    int32_t result = 0;
    Run([&] { result = engine.ImportSong(window, c.flags, entry, false, nullptr); });
    engine.importActive = false;
    // The engine keeps only a pointer, and the listener lives no longer than this round of the
    // loop, so it has to be detached here; TearDown would come too late.
    engine.SetImportListener(nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(listener.heard, c.heard);
  }
}

// A file measured, read and stored by the import, then changed, removed or spoiled on disk: what
// RefreshSongFile finds and what the record holds afterwards.
class SongRefreshTest : public ImportSongTest {
 protected:
  // The artist is built from the title, so a file written with another title differs in two tags.
  // The frame count decides both length and size.
  static mervale_test::Bytes Tagged(const std::string& title, int frames) {
    mervale_test::Id3v2Fields tags;
    tags.title = title;
    tags.artist = "Artist of " + title;
    return mervale_test::Id3v2Tag(tags) + mervale_test::MpegAudio(frames);
  }

  // Imports `bytes` as C:\M\a.mp3, then gives the song plays, a play date, a flag and a source
  // of its own. Answers the stored song.
  TMVR_Song Stored(const mervale_test::Bytes& bytes) {
    Write("C:\\M\\a.mp3", bytes);
    const int32_t id = ThreadImport("C:\\M\\a.mp3", kFormatMpeg, kImportMpeg);
    TMVR_Song song;
    // EXPECT is used because an ASSERT returns without a value, which does not compile in a
    // function that returns a song.
    EXPECT_TRUE(engine.GetSong(id, song, false));
    // None of these values is what an import would set, so a refresh that refilled the whole
    // record would be noticed.
    song.Plays = 7;
    song.PlayDate = 1234567;
    song.ImportDate = 7654321;
    // With the deleted mark already set, a later DeleteSong removes the record for good instead of
    // only marking it. The second refresh test relies on this.
    song.Flags = 0x10 | kDeletedMark;
    song.SourceID = 3;
    song.StartMil = 500;
    // Writes the changes to the library, so the returned copy matches the stored record byte for
    // byte, as the comparisons with memcmp require.
    EXPECT_TRUE(engine.UpdateSong(song));
    return song;
  }
};

TEST_F(SongRefreshTest, AChangedFileIsReadAgainAndKeepsWhatTheUserGaveTheSong) {
  const TMVR_Song before = Stored(Tagged("Old", 50));
  // Goes to the same path, so the record still points to it. The length grows from 50 frames, 1200
  // ms, to 120 frames, 2880 ms.
  Write("C:\\M\\a.mp3", Tagged("New title", 120));  // other tags, another size and length
  TMVR_Song song = before;
  LogCaptureStart();
  ASSERT_EQ(engine.RefreshSongFile(song), State::kChanged);
  EXPECT_TRUE(Logged("CMervale::RefreshSongFile - Updated C:\\M\\a.mp3"));
  // Read back from the library instead of trusting the caller's song, which RefreshSongFile
  // changes as well.
  TMVR_Song after;
  ASSERT_TRUE(engine.GetSong(before.SongID, after, false));
  EXPECT_EQ(std::string(after.Title), "New title");
  EXPECT_EQ(std::string(after.TrackName), "New title");
  EXPECT_EQ(std::string(after.Artist), "Artist of New title");
  EXPECT_GT(after.Length, before.Length);
  EXPECT_GT(after.FileSize, before.FileSize);
  // Kept as they were.
  EXPECT_EQ(after.SongID, before.SongID);
  EXPECT_EQ(std::string(after.FilePath), "C:\\M\\a.mp3");
  EXPECT_EQ(after.Format, before.Format);
  EXPECT_EQ(after.Plays, 7);
  EXPECT_EQ(after.PlayDate, 1234567);
  EXPECT_EQ(after.ImportDate, 7654321);
  EXPECT_EQ(after.Flags, 0x10 | kDeletedMark);
  EXPECT_EQ(after.SourceID, 3);
  EXPECT_EQ(after.StartMil, 500);
  // The record was updated in place and no second song was added for the path.
  EXPECT_EQ(engine.GetSongCount(), 1);
  // The caller's song is the stored one now, so a second look finds nothing to do.
  EXPECT_EQ(std::memcmp(&song, &after, sizeof(song)), 0);
  EXPECT_EQ(engine.RefreshSongFile(song), State::kUnchanged);
}

// Every outcome but a change leaves the record exactly as it was.
TEST_F(SongRefreshTest, UnchangedGoneUnreadableAndUnstoredFilesLeaveTheRecordAlone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(TMVR_Song&)> change;  // on disk, or of the caller's song
    State state;
  };
  const Case cases[] = {
      {"unchanged", [](TMVR_Song&) {}, State::kUnchanged},
      {"gone", [](TMVR_Song&) { fs::remove(Host("C:\\M\\a.mp3")); }, State::kGone},
      {"folder gone", [](TMVR_Song&) { fs::remove_all(Host("C:\\M")); }, State::kGone},
      {"no longer music",
       [](TMVR_Song&) { Write("C:\\M\\a.mp3", "not music, and of another size"); },
       State::kUnreadable},
      {"a folder now",
       [](TMVR_Song&) {
         // The file has to go before a folder can take its name. Something still exists at the
         // path afterwards, so the outcome is unreadable and not gone.
         fs::remove(Host("C:\\M\\a.mp3"));
         fs::create_directories(Host("C:\\M\\a.mp3"));
       },
       State::kUnreadable},
      {"removed from the library",
       [this](TMVR_Song& song) {
         // The file is changed too, so the refresh has something new to write and only then finds
         // no record to update. With the file left alone, the case would not show that failure.
         Write("C:\\M\\a.mp3", Tagged("Other", 80));
         ASSERT_TRUE(engine.DeleteSong(song.SongID, false));  // marked already: removed
       },
       State::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Clears what the previous case left on disk. After "a folder now", for example, a folder
    // stands where the next song file must be written.
    fs::remove_all(Host("C:\\M"), ignored);
    TMVR_Song song = Stored(Tagged("Old", 50));
    const TMVR_Song before = song;
    c.change(song);
    EXPECT_EQ(engine.RefreshSongFile(song), c.state);
    // The caller's song must be untouched as well, even where the new file could be read but the
    // record was missing.
    EXPECT_EQ(std::memcmp(&song, &before, sizeof(song)), 0);
    TMVR_Song stored;
    // After the last case there is no record left to compare, so a failed lookup is accepted here.
    if (engine.GetSong(before.SongID, stored, false)) {
      EXPECT_EQ(std::memcmp(&stored, &before, sizeof(stored)), 0);
    }
    // Every case imports the same path, and a record left behind would make the next import refuse
    // it as already in the database.
    if (engine.GetSong(before.SongID, stored, false)) {
      ASSERT_TRUE(engine.DeleteSong(before.SongID, false));  // marked: this removes it
    }
  }
}

}  // namespace
