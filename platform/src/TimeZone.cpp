/*
 * Keeps one process-wide time zone and converts UTC to local time with it. Each conversion copies
 * the zone under its mutex, decides whether daylight time applies, and subtracts the matching bias
 * in minutes. Transition dates are rules such as "second Sunday in March", worked out anew for the
 * year in question.
 */
#include "platform/TimeZone.h"

#include <mutex>

#include "platform/Clock.h"

namespace platform {

namespace {
std::mutex g_mtxZone;
TimeZoneInfoT g_oZone;  // guarded by g_mtxZone

constexpr int64_t kMinuteMs = 60000;

bool ValidTransition(const SystemTimeT& st) {
    // Month 0 means there is no transition; InDaylight then reports standard time all year.
    if (st.nMonth == 0) {
        return true;
    }
    return st.nMonth <= 12 && st.nDayOfWeek <= 6 && st.nDay >= 1 && st.nDay <= 5 && st.nHour <= 23 &&
           st.nMinute <= 59;
}

// Local milliseconds of the transition in nYear: the nDay-th (5: last) weekday of the month.
int64_t TransitionLocalMs(const SystemTimeT& st, uint16_t nYear) {
    SystemTimeT stFirst{nYear, st.nMonth, 0, 1, 0, 0, 0, 0};
    int64_t nFirst = 0;
    (void)SystemTimeToMs(stFirst, nFirst);
    const int nFirstDow = MsToSystemTime(nFirst).nDayOfWeek;
    // March 2024 begins on a Friday (5), so the second Sunday is 1 + (0 - 5 + 7) % 7 + 7 = 10.
    int nDay = 1 + (st.nDayOfWeek - nFirstDow + 7) % 7 + 7 * (st.nDay - 1);
    SystemTimeT stProbe{nYear, st.nMonth, 0, static_cast<uint16_t>(nDay), 0, 0, 0, 0};
    int64_t nMs = 0;
    while (!SystemTimeToMs(stProbe, nMs)) {  // past the month's end: the last such weekday
        // The largest day computed is 35, so one step back lands on a day every month has. The
        // month must be 1 to 12 and the year one that SystemTimeToMs accepts.
        nDay -= 7;
        stProbe.nDay = static_cast<uint16_t>(nDay);
    }
    return nMs + (static_cast<int64_t>(st.nHour) * 60 + st.nMinute) * kMinuteMs;
}

bool InDaylight(const TimeZoneInfoT& z, int64_t nUtcMs) {
    if (z.stDaylightDate.nMonth == 0 || z.stStandardDate.nMonth == 0) {
        return false;
    }
    // Biases are UTC minus local time, so they are subtracted. All comparisons below use standard
    // local time.
    const int64_t nStandardLocal = nUtcMs - static_cast<int64_t>(z.nBias + z.nStandardBias) * kMinuteMs;
    const uint16_t nYear = MsToSystemTime(nStandardLocal).nYear;
    // Daylight starts at its date in standard local time and ends at the standard date in
    // daylight local time.
    const int64_t nStart = TransitionLocalMs(z.stDaylightDate, nYear);
    // With biases 0 and -60, an end at 03:00 daylight time becomes 02:00 standard time.
    const int64_t nEnd = TransitionLocalMs(z.stStandardDate, nYear) -
                         static_cast<int64_t>(z.nStandardBias - z.nDaylightBias) * kMinuteMs;
    if (nStart < nEnd) {
        return nStandardLocal >= nStart && nStandardLocal < nEnd;
    }
    // Daylight time spans the new year here, so it is everything outside the stretch from nEnd to
    // nStart.
    return nStandardLocal >= nStart || nStandardLocal < nEnd;  // southern hemisphere
}
}  // namespace

// Checks everything before storing, so a refused zone leaves the current one in place.
bool SetTimeZoneInfo(const TimeZoneInfoT& oZone) {
    if (oZone.sStandardName.size() > 31 || oZone.sDaylightName.size() > 31 || !ValidTransition(oZone.stStandardDate) ||
        !ValidTransition(oZone.stDaylightDate)) {
        return false;
    }
    std::lock_guard<std::mutex> lk(g_mtxZone);
    g_oZone = oZone;
    return true;
}

TimeZoneInfoT GetTimeZoneInfo() {
    std::lock_guard<std::mutex> lk(g_mtxZone);
    return g_oZone;
}

int64_t UtcToLocalMs(int64_t nUtcMs) {
    // One copy serves both the daylight decision and the bias, so a concurrent SetTimeZoneInfo
    // cannot mix two zones.
    const TimeZoneInfoT z = GetTimeZoneInfo();
    const int32_t nBias = z.nBias + (InDaylight(z, nUtcMs) ? z.nDaylightBias : z.nStandardBias);
    return nUtcMs - static_cast<int64_t>(nBias) * kMinuteMs;
}

int64_t LocalMs() { return UtcToLocalMs(UtcMs()); }

SystemTimeT LocalSystemTime() { return MsToSystemTime(LocalMs()); }

}  // namespace platform
