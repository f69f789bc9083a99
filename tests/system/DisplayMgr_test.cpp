#include "system/DisplayMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "PlatformRun.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/LedDevice.h"
#include "platform/StopRequest.h"

namespace {

using LedWriteT = std::pair<uint32_t, uint32_t>;  // LED, mode

// Copies each call's raw input bytes back into a request and keeps the order of the calls. It
// relies on every "LED1:" call carrying at least a whole LedRequestT.
std::vector<LedWriteT> LedWrites() {
    std::vector<LedWriteT> v;
    for (const auto& c : platform::DeviceCalls("LED1:")) {
        platform::LedRequestT o;
        std::memcpy(&o, c.vInput.data(), sizeof(o));
        v.emplace_back(o.nLed, o.nMode);
    }
    return v;
}

// The members are built in the order they stand here, so the device root and the clock exist
// before the display is first reached. The display itself outlives each test, and its modes go
// back to 0 only through Start.
class DisplayMgrTest : public ::testing::Test {
protected:
    void StartDisplay() {
        bool bStarted = false;
        platform::DebugCapture oCapture;
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { bStarted = m_pDisplay->Start(); }));
        ASSERT_TRUE(bStarted);
        ASSERT_NE(oCapture.Text().find("DisplayMgr::m_hDispThread="), std::string::npos);
        // The writes that Start causes must be done before the record is cleared, or they would
        // turn up in the test's first comparison.
        ASSERT_TRUE(m_oClock.Settle());
        platform::ClearDeviceCalls("LED1:");
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    DisplayMgr* m_pDisplay = DisplayMgr::getInstance();
};

TEST_F(DisplayMgrTest, EachLedReachesTheDriverThroughItsOwnEvent) {
    StartDisplay();
    for (uint32_t nLed = 0; nLed < DisplayMgr::LED_COUNT; ++nLed) {
        platform::ClearDeviceCalls("LED1:");
        // Each LED gets a mode of its own, LED 0 mode 2 and LED 6 mode 8, so a mix-up between LEDs
        // would show.
        m_pDisplay->SetState(nLed, nLed + 2);
        ASSERT_TRUE(m_oClock.Settle());
        EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{nLed, nLed + 2}})) << "LED " << nLed;
    }
    platform::ClearDeviceCalls("LED1:");
    // 7 is one past the last LED and must be ignored without a write.
    m_pDisplay->SetState(7, 1);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_TRUE(LedWrites().empty());

    // The events carry the names of their LEDs: setting one writes that LED's stored mode.
    struct RowT {
        const char* pszEvent;
        uint32_t nLed;
    } aRows[] = {{"DISPLAY_BT_NOTIFY", 0},    {"DISPLAY_BASE_NOTIFY", 1},     {"DISPLAY_ROVER_NOTIFY", 2},
                 {"DISPLAY_POS_NOTIFY", 3},   {"DISPLAY_POWER_NOTIFY", 4},    {"DISPLAY_EXTPOWER_NOTIFY", 5},
                 {"DISPLAY_SDCARD_NOTIFY", 6}};
    for (const RowT& r : aRows) {
        platform::ClearDeviceCalls("LED1:");
        // Setting the event directly passes no mode, so the mode written can only be the one
        // stored by the first loop, for example 5 for LED 3.
        platform::Event::OpenNamed(r.pszEvent, false, false)->Set();
        ASSERT_TRUE(m_oClock.Settle());
        EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{r.nLed, r.nLed + 2}})) << r.pszEvent;
    }
}

TEST_F(DisplayMgrTest, StartResetsModesAndShowsThePowerSource) {
    // What a first start shows: in a fresh process, since the display thread lives on.
    druvtest::InFreshProcess([this] {
        // No display thread runs yet in this process, so the event stays set until Start creates
        // one.
        m_pDisplay->SetState(DISPLAY_LED_ROVER, 6);  // before the start: stored, then reset
        bool bStarted = false;
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { bStarted = m_pDisplay->Start(); }));
        ASSERT_TRUE(m_oClock.Settle());
        // On the AC line (the platform's start) both power LEDs show external power; the ROVER event
        // set before the start now writes the reset mode.
        EXPECT_EQ(platform::LedMode(DISPLAY_LED_POWER), 0u);
        EXPECT_EQ(platform::LedMode(DISPLAY_LED_EXTPOWER), 0u);
        bool bRoverWritten = false;
        for (const LedWriteT& w : LedWrites()) {
            if (w.first == DISPLAY_LED_ROVER) {
                EXPECT_EQ(w.second, 0u);
                bRoverWritten = true;
            }
        }
        // Without this the loop would also pass if no ROVER write had happened at all.
        EXPECT_TRUE(bRoverWritten);
    });
}

TEST_F(DisplayMgrTest, PatternShowsForItsDurationThenRestores) {
    StartDisplay();
    // 5 differs from the pattern's 4 and from the reset mode 0, so the restored write can be told
    // apart.
    m_pDisplay->SetState(DISPLAY_LED_BASE, 5);
    ASSERT_TRUE(m_oClock.Settle());
    platform::ClearDeviceCalls("LED1:");

    platform::Thread oKey;
    // ShowPattern returns only after its duration, so it needs a thread of its own while this one
    // moves the clock.
    ASSERT_TRUE(oKey.Start([&] { m_pDisplay->ShowPattern("2000000", 2000); }));
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{1, 4}}));
    // At 1900 of 2000 ms only the pattern's write is there; the next 100 ms complete the time and
    // bring the restore.
    m_oClock.Advance(1900);
    EXPECT_EQ(LedWrites().size(), 1u);
    m_oClock.Advance(100);
    ASSERT_TRUE(oKey.Join(1000));
    EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{1, 4}, {1, 5}}));
}

// The stop request ends a pattern early, so that the key thread showing a cue stops in time;
// the touched LEDs get their stored modes back all the same.
TEST_F(DisplayMgrTest, TheStopRequestEndsAPatternEarly) {
    StartDisplay();
    platform::Thread oKey;
    ASSERT_TRUE(oKey.Start([&] { m_pDisplay->ShowKeyPattern(3); }));
    m_oClock.Advance(500);
    EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{3, 1}}));
    platform::RequestStop();
    ASSERT_TRUE(m_oClock.Settle());
    const bool bEnded = !oKey.IsRunning();
    const std::vector<LedWriteT> vWrites = LedWrites();
    platform::ClearStopRequest();
    m_oClock.Advance(1500);
    ASSERT_TRUE(oKey.Join(0));
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(vWrites, (std::vector<LedWriteT>{{3, 1}, {3, 0}}));
}

TEST_F(DisplayMgrTest, KeyCuesAndPowerOffPattern) {
    StartDisplay();
    struct RowT {
        int nCue;
        std::vector<LedWriteT> vWrites;  // the cue's writes, then the restored modes (all 0)
    } aRows[] = {
        {1, {{1, 3}, {1, 0}}},
        {2, {{2, 2}, {2, 0}}},
        {3, {{3, 1}, {3, 0}}},
        {4, {{6, 3}, {6, 0}}},
        {5, {{1, 3}, {2, 2}, {3, 1}, {6, 3}, {1, 0}, {2, 0}, {3, 0}, {6, 0}}},
        {6, {{1, 3}, {2, 2}, {3, 1}, {6, 3}, {1, 0}, {2, 0}, {3, 0}, {6, 0}}},
        {7, {{1, 4}, {1, 0}}},
        {0, {}},
        {8, {}},
    };
    for (const RowT& r : aRows) {
        platform::ClearDeviceCalls("LED1:");
        const uint64_t nStart = m_oClock.Now();
        // Steps of 100 ms take a 2000 ms cue in about 20 rounds instead of 200. The elapsed time
        // is therefore checked only from below.
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { m_pDisplay->ShowKeyPattern(r.nCue); }, 100));
        EXPECT_EQ(LedWrites(), r.vWrites) << "cue " << r.nCue;
        if (!r.vWrites.empty()) {
            EXPECT_GE(m_oClock.Now() - nStart, 2000u) << "cue " << r.nCue;
        }
    }

    m_pDisplay->SetState(DISPLAY_LED_POS, 7);
    ASSERT_TRUE(m_oClock.Settle());
    platform::ClearDeviceCalls("LED1:");
    m_pDisplay->SetPowerOffLeds();
    // No Settle is needed here: SetPowerOffLeds writes all seven LEDs before it returns, in the
    // order 0 to 6.
    EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{0, 2}, {1, 5}, {2, 5}, {3, 0}, {4, 0}, {5, 1}, {6, 0}}));
    // The stored modes are unchanged: the POS event writes 7 again.
    platform::ClearDeviceCalls("LED1:");
    platform::Event::OpenNamed("DISPLAY_POS_NOTIFY", false, false)->Set();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(LedWrites(), (std::vector<LedWriteT>{{3, 7}}));
}

}  // namespace
