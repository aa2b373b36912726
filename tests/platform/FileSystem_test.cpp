// Tests of the file streams and file operations on library paths: round trips, the range copy
// on both of its ways (kernel copy and buffer loop), and refusals of bad input.

#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

using mervale_test::ReadAll;

// Runs the stream and file functions on library paths and checks the outcome on the host's side,
// mostly by reading the file again through ReadAll. WriteFile lays down a starting file and closes
// it, so its bytes are on the host before a test opens its own stream. RandomBytes supplies
// contents in which a shifted or stale range would show. The later tests mix positional access
// with a stream's buffer and use the fault counter to see how many steps a write takes.
void WriteFile(const char* path, const std::string& bytes) {
  FILE* file = platform::OpenFile(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_TRUE(platform::WriteBytes(file, bytes.data(), bytes.size()));
  ASSERT_TRUE(platform::CloseFile(file));
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and a failure can be repeated. The low byte of each 32-bit output is kept.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random());
  }
  return bytes;
}

class FileSystemTest : public testing::Test {
 protected:
  // Gives each test a fresh drive folder; the folder test counts the entries in it and would fail
  // on leftovers.
  void SetUp() override { mervale_test::ResetDrive('C'); }
};

TEST_F(FileSystemTest, WritesReadsAndSeeksThroughLibraryPaths) {
  WriteFile("C:\\data.bin", "0123456789");
  // Spelled in another case than the file was made with; it must open the same file, not miss it
  // on a case-sensitive host.
  FILE* file = platform::OpenFile("C:\\DATA.BIN", "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::SeekFile(file, 4));
  EXPECT_EQ(platform::TellFile(file), 4);
  char buffer[16] = {};
  // Sixteen bytes are asked for but only six follow position 4. The short count is the result, and
  // the zeroed buffer ends the text for the comparison below.
  EXPECT_EQ(platform::ReadBytes(file, buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "456789");
  // C requires a seek between reading and writing on an update stream, unless the read met the end
  // of the file.
  ASSERT_TRUE(platform::SeekFile(file, 2));
  ASSERT_TRUE(platform::WriteBytes(file, "ab", 2));
  // ReadAll opens the file on its own and cannot see bytes still in this stream's buffer, so they
  // must go out first.
  ASSERT_TRUE(platform::SyncFile(file));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "data.bin"), "01ab456789");
  EXPECT_FALSE(platform::SeekFile(file, -1));
  ASSERT_TRUE(platform::CloseFile(file));
}

TEST_F(FileSystemTest, CopiesARangeToTheEndOfAnotherFile) {
  // "ab" makes the kernel copy refuse the target (append mode), so the buffer loop runs.
  for (const char* targetMode : {"r+b", "ab"}) {
    const std::string source = RandomBytes(3 << 20, 7);
    WriteFile("C:\\from.bin", source);
    WriteFile("C:\\to.bin", "head");
    FILE* from = platform::OpenFile("C:\\from.bin", "rb");
    FILE* to = platform::OpenFile("C:\\to.bin", targetMode);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    char head[5] = {};
    ASSERT_EQ(platform::ReadBytes(from, head, 4), 4u);  // the copy leaves `from` where it stood
    // The source has 3145728 bytes, so length is 3144727. Copying from 1000 ends just before the
    // last byte, which leaves out both ends of the source and would show an offset that is wrong
    // by one.
    const int64_t length = source.size() - 1001;
    // The "r+b" stream stands at 0, yet the copy must go after "head". Both modes must end with
    // the target at 4 + length.
    ASSERT_TRUE(platform::CopyFileRange(from, 1000, to, length)) << targetMode;
    EXPECT_EQ(platform::TellFile(to), 4 + length);
    EXPECT_EQ(platform::TellFile(from), 4);
    ASSERT_EQ(platform::ReadBytes(from, head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), source.substr(4, 4));
    // Written with no seek in between, so it lands right behind the copied range only if the copy
    // left the stream's position correct.
    ASSERT_TRUE(platform::WriteBytes(to, "tail", 4));
    EXPECT_FALSE(platform::CopyFileRange(from, source.size() - 10, to, 11));  // source too short
    ASSERT_TRUE(platform::CloseFile(from));
    ASSERT_TRUE(platform::CloseFile(to));
    const std::string copied = ReadAll(DriveFolder('C') / "to.bin");
    // A lower bound, not an exact size: the refused copy above may have put some of the ten
    // available bytes behind "tail".
    ASSERT_GE(copied.size(), 8 + length) << targetMode;
    EXPECT_TRUE(copied.compare(0, 4 + length, "head" + source.substr(1000, length)) == 0);
    EXPECT_EQ(copied.substr(4 + length, 4), "tail") << targetMode;
  }
}

TEST_F(FileSystemTest, RenamesOverAnExistingFileAndRemoves) {
  WriteFile("C:\\new.wdb", "new");
  WriteFile("C:\\Wexbridge.wdb", "old");
  // The target's case differs from the existing "Wexbridge.wdb", so the rename has to find that
  // entry and replace it instead of making a second file.
  ASSERT_TRUE(platform::RenameFile("C:\\new.wdb", "C:\\wexbridge.wdb"));
  EXPECT_FALSE(platform::FileExists("C:\\new.wdb"));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "Wexbridge.wdb"), "new");  // the existing name is kept
  ASSERT_TRUE(platform::SyncFolderOf("C:\\Wexbridge.wdb"));
  ASSERT_TRUE(platform::RemoveFile("C:\\WEXBRIDGE.WDB"));
  EXPECT_FALSE(platform::FileExists("C:\\Wexbridge.wdb"));
  EXPECT_FALSE(platform::RemoveFile("C:\\Wexbridge.wdb"));
  EXPECT_FALSE(platform::RenameFile("C:\\missing", "C:\\other"));
}

TEST_F(FileSystemTest, ReportsStatusAndCreatesFolders) {
  ASSERT_TRUE(platform::CreateFolders("C:\\Lib\\A\\B"));
  EXPECT_TRUE(platform::CreateFolders("C:\\lib\\a"));  // already there
  // One entry proves that "C:\lib\a" was matched to the existing "Lib" and did not add a "lib"
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(DriveFolder('C')), {}), 1);
  WriteFile("C:\\Lib\\A\\f.mp3", "12345");
  // The file clock may have another epoch than Unix time, so the seconds are converted before they
  // are set.
  fs::last_write_time(DriveFolder('C') / "Lib/A/f.mp3",
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds(std::chrono::seconds(1015491900))));
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus("C:\\lib\\a\\F.MP3", &status));
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(status.modifiedTime, 1015491900);
  EXPECT_FALSE(status.isDirectory);
  ASSERT_TRUE(platform::GetFileStatus("C:\\Lib\\A\\B", &status));
  EXPECT_TRUE(status.isDirectory);
  EXPECT_FALSE(platform::GetFileStatus("C:\\Lib\\none", &status));
  EXPECT_FALSE(platform::CreateFolders("C:\\Lib\\A\\f.mp3\\sub"));  // under a file
}

TEST_F(FileSystemTest, RefusesBadInput) {
  EXPECT_EQ(platform::OpenFile("C:\\missing.wdb", "rb"), nullptr);
  EXPECT_EQ(platform::OpenFile("Q:\\unmapped.wdb", "wb"), nullptr);
  EXPECT_EQ(platform::OpenFile(nullptr, "rb"), nullptr);
  EXPECT_EQ(platform::OpenFile("C:\\x", nullptr), nullptr);
  EXPECT_FALSE(platform::CloseFile(nullptr));
  EXPECT_FALSE(platform::WriteBytes(nullptr, "x", 1));
  EXPECT_EQ(platform::ReadBytes(nullptr, nullptr, 1), 0u);
  EXPECT_FALSE(platform::FlushFile(nullptr));
  EXPECT_FALSE(platform::SyncFile(nullptr));
  // Minus one, because 0 is a valid position and could not mark a failure.
  EXPECT_EQ(platform::TellFile(nullptr), -1);
  EXPECT_FALSE(platform::CopyFileRange(nullptr, 0, nullptr, 1));
  EXPECT_FALSE(platform::FileExists("Q:\\x"));
  EXPECT_FALSE(platform::SyncFolderOf("Q:\\x"));
  EXPECT_FALSE(platform::CreateFolders("Q:\\x"));
  EXPECT_FALSE(platform::GetFileStatus("C:\\x", nullptr));
}

}  // namespace

// A positional write replaces bytes a buffered read had already taken in, goes out in one piece
// beside the stream's buffer, and is counted as a single step whose injected short write leaves
// exactly its first half.
TEST_F(FileSystemTest, WriteAtReplacesBytesInOnePieceBesideTheBuffer) {
  const std::string old = RandomBytes(3 * 4096, 5);
  WriteFile("C:\\records", old);
  FILE* file = platform::OpenFile("C:\\records", "r+b");
  ASSERT_NE(file, nullptr);
  char first[16];
  ASSERT_EQ(platform::ReadBytes(file, first, sizeof first), sizeof first);  // fills the buffer
  // At offset 100 the record covers bytes 100 to 4587 and so crosses the 4096 boundary, where a
  // write split by block would take two steps.
  const std::string record = RandomBytes(4488, 6);
  // Restarts the step count, so the open and writes of the setup are not counted with WriteAt.
  platform::ClearFaults();
  ASSERT_TRUE(platform::WriteAt(file, 100, record.data(), record.size()));
  EXPECT_EQ(platform::FaultStepsTaken(), 1);
  std::string expected = old;
  expected.replace(100, record.size(), record);
  EXPECT_EQ(ReadAll(DriveFolder('C') / "records"), expected);  // no flush needed
  std::string readBack(record.size(), '\0');
  // The first read had buffered old bytes from this range; reading it again through the stream
  // must give the new record, not those.
  ASSERT_TRUE(platform::SeekFile(file, 100));
  ASSERT_EQ(platform::ReadBytes(file, readBack.data(), readBack.size()), readBack.size());
  EXPECT_EQ(readBack, record);

  const std::string next = RandomBytes(4488, 7);
  platform::ClearFaults();
  platform::SetFaultAt(1, platform::FaultAction::kFail, ENOSPC);
  EXPECT_FALSE(platform::WriteAt(file, 100, next.data(), next.size()));
  EXPECT_EQ(errno, ENOSPC);
  // Half of 4488 is 2244, so bytes 100 to 2343 come from the new record and the rest still holds
  // the previous one.
  expected.replace(100, next.size() / 2, next.substr(0, next.size() / 2));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "records"), expected);
  platform::ClearFaults();
  EXPECT_FALSE(platform::WriteAt(file, -1, next.data(), next.size()));
  ASSERT_TRUE(platform::CloseFile(file));
}

TEST_F(FileSystemTest, ReadAtSeesBufferedWritesAndStopsAtTheEnd) {
  WriteFile("C:\\positions", RandomBytes(8192, 8));
  FILE* file = platform::OpenFile("C:\\positions", "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::SeekFile(file, 8000));
  ASSERT_TRUE(platform::WriteBytes(file, "buffered", 8));  // still in the stream's buffer
  char got[16] = {};
  // The file itself still has random bytes at 8000, so ReadAt must take the stream's pending write
  // into account.
  EXPECT_EQ(platform::ReadAt(file, 8000, got, 8), 8u);
  EXPECT_EQ(std::string(got, 8), "buffered");
  EXPECT_EQ(platform::ReadAt(file, 8188, got, sizeof got), 4u);  // the last four bytes
  // A bad offset gives 0, the same count as a read at the end of the file.
  EXPECT_EQ(platform::ReadAt(file, -1, got, sizeof got), 0u);
  ASSERT_TRUE(platform::CloseFile(file));
}

TEST_F(FileSystemTest, StatusOfAnOpenStreamIsThatOfItsFile) {
  WriteFile("C:\\open-status", std::string(1234, 'x'));
  FILE* file = platform::OpenFile("C:\\open-status", "rb");
  ASSERT_NE(file, nullptr);
  platform::FileStatus byStream, byPath;
  ASSERT_TRUE(platform::GetOpenFileStatus(file, &byStream));
  ASSERT_TRUE(platform::GetFileStatus("C:\\open-status", &byPath));
  EXPECT_EQ(byStream.size, 1234);
  EXPECT_EQ(byStream.modifiedTime, byPath.modifiedTime);
  EXPECT_FALSE(byStream.isDirectory);
  EXPECT_FALSE(platform::GetOpenFileStatus(nullptr, &byStream));
  ASSERT_TRUE(platform::CloseFile(file));
}

namespace {

// Only a regular file opens, in every mode, and the open of a FIFO or a device never waits
// (a FIFO without a writer would block a plain open for ever).
TEST_F(FileSystemTest, OnlyRegularFilesOpenAndNothingElseBlocks) {
  const fs::path folder = DriveFolder('C') / "Odd";
  fs::create_directories(folder / "dir");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  // The link itself lies in the folder but leads to a device, so the check must judge what is
  // opened, not the link.
  fs::create_symlink("/dev/zero", folder / "zero");
  struct Case {
    const char* path;
    // The errno expected when the open is refused; the FIFO and the device share EINVAL, a folder
    // has its own value.
    int error;
  };
  const Case cases[] = {
      {"C:\\Odd\\fifo", EINVAL}, {"C:\\Odd\\zero", EINVAL}, {"C:\\Odd\\dir", EISDIR}};
  for (const Case& c : cases) {
    for (const char* mode : {"rb", "r+b", "ab"}) {
      // Cleared so that a value left by the previous case cannot pass the check.
      errno = 0;
      EXPECT_EQ(platform::OpenFile(c.path, mode), nullptr) << c.path << " " << mode;
      // A FIFO without a reader refuses a write-only open itself (ENXIO).
      EXPECT_TRUE(errno == c.error || (c.error == EINVAL && errno == ENXIO))
          << c.path << " " << mode << ": " << errno;
    }
  }
  // "w" would empty what it opens: a FIFO is refused before that, a regular file is emptied.
  EXPECT_EQ(platform::OpenFile("C:\\Odd\\fifo", "wb"), nullptr);
  WriteFile("C:\\Odd\\plain", "bytes");
  // Opening in this mode empties the five-byte file at once, so its size is 0 below although
  // nothing was written.
  FILE* file = platform::OpenFile("C:\\Odd\\plain", "w+b");
  ASSERT_NE(file, nullptr);
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetOpenFileStatus(file, &status));
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(status.size, 0);
  EXPECT_TRUE(platform::CloseFile(file));
}

}  // namespace

namespace {

// The files the program makes and owns are never opened through a symbolic link planted at their
// name: the open fails with ELOOP and the link's target is left as it was (a dangling link makes
// no file). A regular file left at the name of a file made anew is replaced.
TEST_F(FileSystemTest, NoFileTheProgramOwnsIsOpenedThroughALink) {
  const fs::path folder = DriveFolder('C') / "Lib";
  const fs::path name = folder / "own", victim = folder / "victim";
  const auto open = [](const char* mode) {
    FILE* file = platform::OpenFile("C:\\Lib\\own", mode);
    const bool opened = file != nullptr;
    if (opened) {
      EXPECT_TRUE(platform::CloseFile(file));
    }
    return opened;
  };
  const struct {
    const char* what;
    std::function<bool()> act;  // true when it succeeded
  } cases[] = {
      {"a file made anew", [&] { return open("w+bx"); }},
      {"a file read without following links", [&] { return open("rbn"); }},
      {"a file written without following links", [&] { return open("r+bn"); }},
      {"the lock file",
       [&] {
         platform::ProcessLock lock;
         long holder = 0;
         const bool taken = lock.Acquire(name.string(), &holder);
         EXPECT_EQ(holder, taken ? 0 : -1);
         return taken;
       }},
      {"a private file's temporary file",
       [&] {
         fs::rename(name, folder / "own.new");
         return platform::WritePrivateFile(name.string(), "token");
       }},
  };
  for (const auto& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", a dangling link" : ""));
      mervale_test::ResetDrive('C');
      fs::create_directories(folder);
      if (!dangling) WriteFile("C:\\Lib\\victim", "victim");
      fs::create_symlink(victim, name);
      errno = 0;
      EXPECT_FALSE(c.act());
      EXPECT_EQ(errno, ELOOP);
      if (dangling) {
        EXPECT_FALSE(fs::exists(victim));
      } else {
        EXPECT_EQ(ReadAll(victim), "victim");
      }
    }
  }
  // A file left at the name of one made anew is replaced, never written through.
  mervale_test::ResetDrive('C');
  fs::create_directories(folder);
  WriteFile("C:\\Lib\\victim", "victim");
  fs::create_hard_link(victim, name);
  EXPECT_TRUE(open("w+bx"));
  EXPECT_EQ(ReadAll(victim), "victim");
  EXPECT_EQ(fs::file_size(name), 0u);
  // A link at a private file's own name is replaced by the file, its target left alone.
  fs::remove(name);
  fs::create_symlink(victim, name);
  EXPECT_TRUE(platform::WritePrivateFile(name.string(), "token"));
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(ReadAll(name), "token");
  EXPECT_EQ(ReadAll(victim), "victim");
}

}  // namespace
