// Tests of CFileObj: its state after construction, opening by library path, reading, seeking
// with a virtual start and a data area, writing, copies and refusals.

#include "streams/CFileObj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Runs CFileObj against a real 16-byte file in which each byte is the hex digit of its own offset,
// so what a read returns shows where the stream stood. SetUp rebuilds drive C and that file before
// each test; the stream is given library paths such as C:\s\data.bin, while the fixtures write
// through the drive's host folder. The tests take a stream from unopened through seeking, reading
// and writing to closed, then compare Copy, which gets a file of its own, with assignment, which
// leaves two objects on one file. Refused calls answer 0 and unset positions are -1.
class CFileObjTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    mervale_test::WriteBytesTo(mervale_test::DriveFolder('C') / "s" / "data.bin",
                               "0123456789abcdef");
  }
  static constexpr const char* kPath = "C:\\s\\data.bin";
};

TEST_F(CFileObjTest, NewStreamIsClosedWithEmptyPathAndUnsetPositions) {
  CFileObj stream;
  EXPECT_EQ(stream.IsOpen(), 0);
  EXPECT_EQ(stream.Type(), 1);
  EXPECT_EQ(stream.GetDataStart(), -1);
  EXPECT_EQ(stream.GetDataEnd(), -1);
  EXPECT_EQ(stream.References(), 1);
  char path[260];
  // Filled with 'x' so that the empty string below can only come from GetFilePath writing the
  // terminator itself.
  std::memset(path, 'x', sizeof(path));
  stream.GetFilePath(path);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(stream.FilePath()[0], '\0');
  EXPECT_EQ(stream.Tell(), -1);
  EXPECT_EQ(stream.Size(), -1);
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
}

TEST_F(CFileObjTest, ReadsAndSeeksFromEachOrigin) {
  CFileObj stream;
  ASSERT_NE(stream.Open(kPath, 0, 0), 0);
  EXPECT_EQ(stream.IsOpen(), 1);
  EXPECT_STREQ(stream.FilePath(), kPath);
  EXPECT_EQ(stream.Size(), 16);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(stream.Tell(), 4);
  // Origin 1 counts from the current position: 4 + 2 = 6, so the next two bytes are "67".
  EXPECT_EQ(stream.Seek(2, 1), 1);
  EXPECT_EQ(stream.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "67");
  // Origin 2 counts from the end of the file: 16 - 3 = 13.
  EXPECT_EQ(stream.Seek(-3, 2), 1);
  EXPECT_EQ(stream.Read(buffer, 8), 3);  // only three bytes remain
  EXPECT_EQ(std::string(buffer, 3), "def");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.Seek(-1, 0), 0);  // before the start: refused, position kept
  EXPECT_EQ(stream.Tell(), 16);
  stream.Close();
  EXPECT_EQ(stream.IsOpen(), 0);
  // The path outlives the close, so IsOpen and not an empty path tells whether a file is held.
  EXPECT_STREQ(stream.FilePath(), kPath);
}

TEST_F(CFileObjTest, VirtualStartAndDataAreaAddressPartsOfTheFile) {
  CFileObj stream;
  ASSERT_NE(stream.Open(kPath, 0, 0), 0);
  EXPECT_EQ(stream.SetVirtualStart(-2), 0);
  ASSERT_EQ(stream.SetVirtualStart(10), 1);
  EXPECT_EQ(stream.GetVirtualStart(), 10);
  // Origin 0 now counts from the virtual start: 10 + 1 = 11, the byte 'b'. Tell is relative to it
  // as well and gives 2 after the read, not 12.
  ASSERT_EQ(stream.Seek(1, 0), 1);
  char buffer[8] = {};
  ASSERT_EQ(stream.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(stream.Tell(), 2);

  EXPECT_EQ(stream.DataSize(), 16);  // no area: the whole file
  ASSERT_EQ(stream.SetDataOffsets(4, 8), 1);
  EXPECT_EQ(stream.GetDataStart(), 4);
  EXPECT_EQ(stream.GetDataEnd(), 8);
  EXPECT_EQ(stream.DataSize(), 4);
  // The area's offsets count from the file's first byte although the virtual start is still 10: 4
  // + 1 = 5. The end, 8, is exclusive, which leaves bytes 5, 6 and 7.
  ASSERT_EQ(stream.SeekToData(1), 1);
  EXPECT_EQ(stream.ReadData(buffer, 8), 3);  // never past the area's end
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_EQ(stream.ReadData(buffer, 8), 0);
}

TEST_F(CFileObjTest, CreateWritesAndReopenReadsBack) {
  const char* path = "C:\\s\\new.bin";
  {
    // The writer lives only in this block, so it is destroyed before the same path is opened for
    // reading.
    CFileObj stream;
    ASSERT_NE(stream.Create(path), 0);
    EXPECT_EQ(stream.WriteMode(), 1);
    char text[] = "hello";
    EXPECT_EQ(stream.Write(text, 5), 5);
    // An empty area directly behind the five bytes written. WriteData puts its two bytes at offset
    // 5 and moves the end from 5 to 7.
    ASSERT_EQ(stream.SetDataOffsets(5, 5), 1);
    char more[] = "++";
    EXPECT_EQ(stream.WriteData(more, 2, 0), 2);
    EXPECT_EQ(stream.GetDataEnd(), 7);  // the area grows past what was written
    EXPECT_EQ(stream.Size(), 7);
  }
  CFileObj reader;
  ASSERT_NE(reader.Open(path, 0, 0), 0);
  char buffer[8] = {};
  EXPECT_EQ(reader.Read(buffer, 8), 7);
  EXPECT_EQ(std::string(buffer, 7), "hello++");
  char text[] = "x";
  EXPECT_EQ(reader.Write(text, 1), 0);  // opened for reading only
}

TEST_F(CFileObjTest, RefusesWhatIsNoReadableFile) {
  std::filesystem::create_directories(mervale_test::DriveFolder('C') / "s" / "folder.mp3");
  // 3 + 257 = 260 characters, which with the terminator no longer fit a 260-byte path buffer such
  // as the one handed to GetFilePath above.
  const std::string tooLong = "C:\\" + std::string(257, 'a');
  const char* refused[] = {"", "C:\\s\\missing.bin", "C:\\s\\folder.mp3", "Q:\\unmapped.bin",
                           tooLong.c_str()};
  for (const char* path : refused) {
    CFileObj stream;
    EXPECT_EQ(stream.Open(path, 0, 0), 0) << path;
    EXPECT_EQ(stream.IsOpen(), 0) << path;
  }
}

TEST_F(CFileObjTest, CopiesReadTheSameFileAtTheSamePosition) {
  CFileObj stream;
  ASSERT_NE(stream.Open(kPath, 0, 0), 0);
  ASSERT_EQ(stream.Seek(5, 0), 1);
  // The caller owns what Copy returns, and it is used and deleted through the base class CRefObj.
  std::unique_ptr<CRefObj> copy(stream.Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Type(), 1);
  EXPECT_EQ(copy->Tell(), 5);
  char buffer[2] = {};
  ASSERT_EQ(copy->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "56");
  EXPECT_EQ(stream.Tell(), 5);  // the copy has its own file

  CFileObj closed;
  EXPECT_EQ(closed.Copy(), nullptr);
  CRefObj plain;
  EXPECT_EQ(closed.Copy(&plain), 0);
}

TEST_F(CFileObjTest, AssignmentCopiesEveryMemberAndSharesTheFile) {
  CFileObj stream;
  ASSERT_NE(stream.Open(kPath, 0, 0), 0);
  ASSERT_EQ(stream.SetDataOffsets(2, 6), 1);
  stream.SetDataMode(4);
  CFileObj target;
  target = stream;
  EXPECT_STREQ(target.FilePath(), kPath);
  EXPECT_EQ(target.GetDataStart(), 2);
  EXPECT_EQ(target.GetDataEnd(), 6);
  EXPECT_EQ(target.DataMode(), 4);
  EXPECT_EQ(target.IsOpen(), 1);
  // One file, two objects: only one of them may close it.
  CFileObj closedSource;
  // Taking over the state of a stream that was never opened makes this object let go of the shared
  // file, so target is the only one still holding it when the destructors run.
  stream = closedSource;
  EXPECT_EQ(stream.IsOpen(), 0);
}

}  // namespace
