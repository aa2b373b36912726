// Tests of the clock: local time of a fixed instant, the 32-bit time, running again, pauses.

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Checks calendar conversion, 32-bit time and sleeping against a fixed instant or the running
// system clock. The fixed time and the TZ variable are process-wide, so the fixture sets UTC
// before each test and afterwards releases the clock and restores the zone. A test that changes TZ
// itself calls tzset() before converting again.
class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz == nullptr ? "" : tz;
    // An unset TZ and an empty one both leave savedTz_ empty; this flag tells TearDown whether to
    // restore or unset.
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    SetFixedTime(-1);
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(ClockTest, AFixedClockGivesItsLocalTime) {
  SetFixedTime(1015491900);  // 2002-03-07 09:05:00 UTC, a Thursday
  SYSTEMTIME time;
  GetLocalTime(&time);
  EXPECT_EQ(time.wYear, 2002);
  EXPECT_EQ(time.wMonth, 3);
  EXPECT_EQ(time.wDay, 7);
  EXPECT_EQ(time.wDayOfWeek, 4);
  EXPECT_EQ(time.wHour, 9);
  EXPECT_EQ(time.wMinute, 5);
  EXPECT_EQ(time.wSecond, 0);
  EXPECT_EQ(time.wMilliseconds, 0);
  EXPECT_EQ(CurrentUnixTime(), 1015491900);

  // POSIX offsets count westward, so -1 lies east of UTC and 09:05 becomes 10:05.
  setenv("TZ", "CET-1", 1);  // the same instant one hour east
  tzset();
  GetLocalTime(&time);
  EXPECT_EQ(time.wHour, 10);
}

TEST_F(ClockTest, LocalDaysBeginAtTheirMidnight) {
  int64_t start = 0;
  ASSERT_TRUE(LocalDayStart(2002, 3, 7, &start));
  EXPECT_EQ(start, 1015459200);  // 2002-03-07 00:00:00 UTC
  EXPECT_EQ(LocalDateText(start), "2002-03-07");
  EXPECT_EQ(LocalDateText(start - 1), "2002-03-06");
  setenv("TZ", "CET-1", 1);
  tzset();
  ASSERT_TRUE(LocalDayStart(2002, 3, 7, &start));
  EXPECT_EQ(start, 1015459200 - 3600);
  // 23:59:59 UTC on the 6th is already 00:59:59 on the 7th here.
  EXPECT_EQ(LocalDateText(1015459200 - 1), "2002-03-07");
  for (const int* day : {(const int[]){2002, 2, 29}, (const int[]){2002, 13, 1},
                         (const int[]){2002, 4, 31}, (const int[]){2002, 1, 0}}) {
    // A refused date must leave the output untouched, hence the sentinel.
    int64_t unchanged = 5;
    EXPECT_FALSE(LocalDayStart(day[0], day[1], day[2], &unchanged)) << day[1] << "/" << day[2];
    EXPECT_EQ(unchanged, 5);
  }
}

TEST_F(ClockTest, TheTimeStopsAtTheGreatest32BitValue) {
  // 2^33 cut to its low 32 bits would be 0, so this tells clamping from truncation.
  SetFixedTime(int64_t{1} << 33);
  EXPECT_EQ(CurrentUnixTime(), std::numeric_limits<int32_t>::max());
}

TEST_F(ClockTest, ARunningClockFollowsTheSystemClock) {
  SetFixedTime(1015491900);
  SetFixedTime(-1);
  const int64_t now = std::time(nullptr);
  EXPECT_NEAR(CurrentUnixTime(), now, 2);
  SYSTEMTIME time;
  GetLocalTime(&time);
  std::tm expected{};
  const std::time_t asTime = now;
  // UTC matches local time here because SetUp chose that zone.
  gmtime_r(&asTime, &expected);
  EXPECT_EQ(time.wYear, expected.tm_year + 1900);
  EXPECT_LT(time.wMilliseconds, 1000);
}

TEST_F(ClockTest, SleepWaitsAtLeastTheGivenTime) {
  // A steady clock ignores wall-clock adjustments; only the lower bound is checked, since a sleep
  // may overrun.
  const auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
