// The key thread on the virtual clock: holds of the keys on "KBD1:" (milliseconds of virtual
// time) give the cues and actions of the hold rules; a cue keeps the thread for 2000 ms. Also the
// reads a poll ignores, the disabled keys and the stop.

#include "system/KeyMonitorC.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "KeyTestSupport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/KeypadDevice.h"
#include "platform/Thread.h"

namespace {

using Events = std::vector<std::string>;

class KeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetKeypadState(0);
        m_oActions.m_bCueWaits = true;
        ASSERT_TRUE(m_oMonitor.Init());
        platform::DebugCapture oCapture;
        ASSERT_TRUE(m_oMonitor.Start());
        EXPECT_NE(oCapture.Text().find("KeyMonitorC::m_hKeyMonitorThread="), std::string::npos);
        (void)m_oClock.Settle();
    }
    void TearDown() override {
        EXPECT_TRUE(m_oMonitor.Stop());
        platform::SetKeypadState(0);
        platform::ClearDeviceFailures("KBD1:");
    }
    // Holds the keys for nMs of virtual time, releases them and lets the thread see it.
    void Hold(uint32_t nKeys, uint64_t nMs) {
        platform::SetKeypadState(nKeys);
        m_oClock.Advance(nMs);
        platform::SetKeypadState(0);
        m_oClock.Advance(2500);
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    keystest::RecordingActionsC m_oActions;
    KeyMonitorC m_oMonitor{m_oActions};
};

struct ScriptT {
    const char* pszName;
    uint32_t nKeys;
    uint64_t nHoldMs;
    int nWorkMode;
    size_t nZdaLength;
    Events vExpected;
};

// A poll takes 105 ms; a cue adds 2000 ms before the next poll.
const ScriptT kScript[] = {
    {"function 0.5 s: mode switch", platform::kKeyFunction, 500, 0, 0, {"run mode switch"}},
    {"function 2 s: nothing", platform::kKeyFunction, 2000, 0, 0, {}},
    {"function 4 s in base, no ZDA: cue 7", platform::kKeyFunction, 4000, 0, 0, {"cue 7"}},
    {"function 4 s in base with ZDA: fix", platform::kKeyFunction, 4000, 0, 40, {"cue 1", "run fix position"}},
    {"function 4 s in rover: nothing", platform::kKeyFunction, 4000, 1, 40, {}},
    {"function 7 s in rover: NTRIP", platform::kKeyFunction, 7000, 1, 0, {"cue 2", "run ntrip connect"}},
    {"function 11 s: static", platform::kKeyFunction, 11000, 0, 0, {"cue 7", "beep 4", "run static"}},
    {"function 14 s: nothing", platform::kKeyFunction, 14000, 0, 0, {"cue 7", "beep 4"}},
    {"both 2 s: almanac", KeyHoldC::kKeyBoth, 2000, 0, 0, {"cue 3", "run almanac reset"}},
    {"both 8 s: card format", KeyHoldC::kKeyBoth, 8000, 0, 0, {"cue 3", "cue 4", "run card format"}},
    {"both 15 s: factory reset", KeyHoldC::kKeyBoth, 15000, 0, 0, {"cue 3", "cue 4", "cue 5", "run factory reset"}},
    {"both 23 s: cancel", KeyHoldC::kKeyBoth, 23000, 0, 0, {"cue 3", "cue 4", "cue 5", "cue 6"}},
    {"power 2.5 s: nothing", platform::kKeyPower, 2500, 0, 0, {}},
};

TEST_F(KeyMonitorTest, ScriptOfHolds) {
    const auto tStart = std::chrono::steady_clock::now();
    for (const ScriptT& c : kScript) {
        m_oActions.SetWorkMode(c.nWorkMode);
        m_oActions.SetZdaLength(c.nZdaLength);
        Hold(c.nKeys, c.nHoldMs);
        EXPECT_EQ(m_oActions.Take(), c.vExpected) << c.pszName;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(1));
}

TEST_F(KeyMonitorTest, PowerKeyHeldRunsThePowerOffWithoutARelease) {
    platform::SetKeypadState(platform::kKeyPower);
    m_oClock.Advance(3000);
    EXPECT_TRUE(m_oActions.Take().empty());
    m_oClock.Advance(700);
    const Events v = m_oActions.Take();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), "power off");
}

TEST_F(KeyMonitorTest, ReadsThatDifferOrFailChangeNothing) {
    // Every read fails: no action, though the keys are held long enough.
    platform::FailDeviceCode("KBD1:", platform::kKeypadRead, platform::kAlwaysFail, 0);
    Hold(KeyHoldC::kKeyBoth, 2000);
    EXPECT_TRUE(m_oActions.Take().empty());
    uint32_t nKeys = 1;
    m_oMonitor.GetKeyState(nKeys);
    EXPECT_EQ(nKeys, 0u);
    // Two readings of one poll that differ: the poll ends before the hold rules.
    m_oMonitor.Poll(platform::kKeyFunction, 0, true);
    m_oMonitor.GetKeyState(nKeys);
    EXPECT_EQ(nKeys, 0u);
}

TEST_F(KeyMonitorTest, DisabledKeysAreReportedButStartNothing) {
    m_oMonitor.SetDisabled(true);
    platform::SetKeypadState(platform::kKeyFunction);
    m_oClock.Advance(500);
    uint32_t nKeys = 0;
    m_oMonitor.GetKeyState(nKeys);
    EXPECT_EQ(nKeys, platform::kKeyFunction);
    platform::SetKeypadState(0);
    m_oClock.Advance(500);
    m_oMonitor.GetKeyState(nKeys);
    EXPECT_EQ(nKeys, platform::kKeyFunction);  // the last non-zero state
    EXPECT_TRUE(m_oActions.Take().empty());
}

TEST_F(KeyMonitorTest, StopEndsTheThreadDuringAHold) {
    platform::SetKeypadState(platform::kKeyFunction);
    m_oClock.Advance(300);
    EXPECT_TRUE(m_oMonitor.Stop());
    platform::SetKeypadState(0);
    m_oClock.Advance(500);
    EXPECT_TRUE(m_oActions.Take().empty());
}

// Threads that reach the singleton first at once (the system's Init and a KEY query) share one
// instance; each round starts without one.
TEST(KeyMonitorSingleton, ThreadsReachingItFirstAtOnceShareOneInstance) {
    constexpr size_t kThreads = 8;
    for (int nRound = 0; nRound < 50; ++nRound) {
        SCOPED_TRACE(nRound);
        std::atomic<bool> bGo{false};
        std::array<KeyMonitorC*, kThreads> aGot{};
        std::array<platform::Thread, kThreads> aThreads;
        for (size_t n = 0; n < kThreads; ++n) {
            ASSERT_TRUE(aThreads[n].Start([&, n] {
                while (!bGo.load()) {
                }
                aGot[n] = KeyMonitorC::getInstance();
            }));
        }
        bGo.store(true);
        for (platform::Thread& t : aThreads) {
            ASSERT_TRUE(t.Join(platform::kInfinite));
        }
        for (KeyMonitorC* p : aGot) {
            EXPECT_EQ(p, KeyMonitorC::getInstance());
        }
        ASSERT_TRUE(KeyMonitorC::Destroy());
    }
}

}  // namespace
