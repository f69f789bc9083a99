// The UHF radio in the system's start-up and shut-down: Init and Start bring up its link on the
// default port map, where the built-in radio simulator answers on "TTY9:", and Stop ends its
// reader.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "links/RadioMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "sim/BoardStarter.h"
#include "sim/RadioStarter.h"
#include "system/SwitchC.h"
#include "system/SystemMgrC.h"

namespace {

class SystemMgrRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::WriteDefaultPortMap());
        sim::RegisterBoardStarter();
        sim::RegisterRadioStarter();
    }
    void TearDown() override {
        RunAdvancing([] {
            (void)SystemMgrC::getInstance()->Stop();
            (void)SystemMgrC::getInstance()->Cleanup();
            SystemMgrC::Destroy();
        });
        EXPECT_TRUE(m_oClock.Settle());
    }
    // Binds "TTY9:" in the port map to sBinding.
    void BindRadio(const std::string& sBinding) {
        const std::string sPath = m_oRoot.Path() + "/ports.conf";
        std::string sMap = druvtest::ReadHostFile(sPath);
        const size_t nAt = sMap.find("TTY9: ");
        ASSERT_NE(nAt, std::string::npos);
        sMap.replace(nAt, sMap.find('\n', nAt) - nAt, "TTY9: " + sBinding);
        std::ofstream(sPath, std::ios::trunc) << sMap;
    }
    void InitAndStart() {
        RunAdvancing([&] {
            m_bInit = SystemMgrC::getInstance()->Init();
            m_bStart = m_bInit && SystemMgrC::getInstance()->Start();
        });
    }
    void RunAdvancing(const std::function<void()>& fn) { ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, fn)); }

    platform::VirtualClock m_oClock;
    druvtest::TempDeviceRoot m_oRoot;
    platform::DebugCapture m_oDebug{false};
    bool m_bInit = false;
    bool m_bStart = false;
};

// One test: the display thread that Start makes lives until the process ends, so the system
// starts once per process.
TEST_F(SystemMgrRadioTest, StartBringsUpTheRadioAndStopEndsItsReader) {
    // A radio port that does not open is reported, and Start goes on; the reader is started all
    // the same.
    BindRadio("tty:" + m_oRoot.Path() + "/no-such-radio");
    InitAndStart();
    ASSERT_TRUE(m_bInit);
    ASSERT_TRUE(m_bStart);
    std::string sText = m_oDebug.Text();
    EXPECT_EQ(sText.find("RadioMgr init failed"), std::string::npos);
    EXPECT_NE(sText.find("RadioMgr start failed!\r\n"), std::string::npos) << sText;
    EXPECT_TRUE(std::regex_search(sText, std::regex("RadioMgr::m_hThread=[1-9][0-9]*\n"))) << sText;

    // Bound to sim:radio, the port reaches the radio simulator of libdruv-sim.so, which its first
    // open started; switched on, the radio answers the self test.
    BindRadio("sim:radio");
    m_oDebug.Clear();
    ASSERT_TRUE(RadioMgr::GetInstance()->Start());
    EXPECT_EQ(m_oDebug.Text().find("RadioMgr::m_hThread="), std::string::npos);  // the reader runs already
    bool bTested = false;
    RunAdvancing([&] {
        EXPECT_TRUE(SwitchC::getInstance()->switchONUHF());
        platform::Sleep(1000);
        bTested = RadioMgr::GetInstance()->TestCommandMode();
    });
    EXPECT_TRUE(bTested);

    // Stop ends the reader within its wait and closes the port.
    const uint32_t nDetached = platform::Thread::DetachedCount();
    bool bStopped = false;
    RunAdvancing([&] { bStopped = SystemMgrC::getInstance()->Stop(); });
    EXPECT_TRUE(bStopped);
    EXPECT_FALSE(platform::SimSerialLine::Get("TTY9:")->NearOpen());
    EXPECT_EQ(platform::Thread::DetachedCount(), nDetached);
}

}  // namespace
