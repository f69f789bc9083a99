#include <gtest/gtest.h>

#include <string>

#include "common/TimeStamp.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

constexpr int64_t k20240301Ms = 1709251200000LL;  // 2024-03-01 00:00:00 UTC
constexpr uint32_t kJoinMs = 10000;

// A stamp made on one thread keeps its text while another thread stamps a later time.
TEST(TimeStamp, EachThreadHasItsOwnText) {
    platform::VirtualClock oClock(k20240301Ms);
    const char* pszMine = FormatTimeStamp();
    ASSERT_STREQ(pszMine, "2024/03/01 00:00:00");

    oClock.Advance(86400 * 1000 + 1000);
    std::string sOther;
    platform::Thread oThread;
    ASSERT_TRUE(oThread.Start([&] { sOther = FormatTimeStamp(); }));
    ASSERT_TRUE(oThread.Join(kJoinMs));

    EXPECT_EQ(sOther, "2024/03/02 00:00:01");
    EXPECT_STREQ(pszMine, "2024/03/01 00:00:00");
}

}  // namespace
