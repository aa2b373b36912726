// Tests of the stream the audio readers read through: every read answers the file's own bytes
// however reads and seeks jump between its cached windows, a borrowed descriptor is left as it
// was, and a file that is shorter than its told size gives what it holds.

#include "platform/media/AudioStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

using platform::AudioStream;

std::string Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A file of `bytes` in the test's drive, open for reading; closed by the test's end.
class AudioStreamTest : public testing::Test {
 protected:
  void SetUp() override { mervale_test::ResetDrive('C'); }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  int Open(const std::string& bytes) {
    const std::string path = (mervale_test::DriveFolder('C') / "song.bin").string();
    std::ofstream(path, std::ios::binary) << bytes;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
  }
  std::string Path() const { return (mervale_test::DriveFolder('C') / "song.bin").string(); }

  int fd_ = -1;
};

std::string Text(const TagLib::ByteVector& block) {
  return std::string(block.data(), block.size());
}

TEST_F(AudioStreamTest, ReadsAnswerTheFileBytesWhereverTheyJump) {
  // Sizes below one window, at its edge, and over several windows; reads short and long.
  for (const size_t size : {size_t{0}, size_t{100}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    const std::string bytes = Pattern(size, static_cast<unsigned>(size));
    ASSERT_GE(Open(bytes), 0);
    AudioStream stream(fd_, static_cast<int64_t>(size), false);
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.length(), static_cast<long>(size));
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
      const long at = static_cast<long>(random() % (size + 200));
      const unsigned long length = step % 50 == 0 ? random() % 200000 : random() % 5000;
      stream.seek(at);
      const std::string expected =
          static_cast<size_t>(at) < size ? bytes.substr(at, length) : std::string();
      ASSERT_EQ(Text(stream.readBlock(length)), expected)
          << "size " << size << " at " << at << " length " << length;
      ASSERT_EQ(stream.tell(), at + static_cast<long>(expected.size()));
    }
    close(fd_);
    fd_ = -1;
  }
}

TEST_F(AudioStreamTest, SeeksFromEachOriginAndRefusesTheTimeBeforeTheStart) {
  const std::string bytes = Pattern(1000, 3);
  ASSERT_GE(Open(bytes), 0);
  AudioStream stream(fd_, 1000, false);
  struct Case {
    long offset;
    TagLib::IOStream::Position from;
    long expected;  // the position after the seek, from 100
  };
  const Case cases[] = {
      {10, TagLib::IOStream::Beginning, 10},  {10, TagLib::IOStream::Current, 110},
      {-10, TagLib::IOStream::Current, 90},   {-128, TagLib::IOStream::End, 872},
      {50, TagLib::IOStream::End, 1050},      {-1, TagLib::IOStream::Beginning, 100},
      {-200, TagLib::IOStream::Current, 100}, {-1001, TagLib::IOStream::End, 100}};
  for (const Case& c : cases) {
    stream.seek(100);
    stream.seek(c.offset, c.from);
    EXPECT_EQ(stream.tell(), c.expected) << c.offset << " from " << c.from;
  }
  stream.seek(-3, TagLib::IOStream::End);
  EXPECT_EQ(Text(stream.readBlock(10)), bytes.substr(997));
  EXPECT_TRUE(stream.readBlock(10).isEmpty());
}

TEST_F(AudioStreamTest, LeavesABorrowedDescriptorAsItWasAndClosesAnOwnedOne) {
  ASSERT_GE(Open(Pattern(200000, 5)), 0);
  ASSERT_EQ(lseek(fd_, 1234, SEEK_SET), 1234);
  {
    AudioStream stream(fd_, 200000, false);
    stream.seek(150000);
    EXPECT_EQ(stream.readBlock(70000).size(), 50000u);
    stream.seek(10);
    EXPECT_EQ(stream.readBlock(10).size(), 10u);
  }
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 1234);  // still open, its offset unmoved

  const int owned = open(Path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owned, 0);
  { AudioStream stream(owned, 200000, true); }
  EXPECT_EQ(fcntl(owned, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(AudioStreamTest, AFileShorterThanToldGivesWhatItHolds) {
  const std::string bytes = Pattern(70000, 9);
  ASSERT_GE(Open(bytes), 0);
  AudioStream stream(fd_, 70000, false);
  ASSERT_EQ(truncate(Path().c_str(), 1000), 0);  // cut after the open, as a writer might
  EXPECT_EQ(Text(stream.readBlock(2000)), bytes.substr(0, 1000));
  stream.seek(69000);
  EXPECT_TRUE(stream.readBlock(500).isEmpty());
  EXPECT_EQ(stream.tell(), 69000);
}

TEST_F(AudioStreamTest, AStreamWithoutADescriptorReadsNothing) {
  AudioStream stream(-1, 100, true);
  EXPECT_FALSE(stream.isOpen());
  EXPECT_TRUE(stream.readBlock(10).isEmpty());
  EXPECT_TRUE(stream.readOnly());
}

}  // namespace
