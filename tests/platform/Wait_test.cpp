/*
 * Checks waiting on events and message queues: which object a wait picks, what it consumes, whom a
 * signal wakes and when a timeout ends it. An event's first argument selects manual reset and its
 * second the initial state. Where threads are involved, the tests let them block with Settle
 * before they signal, and move the virtual clock to reach deadlines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"

using namespace platform;

TEST(Wait, WaitAnyPicksLowestSignalledAndConsumesOnlyIt) {
    Event e0(false, false), e1(false, false), e2(false, false);
    e1.Set();
    e2.Set();
    // Returns the index in the list, not a count: e1 and e2 are both set and the lower one, 1,
    // wins. These events reset when a wait takes them, so the next call finds e2 and the last
    // finds nothing.
    EXPECT_EQ(WaitAny({&e0, &e1, &e2}, 0), 1);
    EXPECT_FALSE(e1.IsSet());
    EXPECT_TRUE(e2.IsSet());
    EXPECT_EQ(WaitAny({&e0, &e1, &e2}, 0), 2);
    EXPECT_EQ(WaitAny({&e0, &e1, &e2}, 0), kWaitTimeout);
}

TEST(Wait, ManualResetEventStaysSetAndWakesEveryWaiter) {
    VirtualClock clock;
    Event eGo(true, false);
    std::atomic<int> nWoken{0};
    std::vector<std::unique_ptr<Thread>> vThreads;
    for (int i = 0; i < 4; ++i) {
        vThreads.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(vThreads.back()->Start([&] {
            if (WaitOne(eGo, kInfinite)) {
                ++nWoken;
            }
        }));
    }
    // Makes sure that all four are blocked before the event is set, so the test covers waking and
    // not just arriving late.
    ASSERT_TRUE(clock.Settle());
    EXPECT_EQ(nWoken.load(), 0);
    eGo.Set();
    for (auto& t : vThreads) {
        EXPECT_TRUE(t->Join(kInfinite));
    }
    EXPECT_EQ(nWoken.load(), 4);
    EXPECT_TRUE(eGo.IsSet());
}

TEST(Wait, AutoResetEventWakesOneWaiterPerSet) {
    VirtualClock clock;
    Event e(false, false);
    std::atomic<int> nWoken{0};
    Thread t1, t2;
    auto fn = [&] {
        if (WaitOne(e, 5000)) {
            ++nWoken;
        }
    };
    ASSERT_TRUE(t1.Start(fn));
    ASSERT_TRUE(t2.Start(fn));
    ASSERT_TRUE(clock.Settle());
    e.Set();
    // Gives a second waiter the chance to show itself if one Set had woken both.
    ASSERT_TRUE(clock.Settle());
    EXPECT_EQ(nWoken.load(), 1);
    clock.Advance(5000);  // the other waiter times out
    EXPECT_TRUE(t1.Join(0));
    EXPECT_TRUE(t2.Join(0));
    EXPECT_EQ(nWoken.load(), 1);
    EXPECT_FALSE(e.IsSet());
}

TEST(Wait, TimeoutFollowsTheVirtualClock) {
    VirtualClock clock;
    Event e(false, false);
    // Marks a wait that has not returned yet.
    std::atomic<int> nResult{99};
    Thread t;
    ASSERT_TRUE(t.Start([&] { nResult = WaitAny({&e}, 3000); }));
    clock.Advance(2999);
    EXPECT_EQ(nResult.load(), 99);
    clock.Advance(1);
    EXPECT_EQ(nResult.load(), kWaitTimeout);
    EXPECT_EQ(clock.Now(), 3000u);
}

TEST(Wait, SleepingThreadsWakeAtEachDeadlineInOrder) {
    VirtualClock clock;
    std::vector<uint64_t> vWakes;
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        for (int i = 0; i < 5; ++i) {
            // Each sleep starts at the wake-up before it. If the clock jumped straight to 1000,
            // the first entry would be 1000 and not 100.
            Sleep(100);
            vWakes.push_back(NowMs());
        }
    }));
    clock.Advance(1000);
    ASSERT_TRUE(t.Join(0));
    EXPECT_EQ(vWakes, (std::vector<uint64_t>{100, 200, 300, 400, 500}));
}

TEST(MessageQueue, WakesABlockedReaderAndTimesOut) {
    VirtualClock clock;
    // Room for 4 messages of up to 16 bytes.
    MessageQueue q(4, 16);
    std::atomic<int> nCode{-1};
    std::vector<uint8_t> vGot;
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        uint8_t ac[16];
        size_t n = 0;
        // Gives 0 for a message and 20 when the time runs out.
        nCode = q.Read(ac, n, 1000);
        vGot.assign(ac, ac + n);
    }));
    ASSERT_TRUE(clock.Settle());
    EXPECT_EQ(nCode.load(), -1);
    const uint8_t acMsg[] = {1, 2, 3};
    ASSERT_EQ(q.Write(acMsg, 0), 0);
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_EQ(nCode.load(), 0);
    EXPECT_EQ(vGot, (std::vector<uint8_t>{1, 2, 3}));

    // The thread object is used again, which is possible because the first run was joined. The
    // queue is empty this time.
    ASSERT_TRUE(t.Start([&] {
        uint8_t ac[16];
        size_t n = 0;
        nCode = q.Read(ac, n, 1000);
    }));
    clock.Advance(1000);
    ASSERT_TRUE(t.Join(0));
    EXPECT_EQ(nCode.load(), 20);
}

TEST(MessageQueue, RefusesOversizeAndFullAndShortBuffers) {
    MessageQueue q(1, 4);
    const uint8_t acBig[5] = {};
    EXPECT_EQ(q.Write(acBig, 0), 2);
    const uint8_t acMsg[4] = {9, 8, 7, 6};
    EXPECT_EQ(q.Write(acMsg, 0), 0);
    // The single slot is taken and the timeout is 0, so the write gives up at once with 20.
    EXPECT_EQ(q.Write(acMsg, 0), 20);
    uint8_t acSmall[2];
    size_t n = 0;
    // A buffer too short for the 4 bytes gives 2 and leaves the message in the queue, so the
    // larger buffer below still gets it whole.
    EXPECT_EQ(q.Read(acSmall, n, 0), 2);
    EXPECT_EQ(q.Count(), 1u);
    uint8_t acOut[4];
    EXPECT_EQ(q.Read(acOut, n, 0), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(q.Read(acOut, n, 0), 20);
}

TEST(Wait, WaitAnyOverAnEventAndAMessageQueue) {
    VirtualClock clock;
    Event eStop(true, false);
    MessageQueue q(8, 8);
    std::vector<int> vSeen;
    Thread t;
    ASSERT_TRUE(t.Start([&] {
        for (;;) {
            // The wait only reports that the queue has something; the message stays there until
            // Read takes it.
            int n = WaitAny({&eStop, &q}, kInfinite);
            if (n == 0) {
                return;
            }
            uint8_t ac[8];
            size_t nRead = 0;
            if (q.Read(ac, nRead, 0) == 0) {
                vSeen.push_back(ac[0]);
            }
        }
    }));
    const uint8_t a[] = {5};
    const uint8_t b[] = {6};
    ASSERT_EQ(q.Write(a, 0), 0);
    ASSERT_EQ(q.Write(b, 0), 0);
    // Needed before the stop: the event has the lower index and would win over queued messages, so
    // the thread could leave with 5 and 6 unread.
    ASSERT_TRUE(clock.Settle());
    eStop.Set();
    ASSERT_TRUE(t.Join(kInfinite));
    EXPECT_EQ(vSeen, (std::vector<int>{5, 6}));
}

TEST(Event, NamedEventsAreSharedByName) {
    auto p1 = Event::OpenNamed("BTDataArrived", false, false);
    auto p2 = Event::OpenNamed("BTDataArrived", true, true);  // existing: keeps its own kind
    auto p3 = Event::OpenNamed("Other", false, false);
    EXPECT_EQ(p1.get(), p2.get());
    EXPECT_NE(p1.get(), p3.get());
    EXPECT_FALSE(p2->IsSet());
    p1->Set();
    // Setting p1 satisfies a wait on p2, and that wait resets the event although p2 asked for
    // manual reset.
    EXPECT_TRUE(WaitOne(*p2, 0));
    EXPECT_FALSE(p1->IsSet());
}
