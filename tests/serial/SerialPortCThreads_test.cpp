/*
 * Measures how long blocking port calls wait, on a virtual clock. The usual pattern is to start
 * one call in the background, advance to a millisecond before the expected end, check that the
 * call still waits, and then advance the last millisecond. Results are compared after the inner
 * block, once the background call is over.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "common/SerialPortC.h"
#include "platform/Clock.h"
#include "platform/SimSerial.h"

namespace {

using serialtest::ReadTotal;
using serialtest::Settings;
using serialtest::BackgroundCallC;

// A timeout is a successful read: the result is 1 and nCount tells what came, 0 bytes included.
// With "abc" there and 100 asked, a 20 ms read still lasts the full 20 ms; with 5 asked and 5
// there it ends at clock 0.
TEST(SerialPortC, ReadEndsAfterItsTotalTimeoutOnThePlatformClock) {
    struct CaseT {
        uint32_t nTimeoutMs;
        const char* pszArrived;  // sent by the far end before the read
        uint32_t nAsked;
        bool bAtOnce;  // the asked size is there: no wait at all
    } aCases[] = {
        {20, "", 100, false},   {50, "", 100, false},    {200, "", 100, false},
        {20, "abc", 100, false}, {200, "abcde", 100, false}, {50, "abcde", 5, true},
    };
    for (const CaseT& c : aCases) {
        druvtest::TempDeviceRoot root;
        serialtest::WritePortMap("TTY4: sim:board\n");
        platform::VirtualClock clock;
        auto pLine = platform::SimSerialLine::Get("TTY4:");
        SerialPortC oPort(L"TTY4:", Settings(115200), ReadTotal(c.nTimeoutMs));
        ASSERT_EQ(oPort.Open(), 1);
        ASSERT_TRUE(pLine->Write(c.pszArrived));
        char ac[128] = {};
        uint32_t nCount = 999;
        int nResult = -1;
        {
            BackgroundCallC call([&] { nResult = oPort.Read(ac, c.nAsked, &nCount); });
            clock.Settle();
            if (!c.bAtOnce) {
                clock.Advance(c.nTimeoutMs - 1);
                EXPECT_FALSE(call.Done()) << c.nTimeoutMs;
                clock.Advance(1);
            }
            EXPECT_TRUE(call.Done()) << c.nTimeoutMs;
        }
        EXPECT_EQ(clock.Now(), c.bAtOnce ? 0u : c.nTimeoutMs);
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(std::string(ac, nCount), c.pszArrived) << c.nTimeoutMs;
    }
}

// A zero-length write is a failure that takes 10000 ms, leaves nCount at 77 and sends nothing; a
// closed port, in contrast, answers at once and sets the count to 0.
TEST(SerialPortC, ZeroLengthWritePausesTenSeconds) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY2: sim:board\n");
    platform::VirtualClock clock;
    auto pLine = platform::SimSerialLine::Get("TTY2:");
    SerialPortC oPort(L"TTY2:", Settings(115200), ReadTotal(20));
    ASSERT_EQ(oPort.Open(), 1);
    uint32_t nCount = 77;
    int nResult = -1;
    {
        BackgroundCallC call([&] { nResult = oPort.Write("x", 0, &nCount); });
        clock.Advance(9999);
        EXPECT_FALSE(call.Done());
        clock.Advance(1);
        EXPECT_TRUE(call.Done());
    }
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(nCount, 77u);
    EXPECT_EQ(pLine->TakeAll(), "");
}

TEST(SerialPortC, EventWaitEndsAtItsTimeoutOrAtTheEvent) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("COM8: sim:bt\n");
    platform::VirtualClock clock;
    auto pLine = platform::SimSerialLine::Get("COM8:");
    SerialPortC oPort(L"COM8:", Settings(115200), ReadTotal(50));
    ASSERT_EQ(oPort.Open(), 1);
    const std::shared_ptr<platform::SerialPort> pDevice = oPort.GetHandle();
    bool bGot = true;
    uint32_t nEvents = 99;
    {
        // A wait that runs out clears nEvents: the 99 becomes 0.
        BackgroundCallC call([&] { bGot = pDevice->WaitEvent(nEvents, 300); });
        clock.Advance(299);
        EXPECT_FALSE(call.Done());
        clock.Advance(1);
        EXPECT_TRUE(call.Done());
    }
    EXPECT_FALSE(bGot);
    EXPECT_EQ(nEvents, 0u);
    {
        BackgroundCallC call([&] { bGot = pDevice->WaitEvent(nEvents, 300); });
        clock.Advance(100);
        EXPECT_FALSE(call.Done());
        pLine->SetCarrier(false);
        // The carrier change ends this wait, not the clock, so the test polls until the background
        // call has returned. The clock stays at 400: 300 from the first wait and 100 from this
        // one.
        ASSERT_TRUE(druvtest::WaitUntil([&] { return call.Done(); }));
    }
    EXPECT_TRUE(bGot);
    EXPECT_EQ(nEvents, platform::kSerialEventCarrier);
    EXPECT_EQ(clock.Now(), 400u);
}

}  // namespace
