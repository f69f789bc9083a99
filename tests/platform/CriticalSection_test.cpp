#include <gtest/gtest.h>

#include <atomic>

#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Thread.h"

using namespace platform;

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    VirtualClock clock;
    CriticalSection cs;
    cs.Lock();
    cs.Lock();
    std::atomic<bool> bEntered{false};
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        cs.Lock();
        bEntered = true;
        cs.Unlock();
    }));
    ASSERT_TRUE(clock.Settle());  // the blocked locker counts as idle
    cs.Unlock();
    ASSERT_TRUE(clock.Settle());
    EXPECT_FALSE(bEntered.load());
    cs.Unlock();
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_TRUE(bEntered.load());
    EXPECT_TRUE(cs.TryLock());
    cs.Unlock();
}

TEST(CriticalSection, CountsUnderContention) {
    CriticalSection cs;
    int64_t nCount = 0;
    Thread a, b, c;
    auto fn = [&] {
        for (int i = 0; i < 5000; ++i) {
            cs.Lock();
            ++nCount;
            cs.Unlock();
        }
    };
    ASSERT_TRUE(a.Start(fn));
    ASSERT_TRUE(b.Start(fn));
    ASSERT_TRUE(c.Start(fn));
    ASSERT_TRUE(a.Join(kInfinite) && b.Join(kInfinite) && c.Join(kInfinite));
    EXPECT_EQ(nCount, 15000);
}
