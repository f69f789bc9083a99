#include "common/CriticalSectionC.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kJoinMs = 10000;

// The owner locks twice; another thread enters only after the second unlock.
TEST(CriticalSectionC, IsRecursiveAndExcludesOtherThreads) {
    platform::VirtualClock oClock;
    CriticalSectionC oLock;
    std::atomic<bool> bEntered{false};
    oLock.Lock(INFINITE);
    oLock.Lock(INFINITE);

    platform::Thread oOther;
    ASSERT_TRUE(oOther.Start([&] {
        ScopedLockC oGuard(&oLock);
        bEntered.store(true);
    }));
    ASSERT_TRUE(oClock.Settle());
    EXPECT_FALSE(bEntered.load());

    oLock.Unlock();
    ASSERT_TRUE(oClock.Settle());
    EXPECT_FALSE(bEntered.load());

    oLock.Unlock();
    ASSERT_TRUE(oOther.Join(kJoinMs));
    EXPECT_TRUE(bEntered.load());
}

// A scope releases the lock when it ends, so a waiting thread gets in.
TEST(CriticalSectionC, ScopedLockReleasesAtTheEndOfTheScope) {
    platform::VirtualClock oClock;
    CriticalSectionC oLock;
    std::atomic<bool> bEntered{false};
    platform::Thread oOther;
    {
        ScopedLockC oGuard(&oLock);
        ASSERT_TRUE(oOther.Start([&] {
            ScopedLockC oInner(&oLock);
            bEntered.store(true);
        }));
        ASSERT_TRUE(oClock.Settle());
        EXPECT_FALSE(bEntered.load());
    }
    ASSERT_TRUE(oOther.Join(kJoinMs));
    EXPECT_TRUE(bEntered.load());
}

}  // namespace
