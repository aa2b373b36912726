// Tests of folder import: the passes of one folder and its report, the walk of a tree (order,
// skipped and refused folders, long paths, a link loop), favourites with their pause, the stop
// from another thread, and KillImport on an engine that was never initialised.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"

#include "tests/import/ImportTestSupport.h"

namespace {

using mervale_test::Bytes;
using mervale_test::Received;

// Builds the skip and favourites lists that the engine takes from plain literals, keeping their
// order, which the favourites test relies on.
VXList<TVXPath> Paths(std::initializer_list<const char*> paths) {
  VXList<TVXPath> list;
  for (const char* path : paths) {
    TVXPath item{};
    // The item starts zeroed and at most one byte less than its size is copied, so the path stays
    // terminated even when a longer text is cut.
    std::strncpy(item.path, path, sizeof(item.path) - 1);
    list.Add(item);
  }
  return list;
}

// The messages as short texts: "start D:\M\", "song D:\M\a.mp3", "done D:\M\ 2".
std::vector<std::string> Describe(const std::vector<Received>& messages) {
  std::vector<std::string> texts;
  for (const Received& m : messages) {
    // A message has one kind, so it gives at most one text. Kinds other than these three give
    // none, and a comparison of the result says nothing about them.
    if (m.message == WM_IMPORT_STARTFOLDER) texts.push_back("start " + m.text);
    if (m.message == WM_IMPORT_FOUNDSONG) texts.push_back(std::string("song ") + m.song.FilePath);
    if (m.message == WM_IMPORT_FOLDERDONE) {
      texts.push_back(std::string("done ") + m.folder.path + " " +
                      std::to_string(m.folder.fileCount));
    }
  }
  return texts;
}

// Adds to the import fixture, which supplies the engine, the window, the file helpers and Run, a
// quick way to make a good song and to import a whole tree.
class FolderImportTest : public mervale_test::ImportTest {
 protected:
  // The content is MPEG audio whatever extension the path has. The favourites test uses this to
  // put such audio in a .wav file.
  void Song(const std::string& path) { Write(path, mervale_test::MpegAudio(5)); }

  // Returns the described messages and hands the engine's own result back through the pointer.
  // With the default flags only the MPEG files of the tree are imported, so a test that wants
  // other formats must pass its own.
  std::vector<std::string> ImportTree(const char* folder, VXList<TVXPath> skip, bool* result,
                                      int flags = kImportMpeg) {
    // The engine takes a writable char pointer, so the constant text is copied. The lambda holds
    // the copy by reference, so it has to live until Run returns.
    std::string start = folder;
    const std::vector<Received> messages =
        Run([&] { *result = engine.ImportAllFolders(window, flags, start.data(), skip); });
    return Describe(messages);
  }
};

TEST_F(FolderImportTest, ImportSongsRunsTheSelectedPassesInOrderAndReports) {
  Write("D:\\M\\b.mp3", "text, refused");
  Write("D:\\M\\a.wav", "text, refused");
  Write("D:\\M\\c.wma", "text, refused");
  // ImportSongs is one step of a run and returns false when none is active, so a test calling it
  // directly raises the flag itself and lowers it afterwards. The outer calls, such as
  // ImportAllFolders, are expected to leave it false on their own.
  engine.importActive = true;
  bool result = false;
  char folder[] = "D:\\M\\";
  const std::vector<Received> messages =
      Run([&] { result = engine.ImportSongs(window, kImportMpeg | kImportWav, folder, nullptr); });
  engine.importActive = false;
  EXPECT_TRUE(result);
  // Every file handed over counts, also refused ones; the WMA pass was not selected.
  EXPECT_EQ(Describe(messages), std::vector<std::string>{"done D:\\M\\ 2"});
  // By name a.wav would come before b.mp3. The reverse order in the log shows that the MPEG pass
  // ends before the WAV pass begins.
  EXPECT_EQ(LinesStartingWith("\r\n\r\nMervale::ImportSong - Importing"),
            (std::vector<std::string>{"\r\n\r\nMervale::ImportSong - Importing D:\\M\\b.mp3...",
                                      "\r\n\r\nMervale::ImportSong - Importing D:\\M\\a.wav..."}));
  EXPECT_EQ(messages[0].folder.newestDate, 0);  // none qualified
}

// One file of each format's extension, and which pass finds it (its stored "Format").
struct FormatFile {
  const char* path;
  // A plain function pointer, so the lambdas in the table capture nothing, and the bytes are built
  // only when the test writes the file.
  Bytes (*make)();
  int16_t format;
};

// The order of the rows is part of the test: the songs are expected in exactly this order, and the
// first five rows must remain those of the MPEG, WAV and WMA flags. A new format's row belongs
// where its pass comes, not simply at the end.
const FormatFile kFormatFiles[] = {
    {"D:\\M\\a.mp1",
     [] {
       return mervale_test::MpegAudio(5, {1, 128, false});
     },
     1},
    {"D:\\M\\a.mp2",
     [] {
       return mervale_test::MpegAudio(5, {2, 128, false});
     },
     1},
    {"D:\\M\\a.mp3", [] { return mervale_test::MpegAudio(5); }, 1},
    {"D:\\M\\a.wav", [] { return mervale_test::WavFile(200); }, 2},
    {"D:\\M\\a.wma", [] { return mervale_test::AsfFile(200); }, 4},
    {"D:\\M\\a.flac", [] { return mervale_test::FlacFile(200); }, 16},
    {"D:\\M\\a.ogg", [] { return mervale_test::OggVorbisFile(200); }, 32},
    {"D:\\M\\a.oga", [] { return mervale_test::OggVorbisFile(200); }, 32},
    {"D:\\M\\a.opus", [] { return mervale_test::OpusFile(200); }, 64},
    {"D:\\M\\a.m4a", [] { return mervale_test::Mp4File(200); }, 128},
    {"D:\\M\\a.mp4", [] { return mervale_test::Mp4File(1000, mervale_test::Mp4Codec::kAlac); },
     128},
    {"D:\\M\\a.aiff", [] { return mervale_test::AiffFile(200); }, 256},
    {"D:\\M\\a.aif", [] { return mervale_test::AiffFile(200); }, 256},
    {"D:\\M\\a.aifc", [] { return mervale_test::AiffFile(200); }, 256},
};

// All fourteen files are written once and the same folder is imported twice, first with three
// flags and then with every format's bits. The first case must therefore leave no song behind in
// the engine.
TEST_F(FolderImportTest, EveryFormatIsFoundByItsPassesInTheTablesOrder) {
  for (const FormatFile& file : kFormatFiles) Write(file.path, file.make());
  struct Case {
    int flags;
    size_t songs;  // the first `songs` rows of kFormatFiles, in that order
  };
  // The first three formats' flags find what they always found; the others' bits add the rest.
  const Case cases[] = {{kImportMpeg | kImportWav | kImportWma, 5},
                        {platform::AllAudioFormatBits(), std::size(kFormatFiles)}};
  for (const Case& c : cases) {
    engine.importActive = true;
    char folder[] = "D:\\M\\";
    const std::vector<Received> messages =
        Run([&] { EXPECT_TRUE(engine.ImportSongs(window, c.flags, folder, nullptr)); });
    engine.importActive = false;
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.songs; ++i) {
      expected.push_back(std::string("song ") + kFormatFiles[i].path);
    }
    expected.push_back("done D:\\M\\ " + std::to_string(c.songs));
    std::vector<std::string> songs = Describe(messages);
    EXPECT_EQ(songs, expected) << std::hex << c.flags;
    for (const Received& m : messages) {
      if (m.message != WM_IMPORT_FOUNDSONG) continue;
      // The row is looked up by path and not by position, so a wrong order fails only the
      // comparison above and does not also show up as wrong formats.
      for (const FormatFile& file : kFormatFiles) {
        if (std::string(file.path) == m.song.FilePath) {
          EXPECT_EQ(m.song.Format, file.format) << file.path;
        }
      }
      // A first delete marks the song, a second removes it: the next case finds it new.
      EXPECT_TRUE(engine.DeleteSong(m.song.SongID, false));
      EXPECT_TRUE(engine.DeleteSong(m.song.SongID, false));
    }
  }
}

TEST_F(FolderImportTest, ReportHoldsTheNewestQualifyingFileDate) {
  Song("D:\\M\\one.MP3");  // the masks match without regard to case
  Song("D:\\M\\two.mp2");
  Song("D:\\M\\x.mp1");
  // The date is 2,000,000,000 seconds after the Unix epoch, in May 2033, so it is later than the
  // write times of the other two files while the clock stands before that. It has to be converted
  // because the file clock may count from another epoch. The file is the second of three found, so
  // a report that kept just the first or the last date would fail.
  std::filesystem::last_write_time(Host("D:\\M\\two.mp2"),
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::sys_seconds(std::chrono::seconds(2000000000))));
  engine.importActive = true;
  char folder[] = "D:\\M\\";
  const std::vector<Received> messages =
      Run([&] { EXPECT_TRUE(engine.ImportSongs(window, kImportMpeg, folder, nullptr)); });
  engine.importActive = false;
  // The order follows the masks .mp1, .mp2, .mp3 and not the names, by which "one" would come
  // first.
  EXPECT_EQ(Describe(messages),
            (std::vector<std::string>{"song D:\\M\\x.mp1", "song D:\\M\\two.mp2",
                                      "song D:\\M\\one.MP3", "done D:\\M\\ 3"}));
  EXPECT_EQ(messages.back().folder.newestDate, 2000000000);
}

TEST_F(FolderImportTest, ImportSongsWithoutFlagsOrWithoutARun) {
  Song("D:\\M\\a.mp3");
  char folder[] = "D:\\M\\";
  engine.importActive = true;
  // With a run active but no format selected there is nothing to do, which counts as success.
  // Below, the same folder with a format selected but no run active is a failure.
  EXPECT_TRUE(engine.ImportSongs(window, 0, folder, nullptr));
  engine.importActive = false;
  EXPECT_FALSE(engine.ImportSongs(window, kImportMpeg, folder, nullptr));
  EXPECT_EQ(engine.GetSongCount(), 0);
  MSG msg;
  // Covers both calls above: neither may post anything, so even the successful call without flags
  // sends no folder report.
  EXPECT_FALSE(PeekMessageWait(&msg, window, 0));
}

TEST_F(FolderImportTest, TreeIsWalkedChildrenFirstInSearchOrder) {
  Song("D:\\Music\\top.mp3");
  Song("D:\\Music\\b\\x\\deep.mp3");
  Song("D:\\Music\\a\\one.mp3");
  Song("D:\\Music\\C\\three.mp3");
  MakeFolder("D:\\Music\\b\\empty");
  bool result = false;
  // Each folder is announced only after its subfolders are finished, so D:\Music comes last.
  // Siblings are ordered without regard to case: a, b, C, where a plain byte order would put C
  // first. The folders "b" and "b\empty" hold no files of their own and get a start but no done
  // line.
  EXPECT_EQ(
      ImportTree("D:\\Music", {}, &result),
      (std::vector<std::string>{
          "start D:\\Music\\a\\", "song D:\\Music\\a\\one.mp3", "done D:\\Music\\a\\ 1",
          "start D:\\Music\\b\\empty\\", "start D:\\Music\\b\\x\\",
          "song D:\\Music\\b\\x\\deep.mp3", "done D:\\Music\\b\\x\\ 1", "start D:\\Music\\b\\",
          "start D:\\Music\\C\\", "song D:\\Music\\C\\three.mp3", "done D:\\Music\\C\\ 1",
          "start D:\\Music\\", "song D:\\Music\\top.mp3", "done D:\\Music\\ 1"}));
  EXPECT_TRUE(result);
  EXPECT_FALSE(engine.importActive);
  EXPECT_TRUE(Logged("Mervale::ImportAllFolders - Start"));
  EXPECT_TRUE(Logged("Mervale::ImportScanFolder - Importing D:\\Music"));
  EXPECT_TRUE(Logged("Mervale::ImportScanFolder - Folder D:\\Music\\a\\ is searchable"));
  EXPECT_TRUE(Logged("Mervale::ImportScanFolder - Returning successful"));
}

// A tree of 300 songs in 30 folders is imported into a library whose song margin holds 100:
// the walk counts the tree's files first, so the one rewrite the full margin asks for makes
// room for the rest (without the count the file is rewritten at 100, 200 and 300 songs).
TEST_F(FolderImportTest, ATreeImportRewritesTheLibraryOnceForAllItsFiles) {
  for (int i = 0; i < 300; i++) {
    Song("D:\\Music\\f" + std::to_string(i / 10) + "\\s" + std::to_string(i) + ".mp3");
  }
  std::filesystem::remove("wdb.log");
  bool result = false;
  (void)ImportTree("D:\\Music", {}, &result);
  EXPECT_TRUE(result);
  std::ifstream log("wdb.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  int rewrites = 0;
  for (size_t at = text.find("Begin write"); at != std::string::npos;
       at = text.find("Begin write", at + 1)) {
    rewrites++;
  }
  EXPECT_EQ(rewrites, 1);
  auto song = std::make_unique<TMVR_Song>();
  EXPECT_TRUE(engine.FindSongByPath(*song, "D:\\Music\\f29\\s299.mp3", 0));
}

TEST_F(FolderImportTest, SkippedAndRefusedFoldersStayOutWithEverythingBelow) {
  Song("D:\\Music\\A\\a.mp3");
  Song("D:\\Music\\Temp\\t.mp3");
  Song("D:\\Music\\Temporary\\below\\t.mp3");
  Song("D:\\Music\\.hidden\\h.mp3");
  Song("D:\\Music\\old.RECYCLED.files\\r.mp3");
  Song("D:\\Music\\RECYCLER\\kept.mp3");
  bool result = false;
  // The skip item matches as the beginning of a path, without regard to case, so it shuts out
  // Temporary as well as Temp. The folder .hidden is refused for its leading dot and
  // old.RECYCLED.files for the word inside its name, while RECYCLER differs in the last letter and
  // is imported. None of the refused folders gets even a start line.
  const std::vector<std::string> messages =
      ImportTree("D:\\Music\\", Paths({"D:\\MUSIC\\temp"}), &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"start D:\\Music\\A\\", "song D:\\Music\\A\\a.mp3",
                                      "done D:\\Music\\A\\ 1", "start D:\\Music\\RECYCLER\\",
                                      "song D:\\Music\\RECYCLER\\kept.mp3",
                                      "done D:\\Music\\RECYCLER\\ 1", "start D:\\Music\\"}));
}

TEST_F(FolderImportTest, VerifyImportFolderRefusals) {
  struct Case {
    const char* folder;
    std::vector<const char*> skip;
    bool accepted;
  };
  const Case cases[] = {
      {"D:\\Music\\Temp\\", {"D:\\Music\\Temp"}, false},
      {"D:\\Music\\Temporary\\", {"D:\\Music\\Temp"}, false},
      {"D:\\MUSIC\\TEMP\\", {"d:\\music\\temp"}, false},
      {"D:\\Music\\Tem\\", {"D:\\Music\\Temp"}, true},
      {"D:\\Other\\", {"D:\\Music\\Temp", ""}, false},  // an empty item refuses every folder
      {"D:\\x\\ReCyClEd\\", {}, false},
      {"D:\\x\\RECYCLER\\", {}, true},
  };
  for (const Case& c : cases) {
    VXList<TVXPath> skip;
    for (const char* path : c.skip) {
      TVXPath item{};
      std::strncpy(item.path, path, sizeof(item.path) - 1);
      skip.Add(item);
    }
    std::string folder = c.folder;
    // Starts the captured log afresh for each case, so that a "Verified" line from an earlier
    // folder cannot answer for this one. The line must appear exactly when the folder is accepted.
    LogCaptureStart();
    EXPECT_EQ(engine.VerifyImportFolder(folder.data(), skip), c.accepted) << c.folder;
    EXPECT_EQ(Logged(std::string("Mervale::VerifyImportFolder - Verified ") + c.folder),
              c.accepted);
  }
}

// A subfolder whose path is too long to store is walked through a drive that stands for the
// music folder, made then and remembered: its songs are stored under that drive's shorter path,
// which maps to the same file. Only what is too long even so is passed over.
TEST_F(FolderImportTest, ALongSubfolderIsReachedThroughAStandInDriveAndALinkLoopEnds) {
  // 3 + 240 characters: the subfolder below needs 3 + 241 + 20 + 1 > 259, but "Y:\\" + 21.
  const std::string base = "D:\\" + std::string(240, 'p');
  const std::string deep = std::string(20, 'q');
  const std::string deeper = std::string(252, 'r');  // "Y:\\" + 253 fits, its file does not
  Song(base + "\\ok.mp3");
  Song(base + "\\" + deep + "\\kept.mp3");
  Song(base + "\\" + deeper + "\\x.mp3");
  bool result = false;
  const std::vector<std::string> messages = ImportTree(base.c_str(), {}, &result);
  EXPECT_TRUE(result);
  const std::string standIn = "Y:\\" + deep + "\\";
  EXPECT_EQ(messages,
            (std::vector<std::string>{"start " + standIn, "song " + standIn + "kept.mp3",
                                      "done " + standIn + " 1", "start Y:\\" + deeper + "\\",
                                      "start " + base + "\\", "song " + base + "\\ok.mp3",
                                      "done " + base + "\\ 1"}));
  EXPECT_EQ(platform::HostPath((standIn + "kept.mp3").c_str()),
            Host(base + "\\" + deep + "\\kept.mp3").string());
  EXPECT_TRUE(
      Logged("Mervale::ImportSongs - Path too long, passed over: Y:\\" + deeper + "\\x.mp3"));
  // Remembered: read again from the registry, the drive gives the same forms.
  platform::ResetDrives();
  char path[260];
  ASSERT_TRUE(platform::LibraryPath(Host(base + "\\" + deep + "\\kept.mp3"), path, sizeof path));
  EXPECT_EQ(std::string(path), standIn + "kept.mp3");
  ASSERT_TRUE(platform::LibraryPath(Host(base + "\\ok.mp3"), path, sizeof path));
  EXPECT_EQ(std::string(path), base + "\\ok.mp3");  // a path that fits keeps its form

  Song("D:\\Loop\\a.mp3");
  std::filesystem::create_directory_symlink(Host("D:\\Loop"), Host("D:\\Loop\\again"));
  result = false;
  ImportTree("D:\\Loop", {}, &result);
  EXPECT_TRUE(result);
  // The link leads back to a folder the walk is in: passed over, the file stored once.
  EXPECT_EQ(engine.GetSongCount(), 3);
  EXPECT_TRUE(
      Logged("Mervale::ImportScanFolder - Folder entered before (a link back into the "
             "walk) or gone, passed over: D:\\Loop\\again\\"));
}

// What a folder holds that is no music file, or leads back into the walk: each case is set up
// in D:\\M, imported as a tree on a worker with a time limit, and must end with the songs and
// the log line given.
struct HostileEntry {
  const char* what;
  std::function<bool(const std::filesystem::path& folder)> make;  // false: cannot be made here
  int songs;              // songs stored (the folder also holds one good song)
  const char* logged;     // a line that must have been logged ("" for none)
  bool needsPermissions;  // permissions are not enforced for root: not tried then
};

bool MakeSocket(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // A Unix socket address holds only a short path, and strncpy cuts a longer one. The length is
  // checked before bind, so a cut path never creates a socket under another name; the case then
  // counts as one that cannot be made here.
  const bool made = fd >= 0 && path.native().size() < sizeof(address.sun_path) &&
                    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  // Closing the descriptor does not remove the socket's file, so the import still meets it in the
  // folder.
  if (fd >= 0) close(fd);
  return made;
}

// Replaces the file named in the first "Importing" line of the import with a FIFO: the file
// was listed as a regular file, and is a FIFO when it is opened.
void SwapForFifo(const char* line, void* context) {
  auto* path = static_cast<std::filesystem::path*>(context);
  // Called with log lines while the import runs. An empty path means that the swap is done, so
  // later lines pass without effect.
  if (path->empty() || std::strstr(line, "Importing D:\\M\\swap.mp3") == nullptr) return;
  std::filesystem::remove(*path);
  (void)mkfifo(path->c_str(), 0644);
  // Disarms the listener, which would otherwise remove and remake the file at the next matching
  // line.
  path->clear();
}

TEST_F(FolderImportTest, HostileEntriesAreRefusedOrPassedOverWithoutHanging) {
  namespace fs = std::filesystem;
  // Static, so the lambda below can set it without a capture, and its address stays valid for the
  // log listener that receives it.
  static fs::path swapped;
  const std::vector<HostileEntry> cases = {
      {"FIFO", [](const fs::path& m) { return mkfifo((m / "x.mp3").c_str(), 0644) == 0; }, 1,
       "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\x.mp3", false},
      {"character device",
       [](const fs::path& m) {
         // Making a device node needs privileges. For an ordinary user this usually returns false,
         // and the case is reported as not tried.
         return mknod((m / "d.mp3").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
       },
       1, "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\d.mp3", false},
      {"socket", [](const fs::path& m) { return MakeSocket(m / "s.mp3"); }, 1,
       "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\s.mp3", false},
      {"link to /dev/zero",
       [](const fs::path& m) { return symlink("/dev/zero", (m / "z.mp3").c_str()) == 0; }, 1,
       "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\z.mp3", false},
      {"link to /dev/urandom",
       [](const fs::path& m) { return symlink("/dev/urandom", (m / "u.mp3").c_str()) == 0; }, 1,
       "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\u.mp3", false},
      {"link to a regular file",
       [](const fs::path& m) {
         // The target lies beside D:\M and not in it, so the walk can reach it only through the
         // link. Two songs are expected: this one and the good one.
         mervale_audio::WriteBytesTo(m.parent_path() / "Other" / "t.mp3",
                                     mervale_test::MpegAudio(5));
         // A relative link is resolved from the folder that holds it, here D:\M, so ".." is the
         // root of the D: drive.
         return symlink("../Other/t.mp3", (m / "l.mp3").c_str()) == 0;
       },
       2, "", false},
      {"folder named like music",
       [](const fs::path& m) { return fs::create_directory(m / "f.mp3"); }, 1,
       "Mervale::ImportSongs - Not a regular file, passed over: D:\\M\\f.mp3", false},
      {"loop of one link",
       [](const fs::path& m) { return symlink(".", (m / "self").c_str()) == 0; }, 1,
       "Mervale::ImportScanFolder - Folder entered before (a link back into the walk) or gone, "
       "passed over: D:\\M\\self\\",
       false},
      {"loop of three links",
       [](const fs::path& m) {
         fs::create_directories(m / "a");
         fs::create_directories(m / "b");
         fs::create_directories(m / "c");
         // The links lead from a to b, from b to c and from c back to a. Starting in a, the walk
         // goes through l1 and l2 and meets a again at l3, which gives the path a\l1\l2\l3 in the
         // log line.
         return symlink("../b", (m / "a" / "l1").c_str()) == 0 &&
                symlink("../c", (m / "b" / "l2").c_str()) == 0 &&
                symlink("../a", (m / "c" / "l3").c_str()) == 0;
       },
       1,
       "Mervale::ImportScanFolder - Folder entered before (a link back into the walk) or gone, "
       "passed over: D:\\M\\a\\l1\\l2\\l3\\",
       false},
      {"link to an ancestor",
       [](const fs::path& m) {
         fs::create_directories(m / "deep" / "er");
         // From deep\er, two steps up is D:\M itself, the folder where the walk began.
         return symlink("../..", (m / "deep" / "er" / "up").c_str()) == 0;
       },
       1,
       "Mervale::ImportScanFolder - Folder entered before (a link back into the walk) or gone, "
       "passed over: D:\\M\\deep\\er\\up\\",
       false},
      {"link to a folder outside",
       [](const fs::path& m) {
         mervale_audio::WriteBytesTo(m.parent_path() / "Other" / "o.mp3",
                                     mervale_test::MpegAudio(5));
         return symlink("../Other", (m / "other").c_str()) == 0;
       },
       2, "", false},
      {"unreadable folder",
       [](const fs::path& m) {
         mervale_audio::WriteBytesTo(m / "closed" / "c.mp3", mervale_test::MpegAudio(5));
         return chmod((m / "closed").c_str(), 0) == 0;
       },
       1, "Mervale::ImportScanFolder - Folder cannot be read, passed over: D:\\M\\closed\\", true},
      {"unreadable file",
       [](const fs::path& m) {
         mervale_audio::WriteBytesTo(m / "c.mp3", mervale_test::MpegAudio(5));
         // The file is still listed as a regular one, so it is not passed over by ImportSongs but
         // handed to ImportSong, which fails to open it. The swapped file below takes the same way
         // out.
         return chmod((m / "c.mp3").c_str(), 0) == 0;
       },
       1, "Mervale::ImportSong - Song doesn't qualify, can't open file", true},
      {"file swapped for a FIFO after listing",
       [](const fs::path& m) {
         mervale_audio::WriteBytesTo(m / "swap.mp3", mervale_test::MpegAudio(5));
         swapped = m / "swap.mp3";
         // The listener runs inside the engine's own logging of the "Importing" line, which comes
         // after the listing and before the open. That makes the swap happen at the same point
         // every time, with no race between threads.
         SetLogListener(SwapForFifo, &swapped);
         return true;
       },
       1, "Mervale::ImportSong - Song doesn't qualify, can't open file", false},
  };
  for (const HostileEntry& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsPermissions && geteuid() == 0) {
      std::printf("Not tried as root (permissions are not enforced): %s\n", c.what);
      continue;
    }
    const fs::path m = Host("D:\\M");
    std::error_code ignored;
    // A closed folder left by an earlier case could not be emptied by remove_all, so its
    // permissions are restored first. Usually there is no such folder, and the error is ignored.
    fs::permissions(m / "closed", fs::perms::owner_all, ignored);
    fs::remove_all(Host("D:\\"), ignored);
    // The index of the case goes into the name, good0.mp3, good1.mp3 and so on. The engine keeps
    // its songs from case to case, and a path it already holds would not be announced as a new
    // song.
    Song("D:\\M\\good" + std::to_string(&c - cases.data()) + ".mp3");  // a new song each time
    if (!c.make(m)) {
      std::printf("Cannot be made here, not tried: %s\n", c.what);
      continue;
    }
    // Several cases expect the same log text, such as the last two, so lines from earlier cases
    // must not count.
    LogCaptureStart();
    bool result = false;
    std::atomic<bool> finished{false};
    // Looks every 50 milliseconds, 200 times, so an import gets about ten seconds. A thread
    // blocked in opening or reading a file cannot be ended from outside, so the whole process is
    // ended instead, without destructors.
    std::thread limit([&] {
      for (int i = 0; i < 200 && !finished; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!finished) {
        std::fprintf(stderr, "The import of \"%s\" hangs: failing the test\n", c.what);
        std::_Exit(1);
      }
    });
    const std::vector<std::string> messages = ImportTree("D:\\M", {}, &result);
    // Must be set before the join. The limit thread then ends at its next look, and does not wait
    // out the ten seconds and end the process.
    finished = true;
    limit.join();
    // The listener is removed after every case, so that the log lines of later cases and tests do
    // not reach it.
    SetLogListener(nullptr, nullptr);
    EXPECT_TRUE(result);
    if (c.logged[0] != '\0') {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
    // rfind from position 0 finds "song " only at the very start of a text, so start and done
    // lines are not counted.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("song ", 0) == 0; }),
              c.songs);
    // Restored at once, also for the last case, so that whatever clears the folder afterwards can
    // delete what is in it.
    fs::permissions(m / "closed", fs::perms::owner_all, ignored);
    fs::permissions(m / "c.mp3", fs::perms::owner_all, ignored);
  }
}

// A start folder too long to store that is no folder gets no stand-in drive: refused.
TEST_F(FolderImportTest, TooLongStartFolderIsRefused) {
  // 3 + 260 = 263 characters, over the limit of 259 even before a backslash is added.
  std::string folder = "D:\\" + std::string(260, 'z');
  VXList<TVXPath> skip;
  // The run is marked active so that the refusal comes from the length of the path and not from a
  // missing run.
  engine.importActive = true;
  EXPECT_FALSE(engine.ImportScanFolder(window, kImportMpeg, folder.data(), skip));
  EXPECT_FALSE(engine.ImportSingleFolder(window, kImportMpeg, folder.data(), nullptr));
  engine.importActive = false;
}

TEST_F(FolderImportTest, SingleFolderAddsTheBackslashAndSkipsSubfolders) {
  Song("D:\\One\\a.mp3");
  Song("D:\\One\\sub\\b.mp3");
  // The array has room for the text and its terminator only, so the backslash cannot be added in
  // place.
  char folder[] = "D:\\One";
  bool result = false;
  const std::vector<Received> messages =
      Run([&] { result = engine.ImportSingleFolder(window, kImportMpeg, folder, nullptr); });
  EXPECT_TRUE(result);
  EXPECT_FALSE(engine.importActive);
  // Unlike a tree or favourites import, a single folder is not announced with a start line. The
  // song in "sub" is absent.
  EXPECT_EQ(Describe(messages),
            (std::vector<std::string>{"song D:\\One\\a.mp3", "done D:\\One\\ 1"}));
  EXPECT_TRUE(Logged("Mervale::ImportSingleFolder - Importing from D:\\One\\"));
}

TEST_F(FolderImportTest, FavoritesImportEachAcceptedFolderAndPause) {
  Song("D:\\Fav1\\a.mp3");
  Song("D:\\Fav1\\sub\\not.mp3");
  Song("D:\\Skip\\s.mp3");
  Song("D:\\Fav2\\b.wav");
  VXList<TVXPath> favorites = Paths({"D:\\Fav1", "D:\\Skip\\", "D:\\Fav2\\"});
  VXList<TVXPath> skip = Paths({"D:\\Skip"});
  bool result = false;
  // A steady clock, so that a change of the system time cannot distort the measured pause.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Received> messages = Run(
      [&] { result = engine.ImportFavorites(window, kImportMpeg | kImportWav, favorites, skip); });
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(result);
  EXPECT_FALSE(engine.importActive);
  // Subfolders of a favourite are not searched; b.wav holds MPEG audio, which content decides.
  EXPECT_EQ(
      Describe(messages),
      (std::vector<std::string>{"start D:\\Fav1\\", "song D:\\Fav1\\a.mp3", "done D:\\Fav1\\ 1",
                                "start D:\\Fav2\\", "song D:\\Fav2\\b.wav", "done D:\\Fav2\\ 1"}));
  // Three favourites in 60 milliseconds means at least 20 for each. Only a lower bound is checked,
  // since a busy machine may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(60));  // three pauses, the refused one included
  EXPECT_TRUE(Logged("Mervale::ImportFavorites - Importing from D:\\Fav1\\"));

  VXList<TVXPath> none;
  // Drops the lines of the first import, so that the empty list can be shown to log its start line
  // and nothing else.
  LogCaptureStart();
  EXPECT_TRUE(engine.ImportFavorites(window, kImportMpeg, none, skip));
  EXPECT_EQ(LinesStartingWith("Mervale::"),
            std::vector<std::string>{"Mervale::ImportFavorites - Start"});
}

TEST_F(FolderImportTest, StopFromAnotherThreadEndsALongImport) {
  constexpr int kFiles = 400;
  // The names run from 1000.mp3 to 1399.mp3. There are many files so that the import is still at
  // work when the stop arrives after the first song.
  for (int i = 0; i < kFiles; ++i) Song("D:\\Long\\sub\\" + std::to_string(1000 + i) + ".mp3");
  Song("D:\\Long\\parent.mp3");
  // Starts as true so that the false expected below can come only from the import. It is atomic
  // because the worker writes it.
  std::atomic<bool> result{true};
  char folder[] = "D:\\Long";
  VXList<TVXPath> skip;
  // Started by hand and not through Run, because this thread has to read the messages and call
  // KillImport while the import is going on. The folder and the list are held by reference and
  // must outlive the join.
  std::thread worker([&] { result = engine.ImportAllFolders(window, kImportMpeg, folder, skip); });
  // Stop once the first song has been announced.
  MSG msg;
  std::vector<Received> messages;
  while (PeekMessageWait(&msg, window, 5000)) {
    messages.push_back(Take(msg));
    if (msg.message == WM_IMPORT_FOUNDSONG) break;
  }
  engine.KillImport();
  // Joined before the remaining messages are read, so that everything the worker posted up to its
  // end is in the queue and gets checked.
  worker.join();
  while (PeekMessageWait(&msg, window, 0)) messages.push_back(Take(msg));

  EXPECT_FALSE(result);
  EXPECT_FALSE(engine.importActive);
  EXPECT_LT(engine.GetSongCount(), kFiles);
  EXPECT_TRUE(Logged("Mervale::KillImport - Killing import process"));
  EXPECT_TRUE(
      Logged("Mervale::ImportScanFolder - ImportSongs failed or cancelled, returning false"));
  // The parent folder is never reached and no folder report follows the stop.
  for (const Received& m : messages) {
    // Subfolders come first, so the stop falls within "sub": its report is never sent, and D:\Long
    // itself is never announced.
    EXPECT_NE(m.message, WM_IMPORT_FOLDERDONE);
    if (m.message == WM_IMPORT_STARTFOLDER) {
      EXPECT_EQ(m.text, "D:\\Long\\sub\\");
    }
  }
}

TEST(KillImportTest, DoesNothingBeforeInitialize) {
  MVRENG_CMervale engine;
  // Set by hand so that an effect would show: after Initialize a stop ends the run, but here the
  // flag must still be true afterwards.
  engine.importActive = true;
  engine.KillImport();
  EXPECT_TRUE(engine.importActive);
}

// What a tree import passed over reaches its listener, each with its reason, in the order the
// walk met it; the songs and messages are those of an import without a listener.
TEST_F(FolderImportTest, TheListenerHearsWhatTheWalkPassedOverAndTheFormatsLeftOut) {
  using Refusal = MVRENG_CMervale::ImportRefusal;
  Song("D:\\M\\good.mp3");
  // Too long to store even through a drive standing for D:\\M: "Y:\\" + 200 + 1 + 60.
  const std::string longName = std::string(200, 'w') + "\\" + std::string(56, 'l') + ".mp3";
  Song("D:\\M\\" + longName);
  Write("D:\\M\\left.flac", "a format not selected");
  Write("D:\\M\\notes.txt", "no format at all");
  ASSERT_EQ(mkfifo(Host("D:\\M\\x.mp3").c_str(), 0644), 0);
  ASSERT_EQ(symlink(".", Host("D:\\M\\self").c_str()), 0);
  mervale_test::HeardPassedOver listener;
  engine.SetImportListener(&listener);
  bool result = false;
  const std::vector<std::string> messages = ImportTree("D:\\M", {}, &result);
  engine.SetImportListener(nullptr);
  EXPECT_TRUE(result);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"start D:\\M\\" + std::string(200, 'w') + "\\",
                                      "start D:\\M\\", "song D:\\M\\good.mp3", "done D:\\M\\ 1"}));
  const std::vector<std::pair<std::string, Refusal>> expected = {
      {"D:\\M\\self\\", Refusal::kFolderEnteredBefore},
      {"D:\\M\\" + longName, Refusal::kPathTooLong},
      {"D:\\M\\x.mp3", Refusal::kNotRegularFile},
      {"D:\\M\\left.flac", Refusal::kFormatLeftOut},
  };
  EXPECT_EQ(listener.heard, expected);
}

// What an update lends the import: it takes the files it knows from the listing (counted, not
// handed over, nothing logged for them), and a new file that is a gone song moves that song.
class LentFiles final : public MVRENG_CMervale::KnownFiles {
 public:
  bool Take(const char* path, int32_t format, int64_t size, int64_t) override {
    taken.push_back(std::string(path) + " " + std::to_string(format) + " " + std::to_string(size));
    return std::string(path).find("known") != std::string::npos;
  }
  int32_t MovedFrom(const TMVR_Song& fresh) override {
    return std::string(fresh.FilePath).find("moved") != std::string::npos ? movedFrom : -1;
  }
  void Moved(const TMVR_Song& song, bool stored) override {
    moved.push_back(std::string(song.FilePath) + (stored ? "" : " not stored"));
  }
  int32_t movedFrom = -1;
  std::vector<std::string> taken, moved;
};

TEST_F(FolderImportTest, KnownFilesAreTakenFromTheListingAndAMovedFileKeepsItsSong) {
  Song("C:\\Old\\a.mp3");
  TMVR_ImportEntry first = Entry("C:\\Old\\a.mp3", kFormatMpeg);
  int32_t id = -1;
  Run([&] { id = engine.ImportSong(window, kImportMpeg, first, true, nullptr); });
  ASSERT_EQ(id, 0);
  TMVR_Song old;
  ASSERT_TRUE(engine.GetSong(0, old, false));
  old.Plays = 2;
  old.Flags = kDeletedMark | kGoneMark | 0x10;
  ASSERT_TRUE(engine.UpdateSong(old));
  Song("D:\\M\\known.mp3");
  Song("D:\\M\\moved.mp3");
  Song("D:\\M\\new.mp3");
  LentFiles lent;
  lent.movedFrom = 0;
  engine.SetKnownFiles(&lent);
  LogCaptureStart();
  bool result = false;
  const std::vector<std::string> messages = ImportTree("D:\\M", {}, &result);
  engine.SetKnownFiles(nullptr);
  EXPECT_TRUE(result);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"start D:\\M\\", "song D:\\M\\new.mp3", "done D:\\M\\ 3"}));
  EXPECT_EQ(lent.taken.size(), 3u);
  EXPECT_EQ(lent.moved, std::vector<std::string>{"D:\\M\\moved.mp3"});
  EXPECT_TRUE(LinesStartingWith("\r\n\r\nMervale::ImportSong - Importing D:\\M\\known").empty());
  TMVR_Song moved;
  ASSERT_TRUE(engine.GetSong(0, moved, false));
  EXPECT_STREQ(moved.FilePath, "D:\\M\\moved.mp3");
  EXPECT_EQ(moved.Plays, 2);
  EXPECT_EQ(moved.Flags, 0x10u);        // the update's gone mark went with the move
  EXPECT_EQ(engine.GetSongCount(), 2);  // the moved song and the new one
  EXPECT_TRUE(Logged("CMervale::MoveSong - Moved id = 0 from C:\\Old\\a.mp3 to D:\\M\\moved.mp3"));
}

// A list of files is imported folder by folder, as a tree import announces its folders.
TEST_F(FolderImportTest, AFileListIsAnnouncedFolderByFolder) {
  Song("D:\\A\\1.mp3");
  Song("D:\\A\\2.mp3");
  Song("D:\\B\\3.mp3");
  VXList<TMVR_ImportEntry> files;
  for (const char* path : {"D:\\A\\1.mp3", "D:\\A\\2.mp3", "D:\\B\\3.mp3", "D:\\B\\none.mp3"}) {
    files.Add(Entry(path, kFormatMpeg));
  }
  bool result = false;
  const std::vector<Received> messages =
      Run([&] { result = engine.ImportFileList(window, kImportMpeg, files); });
  EXPECT_TRUE(result);
  EXPECT_FALSE(engine.importActive);
  EXPECT_EQ(Describe(messages),
            (std::vector<std::string>{"start D:\\A\\", "song D:\\A\\1.mp3", "song D:\\A\\2.mp3",
                                      "done D:\\A\\ 2", "start D:\\B\\", "song D:\\B\\3.mp3",
                                      "done D:\\B\\ 2"}));
}

// Names a library path cannot hold are passed over, told to the listener with their host path
// and the reason, and logged; the songs beside them are stored as ever. One case per place the
// walk meets such a name.
TEST_F(FolderImportTest, NamesThatCannotBeStoredArePassedOverAndTold) {
  using Refusal = MVRENG_CMervale::ImportRefusal;
  struct Case {
    const char* what;
    const char* hostName;  // made under D:\M
    bool folder;           // a folder holding a song, else a song
    int flags;
    bool told;  // whether the listener hears of it
  };
  const Case cases[] = {
      {"a song", "a\\b.mp3", false, kImportMpeg, true},
      {"a song of a format left out", "c\\d.mp3", false, kImportWav, true},
      {"a folder", "e\\f", true, kImportMpeg, true},
      {"a file that is no music", "g\\h.txt", false, kImportMpeg, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Host("D:\\M"));
    const std::string good = "D:\\M\\good" + std::to_string(round++) + ".mp3";  // new each time
    Song(good);
    const std::filesystem::path odd = Host("D:\\M") / c.hostName;
    if (c.folder) {
      std::filesystem::create_directories(odd);
      ASSERT_TRUE(mervale_test::WriteBytesTo(odd / "inside.mp3", mervale_test::MpegAudio(5)));
    } else {
      ASSERT_TRUE(mervale_test::WriteBytesTo(odd, mervale_test::MpegAudio(5)));
    }
    mervale_test::HeardPassedOver listener;
    engine.SetImportListener(&listener);
    LogCaptureStart();
    bool result = false;
    const std::vector<std::string> messages = ImportTree("D:\\M", {}, &result, c.flags);
    engine.SetImportListener(nullptr);
    EXPECT_TRUE(result);
    if (c.flags == kImportMpeg) {
      EXPECT_EQ(messages,
                (std::vector<std::string>{"start D:\\M\\", "song " + good, "done D:\\M\\ 1"}));
    }
    std::vector<std::pair<std::string, Refusal>> expected;
    if (c.told) expected.push_back({odd.string(), Refusal::kNameNotStorable});
    std::vector<std::pair<std::string, Refusal>> heard;
    for (const auto& item : listener.heard) {
      if (item.second != Refusal::kFormatLeftOut) heard.push_back(item);
    }
    EXPECT_EQ(heard, expected);
    bool logged = false;
    for (const std::string& line : LogCaptured()) {
      logged = logged || line.find(odd.string()) != std::string::npos;
    }
    EXPECT_EQ(logged, c.told);
    LogCaptureStop();
  }
}

}  // namespace
