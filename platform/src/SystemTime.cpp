/*
 * Converts between milliseconds since 1970-01-01 and broken-down calendar fields, using integer
 * arithmetic and no host time functions. Both directions split the value into whole days and a
 * rest within the day, and leave the date part to a pair of helpers that are inverses of each
 * other. Nothing here keeps state, and only the direction from fields to milliseconds can fail.
 */
#include "platform/SystemTime.h"

namespace platform {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Years are counted from March, so the leap day comes last and needs no special case. For
    // 1970-01-01, y is 1969, era 4, yoe 369 and doy 306; doe becomes 135080 and the result is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds towards minus infinity, so times before 1970 get a rest that is not negative: -1 ms gives
// day -1 and rest 86399999, which is 23:59:59.999.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

SystemTimeT MsToSystemTime(int64_t nMs) {
    const int64_t nDays = FloorDiv(nMs, 86400000);
    const int64_t nRest = nMs - nDays * 86400000;
    int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    CivilFromDays(nDays, y, m, d);
    SystemTimeT st;
    st.nYear = static_cast<uint16_t>(y);
    st.nMonth = static_cast<uint16_t>(m);
    st.nDay = static_cast<uint16_t>(d);
    // The remainder may be as low as -6; adding 11 makes it positive and maps day 0 to 4, with
    // Sunday as 0.
    st.nDayOfWeek = static_cast<uint16_t>(((nDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    st.nHour = static_cast<uint16_t>(nRest / 3600000);
    st.nMinute = static_cast<uint16_t>(nRest / 60000 % 60);
    st.nSecond = static_cast<uint16_t>(nRest / 1000 % 60);
    st.nMilliseconds = static_cast<uint16_t>(nRest % 1000);
    return st;
}

bool SystemTimeToMs(const SystemTimeT& st, int64_t& nMs) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays. nDayOfWeek is ignored, and nMs is left
    // unchanged on failure.
    if (st.nYear < 1601 || st.nYear > 30827 || st.nMonth < 1 || st.nMonth > 12 || st.nHour > 23 ||
        st.nMinute > 59 || st.nSecond > 59 || st.nMilliseconds > 999) {
        return false;
    }
    unsigned nMonthDays = kDays[st.nMonth - 1] + ((st.nMonth == 2 && IsLeap(st.nYear)) ? 1 : 0);
    if (st.nDay < 1 || st.nDay > nMonthDays) {
        return false;
    }
    nMs = DaysFromCivil(st.nYear, st.nMonth, st.nDay) * 86400000 + st.nHour * 3600000LL +
          st.nMinute * 60000LL + st.nSecond * 1000LL + st.nMilliseconds;
    return true;
}

}  // namespace platform
