#pragma once
// Calendar time as the device reports it, and conversions that never use the host's time zone.

#include <cstdint>

namespace platform {

struct SystemTimeT {
    uint16_t nYear = 1970;
    uint16_t nMonth = 1;       // 1-12
    uint16_t nDayOfWeek = 4;   // 0 = Sunday
    uint16_t nDay = 1;         // 1-31
    uint16_t nHour = 0;
    uint16_t nMinute = 0;
    uint16_t nSecond = 0;
    uint16_t nMilliseconds = 0;
};

[[nodiscard]] SystemTimeT MsToSystemTime(int64_t nMsSinceEpoch);
// Returns false when a field is out of range (month 1-12, day within the month, hour 0-23,
// minute and second 0-59, milliseconds 0-999, year 1601-30827).
[[nodiscard]] bool SystemTimeToMs(const SystemTimeT& st, int64_t& nMsSinceEpoch);

}  // namespace platform
