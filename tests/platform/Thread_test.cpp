/*
 * Follows a thread object through start, timed join, detachment and restart. Events keep the
 * workers blocked until a test lets them go, so each join meets a thread in a known state.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

using namespace platform;

TEST(Thread, JoinWithTimeoutReturnsOnTime) {
    VirtualClock clock;
    Event eStop(true, false);
    Thread tWorker;
    ASSERT_TRUE(tWorker.Start([&] { (void)WaitOne(eStop, kInfinite); }));
    std::atomic<int> nJoined{-1};
    std::atomic<uint64_t> nAt{0};
    Thread tJoiner;
    ASSERT_TRUE(tJoiner.Start([&] {
        nJoined = tWorker.Join(2000) ? 1 : 0;
        nAt = NowMs();
    }));
    clock.Advance(1999);
    EXPECT_EQ(nJoined.load(), -1);
    clock.Advance(1);
    // A join without waiting is enough: the advance to 2000 has already let the joiner run to its
    // end.
    ASSERT_TRUE(tJoiner.Join(0));
    EXPECT_EQ(nJoined.load(), 0);
    EXPECT_EQ(nAt.load(), 2000u);
    eStop.Set();
    // The join that timed out left the worker joinable.
    EXPECT_TRUE(tWorker.Join(kInfinite));
    EXPECT_FALSE(tWorker.IsRunning());
}

TEST(Thread, AThreadThatDoesNotEndIsDetachedAndCounted) {
    // Shared ownership, because the detached thread may still use the event after this scope has
    // ended.
    auto pStop = std::make_shared<Event>(true, false);
    const uint32_t nBefore = Thread::DetachedCount();
    {
        Thread t;
        ASSERT_TRUE(t.Start([pStop] { (void)WaitOne(*pStop, kInfinite); }));
        EXPECT_FALSE(t.JoinOrDetach(10));
        EXPECT_EQ(Thread::DetachedCount(), nBefore + 1);
        EXPECT_FALSE(t.IsRunning());  // the object is free for a new start
    }
    pStop->Set();
}

TEST(Thread, StartsAgainAfterItEnded) {
    std::atomic<int> nRuns{0};
    Thread t;
    ASSERT_TRUE(t.Start([&] { ++nRuns; }));
    ASSERT_TRUE(t.Join(kInfinite));
    ASSERT_TRUE(t.Start([&] { ++nRuns; }));
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_EQ(nRuns.load(), 2);
    // The handle stays signalled after the thread's end.
    EXPECT_TRUE(WaitOne(t.Handle(), 0));
}
