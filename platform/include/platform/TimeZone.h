#pragma once
// The device's time zone and its local time, both on the platform clock (Clock.h); the host's
// time zone is never consulted. The zone is UTC (bias 0, no daylight time) until one is set.

#include <cstdint>
#include <string>

#include "platform/SystemTime.h"

namespace platform {

// Bias values are minutes, with UTC = local time + bias (UTC+8 has bias -480). A transition date
// with month 0 means the zone has no daylight time. Otherwise nMonth is the month, nDayOfWeek the
// weekday, nDay the week of the month (1 to 4, 5 = the last) and nHour/nMinute the local time of
// the change (nYear 0: every year).
struct TimeZoneInfoT {
    int32_t nBias = 0;
    std::wstring sStandardName;  // at most 31 characters
    SystemTimeT stStandardDate{0, 0, 0, 0, 0, 0, 0, 0};
    int32_t nStandardBias = 0;
    std::wstring sDaylightName;  // at most 31 characters
    SystemTimeT stDaylightDate{0, 0, 0, 0, 0, 0, 0, 0};
    int32_t nDaylightBias = 0;
};

// Returns false (the zone unchanged) for a name longer than 31 characters or a transition date
// out of range.
[[nodiscard]] bool SetTimeZoneInfo(const TimeZoneInfoT& oZone);
[[nodiscard]] TimeZoneInfoT GetTimeZoneInfo();

// The local time now: UTC of the platform clock minus the bias (and the daylight bias while
// daylight time is in force).
[[nodiscard]] SystemTimeT LocalSystemTime();
[[nodiscard]] int64_t LocalMs();
// The local time of a UTC instant, in milliseconds since 1970.
[[nodiscard]] int64_t UtcToLocalMs(int64_t nUtcMs);

}  // namespace platform
