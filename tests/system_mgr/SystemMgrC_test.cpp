#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "SystemUtility/SystemUtilityC.h"
#include "TestSupport.h"
#include "gnss/GPSDataComC.h"
#include "gnss/GnssEnvironmentC.h"
#include "interface/EventMgrC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/LedDevice.h"
#include "platform/PortMap.h"
#include "platform/SimSerial.h"
#include "platform/StorageCard.h"
#include "platform/TemperatureDevice.h"
#include "platform/Thread.h"
#include "sim/BoardStarter.h"
#include "store/ConfigDatabaseC.h"
#include "store/GeneralConfigC.h"
#include "system/DisplayMgr.h"
#include "system/SystemMgrC.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTickMs = 3000;
const char* const kMemoryReport = "memory percent in use";

size_t Count(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) {
        ++n;
    }
    return n;
}

// A started system manager on a temporary device root and the virtual clock. The host's calls
// that pause run on a platform thread while the test advances the clock.
class SystemMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::WriteDefaultPortMap());
        // The default port map puts the GNSS board on the simulator, which answers the board
        // commands of the start-up as in the host program.
        sim::RegisterBoardStarter();
        if (m_bCardAtStart) {
            fs::create_directories(fs::path(m_oRoot.Path()) / "Storage Card");
        }
        RunAdvancing([&] {
            m_bInit = SystemMgrC::getInstance()->Init();
            m_bStart = m_bInit && SystemMgrC::getInstance()->Start();
        });
        ASSERT_TRUE(m_bInit);
        ASSERT_TRUE(m_bStart);
        // The start-up queued the CNF setting of the stored work mode: let it end first.
        for (uint64_t nMs = 0; m_oDebug.Text().find("<--setCNF\n") == std::string::npos && nMs < 60000; nMs += 10) {
            m_oClock.Advance(10);
        }
        ASSERT_NE(m_oDebug.Text().find("<--setCNF\n"), std::string::npos);
    }
    void TearDown() override {
        if (m_bDestroyed) {
            // Destroy leaves the board, radio and client links to Stop: they would still read
            // their ports when the next test of the binary starts the system again.
            RunAdvancing([] {
                (void)SystemMgrC::getInstance()->Stop();
                SystemMgrC::Destroy();
            });
            EXPECT_TRUE(m_oClock.Settle());
            return;
        }
        RunAdvancing([] {
            (void)SystemMgrC::getInstance()->Stop();
            (void)SystemMgrC::getInstance()->Cleanup();
            SystemMgrC::Destroy();
        });
        // The kills woke the timer thread: let it block again before the clock goes.
        EXPECT_TRUE(m_oClock.Settle());
    }
    // Runs fn on a platform thread and advances the clock in small steps until it has returned.
    void RunAdvancing(const std::function<void()>& fn) {
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        ASSERT_TRUE(oThread.Start([&] {
            fn();
            bDone = true;
        }));
        while (!bDone.load()) {
            m_oClock.Advance(10);
        }
        EXPECT_TRUE(oThread.Join(platform::kInfinite));
    }
    bool HostDirExists(const std::string& sRelative) const {
        return fs::is_directory(fs::path(m_oRoot.Path()) / sRelative);
    }

    bool m_bCardAtStart = false;
    bool m_bDestroyed = false;
    platform::VirtualClock m_oClock;
    druvtest::TempDeviceRoot m_oRoot;
    platform::DebugCapture m_oDebug{false};
    bool m_bInit = false;
    bool m_bStart = false;
};

class SystemMgrCardAtStartTest : public SystemMgrTest {
protected:
    SystemMgrCardAtStartTest() { m_bCardAtStart = true; }
};

}  // namespace

TEST_F(SystemMgrTest, StartPrintsItsThreads) {
    const std::string sText = m_oDebug.Text();
    EXPECT_TRUE(std::regex_search(sText, std::regex("SystemMgr::m_hSystemMgrThread=[1-9][0-9]*\n")));
    EXPECT_TRUE(std::regex_search(sText, std::regex("SystemMgr::m_hStaticLedThread=[1-9][0-9]*\n")));
    EXPECT_EQ(Count(sText, "init failed"), 0u) << sText;
    EXPECT_TRUE(SystemMgrC::getInstance()->Run());
}

TEST_F(SystemMgrTest, InitBindsTheStoredSettingsIntoDeviceServicesAndParsers) {
    GeneralConfigC& oGeneral = ConfigDatabaseC::getInstance()->getGeneralConfig();
    platform::DebugCapture oCapture;
    RunAdvancing([] { SystemUtilityC::getInstance()->UpdateWorkModeLeds(); });
    EXPECT_NE(oCapture.Text().find("base/rover mode:" + std::to_string(oGeneral.getWorkMode()) + "\r\n"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(GnssEnvironmentC::Bound().PhaseCenterHeight(), oGeneral.getPhaseCenterHeight());
    GnssEnvironmentC::Bound().SetPosLed(4);
    EXPECT_TRUE(druvtest::WaitUntil([] { return platform::LedMode(DISPLAY_LED_POS) == 4; }));
}

TEST_F(SystemMgrTest, MemoryReportAtEveryFortiethHousekeepingTick) {
    // The board's bring-up ran for a while after the housekeeping timer started: find the tick
    // of the first report, then count from it.
    m_oDebug.Clear();
    for (int nTick = 0; nTick < 40 && Count(m_oDebug.Text(), kMemoryReport) == 0; ++nTick) {
        m_oClock.Advance(kTickMs);
    }
    ASSERT_EQ(Count(m_oDebug.Text(), kMemoryReport), 1u);
    m_oDebug.Clear();
    m_oClock.Advance(39 * kTickMs);
    EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 0u);
    m_oClock.Advance(kTickMs);
    const std::string sText = m_oDebug.Text();
    ASSERT_EQ(Count(sText, kMemoryReport), 1u);
    EXPECT_TRUE(std::regex_search(
        sText, std::regex("\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]  memory percent in use \\d+\\|physical "
                          "memory \\d+\\|free physical memory \\d+\\|free user bytes \\d+\r\n")))
        << sText;
    m_oClock.Advance(39 * kTickMs);
    EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 1u);
    m_oClock.Advance(kTickMs);
    EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 2u);
}

TEST_F(SystemMgrTest, StopEndsTheHousekeepingTimer) {
    m_oClock.Advance(30 * kTickMs);
    bool bStopped = false;
    RunAdvancing([&] { bStopped = SystemMgrC::getInstance()->Stop(); });
    EXPECT_TRUE(bStopped);
    m_oDebug.Clear();
    m_oClock.Advance(50 * kTickMs);
    EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 0u);
    // The card is no longer watched either.
    platform::InsertStorageCard();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_FALSE(HostDirExists("Storage Card/System"));
    EXPECT_EQ(gbSDCardReady.load(), 0);
}

TEST_F(SystemMgrTest, StorageCardInsertMakesItsFoldersAndRemoveClearsTheFlag) {
    EXPECT_EQ(gbSDCardReady.load(), 0);
    EXPECT_FALSE(HostDirExists("Storage Card/System"));
    platform::InsertStorageCard();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_TRUE(HostDirExists("Storage Card/System"));
    EXPECT_TRUE(HostDirExists("Storage Card/Static Files"));
    EXPECT_EQ(gbSDCardReady.load(), 1);
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 1u);
    EXPECT_EQ(Count(m_oDebug.Text(), "folder failed"), 0u);

    platform::RemoveStorageCard();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(gbSDCardReady.load(), 0);
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 0u);

    // Inserted again: the folders are there already, which is no failure.
    platform::InsertStorageCard();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(gbSDCardReady.load(), 1);
    EXPECT_EQ(Count(m_oDebug.Text(), "folder failed"), 0u);
}

TEST_F(SystemMgrCardAtStartTest, AMountedCardIsAnnouncedAtStart) {
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(gbSDCardReady.load(), 1);
    EXPECT_TRUE(HostDirExists("Storage Card/System"));
    EXPECT_TRUE(HostDirExists("Storage Card/Static Files"));
}

TEST_F(SystemMgrTest, TemperatureEventReadsTheSensors) {
    auto pTemp = platform::Event::OpenNamed("TEMP_EVENT", false, false);
    pTemp->Set();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Count(m_oDebug.Text(), "get temperature failed"), 0u);
    platform::FailDeviceCode("TMP1:", platform::kTemperatureQuery, 1);
    pTemp->Set();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(Count(m_oDebug.Text(), "SystemMgrC::SysMgrThreadProc, get temperature failed!\n"), 1u);
}

TEST_F(SystemMgrCardAtStartTest, StaticLedStopKillsOnlyARunningBlinkTimer) {
    SystemMgrC* poMgr = SystemMgrC::getInstance();
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, 7);
    ASSERT_TRUE(m_oClock.Settle());
    ASSERT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 7u);
    // No blink timer yet: nothing happens.
    RunAdvancing([&] { poMgr->SetStaticLed(1); });
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 7u);

    poMgr->SetStaticLedPeriod(1.0f);
    m_oDebug.Clear();
    poMgr->SetStaticLed(0);
    EXPECT_EQ(m_oDebug.Text(), "start evnet!\r\n");
    ASSERT_TRUE(m_oClock.Settle());
    // A second start replaces the running timer after a 200 ms pause; a stop that began
    // meanwhile kills the old timer, and must keep the id of the new one.
    poMgr->SetStaticLed(0);
    m_oClock.Advance(100);
    std::atomic<bool> bStopped{false};
    platform::Thread oStop;
    ASSERT_TRUE(oStop.Start([&] {
        poMgr->SetStaticLed(1);
        bStopped = true;
    }));
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 1u);  // the stop shows the idle card
    m_oClock.Advance(250);
    ASSERT_TRUE(bStopped.load());
    ASSERT_TRUE(oStop.Join(platform::kInfinite));
    // The new timer is still known: the next stop kills it and shows the idle card again.
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, 7);
    ASSERT_TRUE(m_oClock.Settle());
    RunAdvancing([&] { poMgr->SetStaticLed(1); });
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 1u);
    // That cleared the id: one more stop has nothing to stop.
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, 7);
    RunAdvancing([&] { poMgr->SetStaticLed(1); });
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 7u);
}

TEST_F(SystemMgrTest, DestroyWithoutStopEndsThreadsAndTimers) {
    char cId = 0;
    ASSERT_EQ(EventMgrC::getInstance()->SetEventTimer(100, true, cId), 0);
    SystemMgrC::getInstance()->SetStaticLedPeriod(0.5f);
    SystemMgrC::getInstance()->SetStaticLed(0);
    m_oClock.Advance(1000);
    RunAdvancing([] {
        (void)SystemMgrC::getInstance()->Cleanup();
        SystemMgrC::Destroy();
    });
    m_bDestroyed = true;
    // Nothing that ran may reach the freed managers now.
    m_oClock.Advance(200 * kTickMs);
    platform::InsertStorageCard();
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::Thread::DetachedCount(), 0u);
}

TEST_F(SystemMgrTest, AGnssLinkThatDoesNotStopFailsStopAndNothingItUsesIsFreed) {
    // The board links are singletons that a run of the whole binary has stopped and started
    // before: the held reader needs a link that started once, in a fresh process.
    druvtest::InFreshProcess([this] {
        // The command port's reader is held inside a read, so its link cannot stop within its
        // wait.
        auto pBoardLine = platform::SimSerialLine::Get("TTY2:");
        pBoardLine->HoldNearReads(true);
        m_oClock.Advance(100);
        ASSERT_TRUE(platform::SimSerialLine::Get("TTY4:")->NearOpen());
        bool bStopped = true;
        uint64_t nStart = m_oClock.Now();
        RunAdvancing([&] { bStopped = SystemMgrC::getInstance()->Stop(); });
        EXPECT_FALSE(bStopped);
        EXPECT_GE(m_oClock.Now() - nStart, 5000u);
        // The second board link stopped all the same, and so did the system thread and the
        // housekeeping timer: no memory report at the 40th tick, no sensor read on the event.
        EXPECT_FALSE(platform::SimSerialLine::Get("TTY4:")->NearOpen());
        m_oDebug.Clear();
        m_oClock.Advance(45 * kTickMs);
        EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 0u);
        platform::FailDeviceCode("TMP1:", platform::kTemperatureQuery, 1);
        platform::Event::OpenNamed("TEMP_EVENT", false, false)->Set();
        ASSERT_TRUE(m_oClock.Settle());
        EXPECT_EQ(Count(m_oDebug.Text(), "get temperature failed"), 0u);
        RunAdvancing([] {
            (void)SystemMgrC::getInstance()->Cleanup();
            SystemMgrC::Destroy();
        });
        m_bDestroyed = true;
        // Released, the reader sees its stop flag and ends without touching freed state; the
        // link stops now.
        pBoardLine->HoldNearReads(false);
        m_oClock.Advance(200 * kTickMs);
        EXPECT_EQ(Count(m_oDebug.Text(), kMemoryReport), 0u);
        RunAdvancing([] { EXPECT_TRUE(GPSDataComC::GetInstance()->Stop()); });
        ASSERT_TRUE(m_oClock.Settle());
    });
}
