// Local time, the current time and pauses. Tests can fix the clock (see SetFixedTime).
#pragma once

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The local date and time (the fixed one when set).
void GetLocalTime(SYSTEMTIME* time);
// Seconds since 1 January 1970 (the fixed time when set), as a signed 32-bit number.
int32_t CurrentUnixTime();
void Sleep(DWORD milliseconds);
// Nanoseconds since 1 January 1970 on the coarse clock that file time stamps are taken from (a
// change made now is stamped no earlier than this). Never fixed by SetFixedTime.
int64_t FileClockNs();

// The local date of the Unix time `unixTime` in the process's time zone: "2026-12-31".
std::string LocalDateText(int64_t unixTime);
// On success stores in `unixTime` the Unix time at which the local day `year`-`month`-`day`
// begins and answers true; false, `unixTime` untouched, for a day that does not exist.
bool LocalDayStart(int year, int month, int day, int64_t* unixTime);

// Test seam: from now on the clock stands at `unixTime`, read as local time in the process's
// time zone. A negative value lets the clock run again.
void SetFixedTime(int64_t unixTime);
