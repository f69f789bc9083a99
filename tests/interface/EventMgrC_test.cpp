/*
 * Checks the event manager's queues and its signal through the calls a client makes. Events enter
 * through SendEvent or AddEvent, WaitOnEvent reports per output which queue holds something and
 * whether the signal is raised, and the getters then take events out one by one. The wait does not
 * remove queued events, but it does spend the signal when it reports it, so the order of waits and
 * getters within a test matters. The fixture supplies an initialised manager, and WaitOutputsT
 * starts each output at -7, which makes an output the wait did not write stand out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "EventMgrTestSupport.h"
#include "interface/FPPoolChangedEventC.h"
#include "interface/TSAngleMeasEventC.h"
#include "interface/TSCOMStrEventC.h"
#include "interface/TSKeyEventC.h"
#include "interface/TSTimerEventC.h"
#include "interface/TSVornMsgEventC.h"

using druvtest::AnyTypeEventC;
using druvtest::EventMgrTest;
using druvtest::Wait;
using druvtest::WaitOutputsT;

namespace {
// The wait itself also returns 20 on time-out, as do the getters for messages, pool changes,
// timers and RS232 text when their queue is empty. GetKey and GetTouch answer 6 instead.
constexpr short E = 20;  // empty queue / no signal
}

// Sends one event per row and looks at which outputs it changes. A result of 1 goes with something
// to wait for, while 2 and -1 leave the wait to time out. Type 5 fills the timer queue without
// raising the signal, and type 7 raises the signal without filling a queue.
TEST_F(EventMgrTest, SendEventResultAndQueueByType) {
    struct CaseT {
        int nType;
        short sResult;
        short sWait;        // WaitOnEvent(0) result right after
        // An empty {} stands for eight times -7, because a wait that times out writes no output.
        WaitOutputsT oOut;  // key, touch, rs232, spare, pool, vornMsg, signal, timer
    } aCases[] = {
        {0, 1, 0, {0, E, E, E, E, E, 0, E}},
        {1, 1, 0, {E, E, 0, E, E, E, 0, E}},
        {2, 2, 20, {}},
        {3, 1, 0, {E, E, E, E, 0, E, 0, E}},
        {4, 1, 0, {E, E, E, E, E, 0, 0, E}},
        {5, 1, 0, {E, E, E, E, E, E, E, 0}},
        {6, 1, 0, {E, 0, E, E, E, E, 0, E}},
        {7, 1, 0, {E, E, E, E, E, E, 0, E}},
        {8, -1, 20, {}},
        {9, 2, 20, {}},
        {255, 2, 20, {}},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE("type " + std::to_string(c.nType));
        AnyTypeEventC oEvent(static_cast<TSEventC::TypeT>(c.nType));
        EXPECT_EQ(m_poMgr->SendEvent(oEvent), c.sResult);
        // Declared inside the loop so that each row starts from -7 again and cannot pass on the
        // previous row's outputs.
        WaitOutputsT oOut;
        EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), c.sWait);
        EXPECT_EQ(oOut, c.oOut);
        // Empty the queues for the next row.
        EXPECT_TRUE(m_poMgr->Cleanup());
        // Leaves the manager initialised, as SetUp did, for the next row and for the Cleanup in
        // TearDown.
        EXPECT_TRUE(m_poMgr->Init());
    }
}

// A timer id that is still queued is refused with 0, while another id is accepted. After 3, 3, 4
// the queue holds 3 and 4.
TEST_F(EventMgrTest, AtMostOneQueuedEventPerTimer) {
    TSTimerEventC oThree(3);
    TSTimerEventC oFour(4);
    EXPECT_EQ(m_poMgr->SendEvent(oThree), 1);
    EXPECT_EQ(m_poMgr->SendEvent(oThree), 0);
    EXPECT_EQ(m_poMgr->SendEvent(oFour), 1);
    char cId = 0;
    EXPECT_EQ(m_poMgr->GetEventTimer(cId), 0);
    EXPECT_EQ(cId, 3);
    // Taking id 3 out makes it acceptable again, and it now joins behind 4, so the reads below
    // give 4 and then 3.
    EXPECT_EQ(m_poMgr->SendEvent(oThree), 1);  // no longer pending
    EXPECT_EQ(m_poMgr->GetEventTimer(cId), 0);
    EXPECT_EQ(cId, 4);
    EXPECT_EQ(m_poMgr->GetEventTimer(cId), 0);
    EXPECT_EQ(cId, 3);
    EXPECT_EQ(m_poMgr->GetEventTimer(cId), 20);
}

TEST_F(EventMgrTest, WaitReportsQueuesUntilDrainedAndConsumesTheSignalOnce) {
    WaitOutputsT oOut;
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 20);
    EXPECT_EQ(oOut, WaitOutputsT{});  // nothing written on time-out

    TSKeyEventC oKey(5);
    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{0, E, E, E, E, E, 0, E}));
    // The key queue still holds events: the wait returns at once, the signal is spent.
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{0, E, E, E, E, E, E, E}));
    uint16_t u16Key = 0;
    // Both keys are still there after two waits, which shows that a wait reports the queue without
    // taking from it.
    EXPECT_EQ(m_poMgr->GetKey(0, u16Key), 0);
    EXPECT_EQ(m_poMgr->GetKey(0, u16Key), 0);
    EXPECT_EQ(u16Key, 5);
    // With both keys read and the signal spent by the first wait, nothing is left to wake this
    // one.
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 20);

    // The signal alone wakes the wait; all queue outputs are empty.
    TSAngleMeasEventC oAngle;
    ASSERT_EQ(m_poMgr->SendEvent(oAngle), 1);
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{E, E, E, E, E, E, 0, E}));
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 20);
}

// With overwriteAll false, an output that comes in as 24 is excluded from the wait and keeps its
// 24. The remaining outputs are written as usual, here from a start value of -7.
TEST_F(EventMgrTest, OutputsHolding24AreLeftAloneUnlessOverwriteAll) {
    TSAngleMeasEventC oAngle;
    TSKeyEventC oKey(1);
    ASSERT_EQ(m_poMgr->SendEvent(oAngle), 1);

    // A signal output of 24 leaves the signal out of the wait: only the signal is raised.
    WaitOutputsT oOut;
    oOut.sSignal = 24;
    EXPECT_EQ(Wait(*m_poMgr, 0, false, oOut), 20);

    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    oOut = WaitOutputsT{};
    oOut.sTouch = 24;
    oOut.sSignal = 24;
    // The queued key ends the wait. Touch and signal keep their 24, and the other empty queues are
    // written as 20.
    EXPECT_EQ(Wait(*m_poMgr, 0, false, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{0, 24, E, E, E, E, 24, E}));
    // The signal was not consumed by that call.
    oOut = WaitOutputsT{};
    oOut.sRs232 = 24;
    EXPECT_EQ(Wait(*m_poMgr, 0, false, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{0, E, 24, E, E, E, 0, E}));

    // overwriteAll writes every output, the signal included.
    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    oOut = WaitOutputsT{24, 24, 24, 24, 24, 24, -7, 24};
    // Two keys are queued by now, as no getter has run, so the key output changes from 24 to 0 and
    // the other queue outputs from 24 to 20.
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{0, E, E, E, E, E, 0, E}));
}

// The 99s and "zz" are markers: a getter that finds its queue empty must leave them alone. GetKey
// is the exception and sets its output to 0 even when it returns 6.
TEST_F(EventMgrTest, GettersReturnTheOldestEventOr20Or6) {
    EVENT_TYPE eMsg = static_cast<EVENT_TYPE>(99);
    SPL_POOL_SELECT ePool = static_cast<SPL_POOL_SELECT>(99);
    uint16_t u16Entry = 99, u16Key = 99, u16X = 99, u16Y = 99;
    char cId = 99;
    char acBuf[8] = "zz";
    EXPECT_EQ(m_poMgr->GetVornMsg(eMsg), 20);
    EXPECT_EQ(m_poMgr->getPoolMessage(ePool, u16Entry), 20);
    EXPECT_EQ(m_poMgr->GetEventTimer(cId), 20);
    EXPECT_EQ(m_poMgr->receiveRS232Message(acBuf, sizeof acBuf), 20);
    EXPECT_EQ(m_poMgr->GetKey(0, u16Key), 6);
    EXPECT_EQ(m_poMgr->GetTouch(0, u16X, u16Y), 6);
    EXPECT_EQ(eMsg, 99);
    EXPECT_EQ(ePool, 99);
    EXPECT_EQ(u16Entry, 99);
    EXPECT_EQ(cId, 99);
    EXPECT_STREQ(acBuf, "zz");
    EXPECT_EQ(u16Key, 0);  // the key output is cleared first
    EXPECT_EQ(u16X, 99);
    EXPECT_EQ(u16Y, 99);

    TSVornMsgEventC oMsg1(static_cast<EVENT_TYPE>(11)), oMsg2(static_cast<EVENT_TYPE>(12));
    FPPoolChangedEventC oPool(static_cast<SPL_POOL_SELECT>(4), 321);
    TSKeyEventC oKey(0xBEEF);
    // Two messages are queued so that the reads show the order, 11 before 12.
    ASSERT_EQ(m_poMgr->SendEvent(oMsg1), 1);
    ASSERT_EQ(m_poMgr->SendEvent(oMsg2), 1);
    ASSERT_EQ(m_poMgr->SendEvent(oPool), 1);
    ASSERT_EQ(m_poMgr->SendEvent(oKey), 1);
    EXPECT_EQ(m_poMgr->GetVornMsg(eMsg), 0);
    EXPECT_EQ(eMsg, 11);
    EXPECT_EQ(m_poMgr->GetVornMsg(eMsg), 0);
    EXPECT_EQ(eMsg, 12);
    EXPECT_EQ(m_poMgr->GetVornMsg(eMsg), 20);
    EXPECT_EQ(m_poMgr->getPoolMessage(ePool, u16Entry), 0);
    EXPECT_EQ(ePool, 4);
    EXPECT_EQ(u16Entry, 321);
    EXPECT_EQ(m_poMgr->GetKey(0, u16Key), 0);
    EXPECT_EQ(u16Key, 0xBEEF);
}

TEST_F(EventMgrTest, ReceiveRS232MessageNeedsRoomForTheTerminator) {
    TSCOMStrEventC oText("AB");
    TSCOMStrEventC oNext("CD");
    ASSERT_EQ(m_poMgr->SendEvent(oText), 1);
    ASSERT_EQ(m_poMgr->SendEvent(oNext), 1);
    char acBuf[4];
    // The fill character makes a stray write visible in the checks below.
    std::memset(acBuf, '#', sizeof acBuf);
    // Exactly the text length: too small, and that text is dropped.
    EXPECT_EQ(m_poMgr->receiveRS232Message(acBuf, 2), 2);
    EXPECT_EQ(acBuf[0], '#');
    // One more: the next text and its terminator.
    EXPECT_EQ(m_poMgr->receiveRS232Message(acBuf, 3), 0);
    // Comparing all four bytes covers the text, its terminator and the untouched byte behind them.
    EXPECT_EQ(std::memcmp(acBuf, "CD\0#", 4), 0);
    EXPECT_EQ(m_poMgr->receiveRS232Message(acBuf, 3), 20);
}

TEST_F(EventMgrTest, AddEventConvertsItsValuesByOneRule) {
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // A key value loses its fraction toward zero and keeps its low 8 bits: 300.7 becomes 300, then
    // 300 - 256 = 44, and -1 becomes 255. NaN, the infinities and huge values give 0. The last
    // literal is stored as 2^63, as a double cannot hold 9223372036854775807.
    struct KeyCaseT {
        double dA;
        uint16_t u16Key;
    } aKeys[] = {{65.0, 65}, {300.7, 44}, {-1.0, 255}, {-256.5, 0}, {dNaN, 0}, {dInf, 0}, {-dInf, 0},
                 {1e30, 0},  {-1e30, 0},  {18446744073709549568.0, 0}, {9223372036854775807.0, 0}};
    for (const KeyCaseT& c : aKeys) {
        SCOPED_TRACE("key " + std::to_string(c.dA));
        m_poMgr->AddEvent(TT_Key, c.dA, 0, 0);
        uint16_t u16Key = 99;
        ASSERT_EQ(m_poMgr->GetKey(0, u16Key), 0);
        EXPECT_EQ(u16Key, c.u16Key);
    }
    // Coordinates keep 16 bits instead of 8: 70000 - 65536 = 4464, 65535.9 is cut to 65535, and -1
    // wraps to 65535.
    struct TouchCaseT {
        double dA, dB;
        uint16_t u16X, u16Y;
    } aTouches[] = {{10, 20, 10, 20}, {70000, 65535.9, 4464, 65535}, {-1, dNaN, 65535, 0}, {dInf, 1e300, 0, 0}};
    for (const TouchCaseT& c : aTouches) {
        SCOPED_TRACE("touch " + std::to_string(c.dA) + "," + std::to_string(c.dB));
        // The NaN in third place shows that a touch takes its coordinates from the first two
        // values alone.
        m_poMgr->AddEvent(TT_Touch, c.dA, c.dB, dNaN);
        uint16_t u16X = 1, u16Y = 1;
        ASSERT_EQ(m_poMgr->GetTouch(0, u16X, u16Y), 0);
        EXPECT_EQ(u16X, c.u16X);
        EXPECT_EQ(u16Y, c.u16Y);
    }
    // Type 7 becomes a message event with code 6, which also raises the signal.
    WaitOutputsT oOut;
    (void)Wait(*m_poMgr, 0, true, oOut);  // spend the signal of the rows above
    // Unlike a TSAngleMeasEventC passed to SendEvent, which raises just the signal, this call also
    // fills the message queue.
    m_poMgr->AddEvent(TT_AngleMeas, 1, 2, 3);
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 0);
    EXPECT_EQ(oOut, (WaitOutputsT{E, E, E, E, E, 0, 0, E}));
    EVENT_TYPE eMsg{};
    EXPECT_EQ(m_poMgr->GetVornMsg(eMsg), 0);
    EXPECT_EQ(eMsg, 6);
    // Every other type adds nothing.
    for (TypeT eType : {TT_COMStr, TT_COMStrEmpty, TT_PoolChanged, TT_VornMsg, TT_Timer, TT_None}) {
        m_poMgr->AddEvent(eType, 1, 2, 3);
    }
    // The message was read and its signal spent above, so a time-out here proves that the loop
    // added nothing.
    EXPECT_EQ(Wait(*m_poMgr, 0, true, oOut), 20);
}
