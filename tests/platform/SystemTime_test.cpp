/*
 * Converts between milliseconds since 1970 and calendar fields, then checks how setting UTC and
 * advancing the virtual clock act together.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/SystemTime.h"

using namespace platform;

TEST(SystemTime, ConvertsBothWays) {
    struct CaseT {
        int64_t nMs;
        uint16_t y, mo, dow, d, h, mi, s, ms;
    };
    // The day of the week counts from Sunday as 0, so Thursday, 1 January 1970, gives 4. The value
    // -1 must round down into the day before, to 23:59:59.999.
    const CaseT aCases[] = {
        {0, 1970, 1, 4, 1, 0, 0, 0, 0},
        {946049412000, 1999, 12, 5, 24, 15, 30, 12, 0},
        {951782400123, 2000, 2, 2, 29, 0, 0, 0, 123},
        {-1, 1969, 12, 3, 31, 23, 59, 59, 999},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nMs);
        SystemTimeT st = MsToSystemTime(c.nMs);
        EXPECT_EQ(st.nYear, c.y);
        EXPECT_EQ(st.nMonth, c.mo);
        EXPECT_EQ(st.nDayOfWeek, c.dow);
        EXPECT_EQ(st.nDay, c.d);
        EXPECT_EQ(st.nHour, c.h);
        EXPECT_EQ(st.nMinute, c.mi);
        EXPECT_EQ(st.nSecond, c.s);
        EXPECT_EQ(st.nMilliseconds, c.ms);
        int64_t nBack = 0;
        if (c.y >= 1601) {
            ASSERT_TRUE(SystemTimeToMs(st, nBack));
            EXPECT_EQ(nBack, c.nMs);
        }
    }
    SystemTimeT stBad;
    stBad.nYear = 2001;
    // 2001 is no leap year: 29 February must be refused, not carried over to 1 March.
    stBad.nMonth = 2;
    stBad.nDay = 29;
    int64_t n = 0;
    EXPECT_FALSE(SystemTimeToMs(stBad, n));
}

TEST(SystemTime, SettingUtcMovesOnlyTheClockOffset) {
    VirtualClock clock(1767225600000LL);
    EXPECT_EQ(UtcMs(), 1767225600000LL);
    clock.Advance(1500);
    EXPECT_EQ(UtcMs(), 1767225601500LL);
    SetUtcMs(946049412000);
    EXPECT_EQ(UtcSystemTime().nYear, 1999);
    clock.Advance(1000);
    EXPECT_EQ(UtcMs(), 946049413000);
    // 1500 + 1000 ms were advanced; the jump back to 1999 adds nothing.
    EXPECT_EQ(NowMs(), 2500u);  // the monotonic clock is untouched
}
