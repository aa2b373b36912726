// The clock over POSIX: localtime_r for local time, CLOCK_REALTIME for now. The fixed time of
// the test seam is one atomic, so any thread may read the clock while a test sets it.

#include "platform/Clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

std::atomic<int64_t> fixedTime{-1};  // negative: the clock runs

// Now in seconds and milliseconds since 1 January 1970 (the fixed time when set).
void Now(int64_t* seconds, int* milliseconds) {
  const int64_t fixed = fixedTime.load();
  if (fixed >= 0) {
    *seconds = fixed;
    *milliseconds = 0;
    return;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  *seconds = now.tv_sec;
  *milliseconds = static_cast<int>(now.tv_nsec / 1000000);
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) {
    return;
  }
  int64_t seconds = 0;
  int milliseconds = 0;
  Now(&seconds, &milliseconds);
  const time_t asTime = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&asTime, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(milliseconds);
}

std::string LocalDateText(int64_t unixTime) {
  const time_t asTime = static_cast<time_t>(unixTime);
  tm local{};
  localtime_r(&asTime, &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool LocalDayStart(int year, int month, int day, int64_t* unixTime) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;  // whatever the day's own
  const time_t start = mktime(&local);
  // mktime moves a day that does not exist (31 April) to another: refused.
  if (start == static_cast<time_t>(-1) || local.tm_year != year - 1900 ||
      local.tm_mon != month - 1 || local.tm_mday != day) {
    return false;
  }
  *unixTime = start;
  return true;
}

int32_t CurrentUnixTime() {
  int64_t seconds = 0;
  int milliseconds = 0;
  Now(&seconds, &milliseconds);
  // Past 2038 the answer stays at the greatest 32-bit time instead of turning negative.
  return static_cast<int32_t>(std::min<int64_t>(seconds, std::numeric_limits<int32_t>::max()));
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t FileClockNs() {
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SetFixedTime(int64_t unixTime) { fixedTime = unixTime < 0 ? -1 : unixTime; }
