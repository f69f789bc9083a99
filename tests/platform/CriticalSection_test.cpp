/*
 * Checks the lock's recursion, its exclusion of other threads and its wake-up of waiters. Two of
 * the tests run under a virtual clock: Settle returns once the other threads are idle, so a
 * counter read after it shows what a blocked thread did not do.
 */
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
    // Two calls of Lock need two of Unlock: after this one the depth is still 1 and the other
    // thread must stay outside.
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
    // A plain integer, not an atomic: only the lock keeps the 3 * 5000 increments from losing
    // some.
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

TEST(CriticalSection, AnUnlockWakesOneWaiterAndTheClockWaitsForIt) {
    VirtualClock clock;
    CriticalSection cs;
    cs.Lock();
    std::atomic<int> nInside{0};
    std::atomic<int> nEntered{0};
    std::atomic<uint64_t> nEnteredAt{~uint64_t{0}};
    const uint64_t nStart = clock.Now();
    Thread a, b, c;
    auto fn = [&] {
        cs.Lock();
        ++nInside;
        ++nEntered;
        nEnteredAt.store(clock.Now());
        // Held over a wait on the clock: the others stay blocked meanwhile.
        Sleep(100);
        --nInside;
        cs.Unlock();
    };
    ASSERT_TRUE(a.Start(fn));
    ASSERT_TRUE(b.Start(fn));
    ASSERT_TRUE(c.Start(fn));
    ASSERT_TRUE(clock.Settle());  // three blocked lockers count as idle
    EXPECT_EQ(nEntered.load(), 0);
    cs.Unlock();
    // The woken locker counts busy from the unlock on: the clock does not move before it ran.
    clock.Advance(50);
    EXPECT_EQ(nEntered.load(), 1);
    EXPECT_EQ(nEnteredAt.load(), nStart);
    // The holder sleeps 100 ms. The first entered at 0 and the clock stands at 50, so the step to
    // 150 lets the second in at 100 and the step to 250 the third at 200.
    for (int n = 0; n < 3 && nEntered.load() < 3; ++n) {
        clock.Advance(100);
        EXPECT_LE(nInside.load(), 1);
    }
    // Takes the clock to 350, past the third holder's wake-up at 300, so that the joins can end.
    clock.Advance(100);
    ASSERT_TRUE(a.Join(kInfinite) && b.Join(kInfinite) && c.Join(kInfinite));
    EXPECT_EQ(nEntered.load(), 3);
    EXPECT_TRUE(cs.TryLock());
    cs.Unlock();
}
