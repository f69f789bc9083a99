/*
 * Tests the event manager's timers and its time-outs on a virtual clock that moves only when a
 * test advances it. An expired timer leaves a pending event for its slot, which GetEventTimer
 * takes and which WaitOnEvent reports. Tests of blocking calls start a thread, advance the clock
 * to one millisecond before the limit to show that it still waits, and then go past the limit or
 * send an event. The result is read after the thread is joined. The fixture initialises the
 * manager before each test and takes it down while the clock still exists.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "EventMgrTestSupport.h"
#include "interface/TSKeyEventC.h"
#include "interface/TSTouchEventC.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/Timers.h"

using druvtest::Wait;
using druvtest::WaitOutputsT;

namespace {
// The value that a WaitOnEvent output has when nothing of its kind is pending; a pending kind
// gives 0.
constexpr short E = 20;

// The virtual clock comes first so that it outlives the manager's timers.
class EventMgrTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_poMgr = EventMgrC::getInstance();
        ASSERT_TRUE(m_poMgr->Init());
    }
    void TearDown() override {
        // A null pointer means that the test has already destroyed the manager itself.
        if (m_poMgr != nullptr) {
            EXPECT_TRUE(m_poMgr->Cleanup());
            EventMgrC::DestroyInstance();
        }
        // The kills woke the timer thread: let it block again before the clock goes.
        EXPECT_TRUE(m_oClock.Settle());
    }
    platform::VirtualClock m_oClock;
    EventMgrC* m_poMgr = nullptr;
};
}  // namespace

TEST_F(EventMgrTimersTest, PeriodicTimerQueuesOneEventPerSlotUntilTaken) {
    char cId = 0;
    ASSERT_EQ(m_poMgr->SetEventTimer(100, true, cId), 0);
    EXPECT_EQ(cId, 1);
    m_oClock.Advance(99);
    char cFired = 0;
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 20);
    // The clock goes from 99 to 400, so the timer expires at 100, 200, 300 and 400. Since a slot
    // holds at most one pending event, the expiries are not counted: a reader that is late learns
    // only that the timer fired.
    m_oClock.Advance(301);  // four expiries, but only one pending event
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 0);
    EXPECT_EQ(cFired, 1);
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 20);
    m_oClock.Advance(100);
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 0);
    // Timer events do not raise the generic signal.
    WaitOutputsT oOut;
    m_oClock.Advance(100);
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    // The timer output is the last of the eight and the only one set.
    EXPECT_EQ(oOut, (WaitOutputsT{E, E, E, E, E, E, E, 0}));
    EXPECT_EQ(m_poMgr->ResetEventTimer(cId), 0);
}

TEST_F(EventMgrTimersTest, FiredOneShotKeepsItsSlotUntilReset) {
    char cOne = 0, cTwo = 0, cThree = 0;
    ASSERT_EQ(m_poMgr->SetEventTimer(50, false, cOne), 0);
    // Ten times the period, so a timer that wrongly repeated would have fired again by now.
    m_oClock.Advance(500);
    char cFired = 0;
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 0);
    EXPECT_EQ(cFired, cOne);
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 20);  // fired once only
    ASSERT_EQ(m_poMgr->SetEventTimer(50, false, cTwo), 0);
    EXPECT_EQ(cTwo, 2);  // slot 1 is still taken
    EXPECT_EQ(m_poMgr->ResetEventTimer(cOne), 0);
    EXPECT_EQ(m_poMgr->ResetEventTimer(cOne), 5);  // already free
    ASSERT_EQ(m_poMgr->SetEventTimer(50, true, cThree), 0);
    // The lowest free slot is given out: 1 was released while 2 is still taken.
    EXPECT_EQ(cThree, 1);
    EXPECT_EQ(m_poMgr->ResetEventTimer(cTwo), 0);
    EXPECT_EQ(m_poMgr->ResetEventTimer(cThree), 0);
}

TEST_F(EventMgrTimersTest, SlotAndArgumentLimits) {
    for (int i = 1; i <= 10; ++i) {
        char cId = 0;
        // Ten slots exist, numbered from 1 in the order they are taken; periodic and one-shot
        // timers share them.
        ASSERT_EQ(m_poMgr->SetEventTimer(1000 + i, i % 2 == 0, cId), 0);
        EXPECT_EQ(cId, i);
    }
    char cId = 77;
    EXPECT_EQ(m_poMgr->SetEventTimer(1000, true, cId), 20);
    // When no slot is left the id is set to 0, while a refused period returns 2 and leaves the
    // caller's id alone, as the 77 below shows.
    EXPECT_EQ(cId, 0);
    cId = 77;
    EXPECT_EQ(m_poMgr->SetEventTimer(0, true, cId), 2);
    EXPECT_EQ(m_poMgr->SetEventTimer(-5, false, cId), 2);
    EXPECT_EQ(cId, 77);
    for (int nBad : {0, 11, -1, 127}) {
        EXPECT_EQ(m_poMgr->ResetEventTimer(static_cast<char>(nBad)), 5) << nBad;
    }
    // A kill the platform refuses for another reason leaves the slot taken.
    platform::FailNextTimerKill(7);
    // The failed kill is reported as 1 and the slot stays in use, so a new timer still finds no
    // room. A repeated reset then succeeds, which means the caller can simply try again.
    EXPECT_EQ(m_poMgr->ResetEventTimer(4), 1);
    EXPECT_EQ(m_poMgr->SetEventTimer(1000, true, cId), 20);
    EXPECT_EQ(m_poMgr->ResetEventTimer(4), 0);
    // A timer the platform cannot create takes no slot.
    platform::FailNextTimerCreate();
    EXPECT_EQ(m_poMgr->SetEventTimer(1000, true, cId), 20);
    EXPECT_EQ(cId, 0);
    EXPECT_EQ(m_poMgr->SetEventTimer(1000, true, cId), 0);
    EXPECT_EQ(cId, 4);
    // A period longer than the platform's longest is refused.
    EXPECT_EQ(m_poMgr->ResetEventTimer(4), 0);
    uint32_t u32Min = 0, u32Max = 0;
    platform::GetTimerCaps(u32Min, u32Max);
    // The limit is widened before 1 is added; in 32 bits the sum could wrap to 0 and be refused
    // for another reason.
    EXPECT_EQ(m_poMgr->SetEventTimer(static_cast<long>(u32Max) + 1, true, cId), 20);
    // The low 32 bits of this period are 1, so cutting it to 32 bits before the range check would
    // wrongly start a timer of 1 ms.
    EXPECT_EQ(m_poMgr->SetEventTimer(0x1'0000'0001L, true, cId), 20);
}

TEST_F(EventMgrTimersTest, CleanupAndDestroyStopTheTimers) {
    char cId = 0;
    ASSERT_EQ(m_poMgr->SetEventTimer(10, true, cId), 0);
    ASSERT_EQ(m_poMgr->SetEventTimer(15, false, cId), 0);
    m_oClock.Advance(30);
    EXPECT_TRUE(m_poMgr->Cleanup());
    // Time for further expiries of the 10 ms timer; after Cleanup none may reach the manager,
    // neither before it is destroyed nor after.
    m_oClock.Advance(100);
    EventMgrC::DestroyInstance();
    m_oClock.Advance(100);

    // Destroyed without a Cleanup: the running timers must not reach the freed manager.
    m_poMgr = EventMgrC::getInstance();
    ASSERT_TRUE(m_poMgr->Init());
    ASSERT_EQ(m_poMgr->SetEventTimer(10, true, cId), 0);
    // Expiries at 10 and 20 leave a single pending event, so one GetEventTimer below is enough to
    // empty the slot.
    m_oClock.Advance(25);
    // Queued events are Cleanup's to delete; take the pending one so that nothing leaks.
    char cFired = 0;
    EXPECT_EQ(m_poMgr->GetEventTimer(cFired), 0);
    EventMgrC::DestroyInstance();
    m_oClock.Advance(100);
    m_poMgr = nullptr;
}

TEST_F(EventMgrTimersTest, BlockingGettersFollowTheVirtualClock) {
    std::atomic<int> nKeyResult{99};
    std::atomic<int> nKeyCode{-1};
    std::atomic<int> nTouchResult{99};
    platform::Thread oKeyThread, oTouchThread;
    ASSERT_TRUE(oKeyThread.Start([&] {
        uint16_t u16Key = 1;
        nKeyResult = m_poMgr->GetKey(1000, u16Key);
        nKeyCode = u16Key;
    }));
    ASSERT_TRUE(oTouchThread.Start([&] {
        uint16_t u16X = 5, u16Y = 6;
        nTouchResult = m_poMgr->GetTouch(1000, u16X, u16Y);
    }));
    // One millisecond short of both time-outs, so both threads must still be waiting. The key then
    // ends one wait early, and the last millisecond ends the other with 6.
    m_oClock.Advance(999);
    EXPECT_EQ(nKeyResult.load(), 99);
    EXPECT_EQ(nTouchResult.load(), 99);
    TSKeyEventC oKey(42);
    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    EXPECT_TRUE(oKeyThread.Join(platform::kInfinite));
    EXPECT_EQ(nKeyResult.load(), 0);
    EXPECT_EQ(nKeyCode.load(), 42);
    m_oClock.Advance(1);
    EXPECT_TRUE(oTouchThread.Join(platform::kInfinite));
    EXPECT_EQ(nTouchResult.load(), 6);

    // A negative time-out waits without limit.
    nTouchResult = 99;
    ASSERT_TRUE(oTouchThread.Start([&] {
        uint16_t u16X = 0, u16Y = 0;
        // Packs three values into one atomic: result 0, x 7 and y 8 give 7008, while a result of 6
        // would show as at least 600000.
        nTouchResult = m_poMgr->GetTouch(-1, u16X, u16Y) * 100000 + u16X * 1000 + u16Y;
    }));
    m_oClock.Advance(1000000);
    EXPECT_EQ(nTouchResult.load(), 99);
    m_poMgr->AddEvent(TT_Touch, 7, 8, 0);
    EXPECT_TRUE(oTouchThread.Join(platform::kInfinite));
    EXPECT_EQ(nTouchResult.load(), 7008);
}

TEST_F(EventMgrTimersTest, WaitOnEventWakesForATimerAndTimesOutOnTheClock) {
    std::atomic<int> nResult{99};
    WaitOutputsT oOut;
    platform::Thread oWaiter;
    ASSERT_TRUE(oWaiter.Start([&] { nResult = Wait(*m_poMgr, 500, true, oOut); }));
    m_oClock.Advance(500);
    EXPECT_TRUE(oWaiter.Join(platform::kInfinite));
    // With nothing pending, the wait ends at its own limit and returns 20.
    EXPECT_EQ(nResult.load(), 20);

    char cId = 0;
    ASSERT_EQ(m_poMgr->SetEventTimer(200, false, cId), 0);
    nResult = 99;
    // The thread object can be started again because it was joined. The wait has no limit here, so
    // the timer at 200 ms is what ends it. oOut is written by the waiting thread and read after
    // the join.
    ASSERT_TRUE(oWaiter.Start([&] { nResult = Wait(*m_poMgr, -1, true, oOut); }));
    m_oClock.Advance(199);
    EXPECT_EQ(nResult.load(), 99);
    m_oClock.Advance(1);
    EXPECT_TRUE(oWaiter.Join(platform::kInfinite));
    EXPECT_EQ(nResult.load(), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{E, E, E, E, E, E, E, 0}));
    EXPECT_EQ(m_poMgr->ResetEventTimer(cId), 0);
}
