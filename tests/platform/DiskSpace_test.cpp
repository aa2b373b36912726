// Tests of the free-space functions: the run-time look-up, the figures of a real volume, and
// the seams that make the first function missing or failing or fix the free bytes.

#include "platform/DiskSpace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

// Checks the free-space functions against what std::filesystem reports for the folder behind drive
// C, and against values forced through the platform seams. LookUp gets the extended function by
// module and name, as a caller does that cannot count on it being there, while other checks call
// the functions directly. Seam settings outlive the call that made them, so the fixture resets
// them after each test. Free bytes are compared within this 256 MiB margin because they move
// between two readings.
constexpr uint64_t kSlack = uint64_t{256} << 20;  // other programs write while the test runs

class DiskSpaceTest : public testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so a missing function or a fixed size
  // cannot leak into the next test.
  void TearDown() override { platform::ResetDiskSpace(); }
};

// Asks afresh on each call instead of keeping the pointer, so a change made by
// SetDiskFreeSpaceExMissing shows at once as null.
GetDiskFreeSpaceExA_t LookUp() {
  return reinterpret_cast<GetDiskFreeSpaceExA_t>(
      GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetDiskFreeSpaceExA"));
}

TEST_F(DiskSpaceTest, TheFunctionIsFoundAtRunTime) {
  EXPECT_NE(GetModuleHandleA("KERNEL32.DLL"), nullptr);
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), GetModuleHandleA("KERNEL32.DLL"));
  EXPECT_EQ(GetModuleHandleA("USER32.DLL"), nullptr);
  // On Windows a null name means the calling program itself; here it gives no handle.
  EXPECT_EQ(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(LookUp(), &GetDiskFreeSpaceExA);
  // The older function can be called directly, as below, but is not found by name.
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetDiskFreeSpaceA"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "GetDiskFreeSpaceExA"), nullptr);
  platform::SetDiskFreeSpaceExMissing(true);
  EXPECT_EQ(LookUp(), nullptr);
}

TEST_F(DiskSpaceTest, ReportsTheVolumeOfTheDrivesFolder) {
  const fs::space_info space = fs::space(DriveFolder('C'));
  const std::string folder = DriveFolder('C').string();  // a root without drive letter
  for (const char* root : {"C:\\", folder.c_str(), "."}) {
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(LookUp()(root, &caller, &total, &free)) << root;
    EXPECT_EQ(total.QuadPart, space.capacity) << root;
    EXPECT_NEAR(static_cast<double>(free.QuadPart), static_cast<double>(space.free), kSlack);
    EXPECT_NEAR(static_cast<double>(caller.QuadPart), static_cast<double>(space.available), kSlack);
  }
  DWORD sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &freeClusters, &totalClusters));
  // Widened before multiplying, since the product of two DWORDs would wrap at 32 bits.
  const uint64_t cluster = uint64_t{sectors} * bytes;
  // The older function counts whole clusters, so rounding may cost a little on top of the slack;
  // with 4096-byte clusters the extra allowance is 8192 bytes.
  EXPECT_NEAR(static_cast<double>(cluster * freeClusters), static_cast<double>(space.available),
              kSlack + cluster * 2.0);
  EXPECT_NEAR(static_cast<double>(cluster * totalClusters), static_cast<double>(space.capacity),
              cluster * 2.0);
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, nullptr));  // results optional

  ULARGE_INTEGER free{};
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", nullptr, nullptr, &free));  // not mapped
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\missing\\", nullptr, nullptr, &free));
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &sectors, &bytes, &freeClusters, &totalClusters));
}

TEST_F(DiskSpaceTest, FixedFreeBytesAreReportedByBothFunctions) {
  const struct {
    int64_t fixed;
    // A cluster count is a 32-bit DWORD, so 5368713217 bytes cannot be told in one-byte clusters.
    // Larger clusters round down, here to 5368713216, a multiple of 4096.
    uint64_t plainProduct;  // what GetDiskFreeSpaceA can carry
  } cases[] = {
      {102400, 102400},
      {0, 0},
      {(int64_t{5} << 30) + 4097, (int64_t{5} << 30) + 4096},
  };
  for (const auto& c : cases) {
    platform::SetFixedFreeBytes(c.fixed);
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &caller, &total, &free));
    EXPECT_EQ(free.QuadPart, static_cast<uint64_t>(c.fixed));
    EXPECT_EQ(caller.QuadPart, static_cast<uint64_t>(c.fixed));
    DWORD sectors = 0, bytes = 0, clusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &clusters, &totalClusters));
    EXPECT_EQ(uint64_t{sectors} * bytes * clusters, c.plainProduct) << c.fixed;
  }
  platform::SetFixedFreeBytes(102400);
  DWORD sectors = 0, bytes = 0, clusters = 0, totalClusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &clusters, &totalClusters));
  // A small amount is told in one-byte clusters, so the cluster count itself is 102400 and nothing
  // is rounded away.
  EXPECT_EQ(sectors, 1u);
  EXPECT_EQ(bytes, 1u);
}

TEST_F(DiskSpaceTest, FailingSeamsAndReset) {
  platform::SetDiskFreeSpaceExFailing(true);
  platform::SetDiskFreeSpaceFailing(true);
  platform::SetFixedFreeBytes(5);
  ULARGE_INTEGER free{};
  DWORD a = 0, b = 0, c = 0, d = 0;
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free));
  EXPECT_FALSE(GetDiskFreeSpaceA("C:\\", &a, &b, &c, &d));
  // Lifts one failure only; the 5 bytes fixed earlier must still be in force.
  platform::SetDiskFreeSpaceExFailing(false);
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 5u);
  platform::ResetDiskSpace();
  EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", &a, &b, &c, &d));
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free));
  EXPECT_NE(free.QuadPart, 5u);
}

}  // namespace
