/*
 * Sets timers on the virtual clock and checks when their callbacks run, what KillTimer answers and
 * how a kill meets a running callback. Callbacks run on a thread other than the test's, so the
 * records they share with it are atomics or sit behind a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/Timers.h"

using namespace platform;

namespace {
// Records the virtual time of every callback.
struct FiringsT {
    std::mutex mtx;
    std::vector<uint64_t> vAt;
    void Add() {
        std::lock_guard<std::mutex> lk(mtx);
        vAt.push_back(NowMs());
    }
    std::vector<uint64_t> Get() {
        std::lock_guard<std::mutex> lk(mtx);
        // Returns a copy made under the lock, so the caller can compare it without holding the
        // mutex.
        return vAt;
    }
};
}  // namespace

TEST(Timers, OneShotAndPeriodicFireAtTheirVirtualTimes) {
    VirtualClock clock;
    FiringsT oneShot, periodic;
    uint32_t nOne = SetTimer(1500, 1, TimerKind::kOneShot, [&](uint32_t) { oneShot.Add(); });
    uint32_t nPer = SetTimer(1000, 1, TimerKind::kPeriodic, [&](uint32_t) { periodic.Add(); });
    ASSERT_NE(nOne, 0u);
    ASSERT_NE(nPer, 0u);
    clock.Advance(999);
    EXPECT_TRUE(periodic.Get().empty());
    // Reaches 4000 in one step, yet the clock stops at each due time on the way: the callbacks
    // record 1000, 1500, 2000 and so on, not 4000 each time.
    clock.Advance(3001);
    EXPECT_EQ(oneShot.Get(), (std::vector<uint64_t>{1500}));
    EXPECT_EQ(periodic.Get(), (std::vector<uint64_t>{1000, 2000, 3000, 4000}));
    // A fired one-shot stays valid until killed; then its id is unknown.
    EXPECT_EQ(KillTimer(nOne), kTimerNoError);
    EXPECT_EQ(KillTimer(nOne), kTimerBadId);
    EXPECT_EQ(KillTimer(nPer), kTimerNoError);
    clock.Advance(5000);
    EXPECT_EQ(periodic.Get().size(), 4u);
}

TEST(Timers, KilledIdsAreNeverReused) {
    VirtualClock clock;
    std::atomic<int> nOldFired{0};
    uint32_t nOld = SetTimer(100, 1, TimerKind::kPeriodic, [&](uint32_t) { ++nOldFired; });
    // Killed before the clock has moved, so the old callback must not run even once.
    ASSERT_EQ(KillTimer(nOld), kTimerNoError);
    std::atomic<int> nNewFired{0};
    uint32_t nNew = SetTimer(100, 1, TimerKind::kPeriodic, [&](uint32_t) { ++nNewFired; });
    EXPECT_NE(nNew, nOld);
    // Killing the stale id again must not hit the new timer.
    EXPECT_EQ(KillTimer(nOld), kTimerBadId);
    clock.Advance(300);
    EXPECT_EQ(nNewFired.load(), 3);
    EXPECT_EQ(nOldFired.load(), 0);
    EXPECT_EQ(KillTimer(nNew), kTimerNoError);
}

TEST(Timers, ACallbackMayKillItsOwnTimer) {
    VirtualClock clock;
    std::atomic<int> nFired{0};
    std::atomic<int> nKillCode{-1};
    uint32_t nId = SetTimer(50, 1, TimerKind::kPeriodic, [&](uint32_t nSelf) {
        // The second firing comes at 100 ms; the remaining 400 ms of the advance must bring no
        // third. The kill runs inside the callback, so it cannot wait for that callback to end
        // without blocking forever.
        if (++nFired == 2) {
            nKillCode = KillTimer(nSelf);
        }
    });
    ASSERT_NE(nId, 0u);
    clock.Advance(500);
    EXPECT_EQ(nFired.load(), 2);
    EXPECT_EQ(nKillCode.load(), kTimerNoError);
    EXPECT_EQ(KillTimer(nId), kTimerBadId);
}

TEST(Timers, AKillFromAnotherThreadWaitsForTheRunningCallback) {
    VirtualClock clock;
    Event eInCallback(true, false), eRelease(true, false);
    std::atomic<bool> bCallbackDone{false};
    uint32_t nId = SetTimer(10, 1, TimerKind::kOneShot, [&](uint32_t) {
        eInCallback.Set();
        (void)WaitOne(eRelease, kInfinite);
        bCallbackDone = true;
    });
    // The advance returns although the callback has not ended: a callback blocked on an event
    // counts as idle.
    clock.Advance(10);
    ASSERT_TRUE(WaitOne(eInCallback, 0));
    std::atomic<bool> bKillReturned{false};
    std::atomic<bool> bDoneAtKill{false};
    Thread tKiller;
    ASSERT_TRUE(tKiller.Start([&] {
        (void)KillTimer(nId);
        // Sampled directly after KillTimer returns, so it tells whether the callback had finished
        // by then.
        bDoneAtKill = bCallbackDone.load();
        bKillReturned = true;
    }));
    // Once all is idle the killer is blocked inside KillTimer; a kill that did not wait would have
    // set the flag by now.
    ASSERT_TRUE(clock.Settle());
    EXPECT_FALSE(bKillReturned.load());
    eRelease.Set();
    ASSERT_TRUE(tKiller.Join(kInfinite));
    EXPECT_TRUE(bDoneAtKill.load());
}

TEST(Timers, CapsAndTestDoors) {
    uint32_t nMin = 0, nMax = 0;
    GetTimerCaps(nMin, nMax);
    EXPECT_EQ(nMin, 1u);
    EXPECT_GE(nMax, 1000000u);
    // Zero lies below the minimum of 1 and nMax + 1 above the maximum; both are refused with the
    // id 0.
    EXPECT_EQ(SetTimer(0, 1, TimerKind::kOneShot, [](uint32_t) {}), 0u);
    EXPECT_EQ(SetTimer(nMax + 1, 1, TimerKind::kOneShot, [](uint32_t) {}), 0u);
    // Applies to one creation: the next SetTimer gets 0, the one after it works again.
    FailNextTimerCreate();
    EXPECT_EQ(SetTimer(10, 1, TimerKind::kOneShot, [](uint32_t) {}), 0u);
    uint32_t nId = SetTimer(10, 1, TimerKind::kOneShot, [](uint32_t) {});
    ASSERT_NE(nId, 0u);
    FailNextTimerKill(7);
    EXPECT_EQ(KillTimer(nId), 7);
    EXPECT_EQ(KillTimer(nId), kTimerNoError);  // the failed kill killed nothing
}
