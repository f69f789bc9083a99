/*
 * Checks that the time stamp text follows the platform clock in UTC, with a virtual clock in place
 * of the real one.
 */
#include "common/TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Clock.h"
#include "platform/SystemTime.h"

namespace {

int64_t UtcMsOf(uint16_t nYear, uint16_t nMonth, uint16_t nDay, uint16_t nHour, uint16_t nMinute, uint16_t nSecond,
                uint16_t nMs) {
    platform::SystemTimeT st;
    st.nYear = nYear;
    st.nMonth = nMonth;
    st.nDay = nDay;
    st.nHour = nHour;
    st.nMinute = nMinute;
    st.nSecond = nSecond;
    st.nMilliseconds = nMs;
    int64_t nMsSinceEpoch = 0;
    EXPECT_TRUE(platform::SystemTimeToMs(st, nMsSinceEpoch));
    return nMsSinceEpoch;
}

TEST(TimeStamp, FormatsThePlatformClockInUtc) {
    // The 999 ms are cut off, not rounded up; one more millisecond crosses the second, the day and
    // the leap-year month end together.
    platform::VirtualClock oClock(UtcMsOf(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_STREQ(FormatTimeStamp(), "2024/02/29 23:59:59");
    oClock.Advance(1);
    EXPECT_STREQ(FormatTimeStamp(), "2024/03/01 00:00:00");
    // 3662 seconds are 1 h, 1 min and 2 s.
    oClock.Advance(3600 * 1000 + 62 * 1000);
    EXPECT_STREQ(FormatTimeStamp(), "2024/03/01 01:01:02");
}

TEST(TimeStamp, FollowsTheSetSystemTime) {
    platform::VirtualClock oClock;
    platform::SetUtcMs(UtcMsOf(2019, 4, 12, 0, 39, 56, 0));
    EXPECT_STREQ(FormatTimeStamp(), "2019/04/12 00:39:56");
}

}  // namespace
