// The work-mode configurator's set-up of the internal UHF radio against the radio simulator on
// "TTY9:", powered through "WMC1:", on the virtual clock: the power cycle, command mode (with the
// 9600-baud fallback), the channel register stored with AT&W, data mode and the switch mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "gnss/WorkModeHandlerC.h"
#include "links/RadioMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/ModulePowerDevice.h"
#include "platform/SimSerial.h"
#include "sim/UhfRadioSimC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"

namespace {

using druvtest::Count;

// All tests share one clock, created on first use. It's never deleted, so it outlives the
// singletons that may still wait on it while the process ends.
platform::VirtualClock& ProcessClock() {
    static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
    return *s_pClock;
}

// Everything the library sent the radio, in order.
std::string Sent(const std::vector<sim::RadioExchangeT>& v) {
    std::string s;
    for (const sim::RadioExchangeT& st : v) {
        // Bytes the radio didn't understand are left out, such as those sent at the wrong baud
        // rate. The rest is joined without separators, so one search text can span several
        // commands and prove that they followed each other directly.
        if (st.eDirection == sim::RADIO_DIRECTION::FROM_LIBRARY && st.bUnderstood) {
            s += st.sBytes;
        }
    }
    return s;
}

class WorkModeRadio : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        // The port binding has to be on disk before the radio port is used. "radio" is the name
        // under which StartRadio registers the simulator.
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY9: sim:radio\n";
        (void)ConfigDatabaseC::getInstance();
        // The switch calls run while the virtual clock is moved on. With a clock that stands
        // still, their waits wouldn't end.
        ASSERT_TRUE(druvtest::RunAdvancing(ProcessClock(), [] {
            EXPECT_TRUE(SwitchC::getInstance()->Init());
            EXPECT_TRUE(SwitchC::getInstance()->switchOFFUHF());
        }));
    }
    // Kept apart from SetUp so that a test can change m_stSettings first, as the 9600-baud test
    // does. The simulator is registered and running before the manager starts.
    void StartRadio() {
        m_pRadio = std::make_unique<sim::UhfRadioSimC>(m_stSettings);
        ASSERT_EQ(platform::RegisterSimSerialPeer("radio", *m_pRadio), platform::kSerialOpenOk);
        ASSERT_TRUE(m_pRadio->Start());
        ASSERT_TRUE(RadioMgr::GetInstance()->Init());
        ASSERT_TRUE(RadioMgr::GetInstance()->Start());
        platform::Event::OpenNamed("radio_event", true, true)->Set();
        // Start-up traffic and power requests are cleared last, so the tests see only what the
        // work-mode set-up does. Otherwise the switch-off from SetUp could appear in front of the
        // expected list.
        m_pRadio->ClearTranscript();
        platform::ClearDeviceCalls("WMC1:");
    }
    void TearDown() override {
        // The pointer is null if StartRadio never ran. The manager is stopped before the simulator
        // it talks to, with the clock advancing for its waits.
        if (m_pRadio) {
            EXPECT_TRUE(druvtest::RunAdvancing(ProcessClock(), [] { EXPECT_TRUE(RadioMgr::GetInstance()->Stop()); }));
            m_pRadio->Stop();
        }
    }
    void SetUpRadio(int nWorkMode, int nChannel) {
        ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
        // The database is a singleton that lives across tests, so mode and channel are both
        // written each time. The channel goes into the entry of the same mode that is made
        // current.
        pDB->getGeneralConfig().setWorkMode(nWorkMode);
        pDB->getWorkModeConfig(nWorkMode).getRadioConfig().setChannel(nChannel);
        ASSERT_TRUE(druvtest::RunAdvancing(ProcessClock(), [] { WorkModeHandlerC().setupInternalRadio(); }, 10, 300000));
    }
    // The "WMC1:" requests: "off", "on", "mode N".
    static std::vector<std::string> Switches() {
        std::vector<std::string> v;
        for (const platform::DeviceCallT& o : platform::DeviceCalls("WMC1:")) {
            if (o.nCode == platform::kModuleSetSwitchMode) {
                // A request without input is listed as "mode -1", which fails the comparison
                // instead of reading an empty vector.
                v.push_back("mode " + std::to_string(o.vInput.empty() ? -1 : o.vInput[0]));
            } else if (o.nCode == platform::kModuleUhfOff || o.nCode == platform::kModuleUhfOn) {
                v.emplace_back(o.nCode == platform::kModuleUhfOff ? "off" : "on");
            }
        }
        return v;
    }

    druvtest::TempDeviceRoot m_oRoot;
    sim::RadioSettingsT m_stSettings;
    std::unique_ptr<sim::UhfRadioSimC> m_pRadio;
    platform::DebugCapture m_oDebug;
};

}  // namespace

TEST_F(WorkModeRadio, ARoverReceivesOnItsChannel) {
    StartRadio();
    SetUpRadio(1, 7);
    // The module is in mode 0 while the radio takes commands and goes to mode 2 afterwards for a
    // rover. The base test ends in mode 1 instead.
    EXPECT_EQ(Switches(), (std::vector<std::string>{"off", "on", "mode 0", "mode 2"}));
    const std::string sSent = Sent(m_pRadio->Transcript());
    EXPECT_NE(sSent.find("+++"), std::string::npos) << sSent;
    // The store command must follow the channel directly. For channel 7 the joined text holds
    // "ATS132=7" and then "AT&W".
    EXPECT_NE(sSent.find("ATS132=7\r\nAT&W\r\n"), std::string::npos) << sSent;
    EXPECT_NE(sSent.find("ATA\r\n"), std::string::npos) << sSent;
    // Register 131 is the one a base sets for sending, so a rover must leave it alone.
    EXPECT_EQ(sSent.find("ATS131"), std::string::npos) << sSent;
    const sim::RadioStateT st = m_pRadio->State();
    // Checks the stored registers, which shows that AT&W took effect. at() throws if the register
    // was never stored, and that fails the test.
    EXPECT_EQ(st.mapStoredRegisters.at(132), 7u);
    EXPECT_EQ(st.eMode, sim::RADIO_MODE::MODE_DATA);
    const std::string sText = m_oDebug.Text();
    // The printed lines are compared to the character, and the spaces before the dashes differ
    // between them. The 1 is the call's result and the final 0 marks the first attempt.
    EXPECT_NE(sText.find("=======RadioMgr::GetInstance()->EnterCommandMode()=1  ----0\n"), std::string::npos);
    EXPECT_NE(sText.find("=======RadioMgr::GetInstance()->SetRxFrequency=1  ----0\n"), std::string::npos);
    EXPECT_NE(sText.find("=======RadioMgr::GetInstance()->ExitCommandMode()=1    ----0\n"), std::string::npos);
    EXPECT_NE(sText.find("=======SwitchC::getInstance()->switchModeSet=1    ----0\n"), std::string::npos);
}

TEST_F(WorkModeRadio, ABaseRadioLeftAt9600IsSetBackTo115200AndSends) {
    // Must come before StartRadio, which passes the settings to the simulator.
    m_stSettings.nBaudRate = 9600;
    StartRadio();
    SetUpRadio(0, 3);
    EXPECT_EQ(Switches(), (std::vector<std::string>{"off", "on", "mode 0", "mode 1"}));
    const std::string sSent = Sent(m_pRadio->Transcript());
    EXPECT_NE(sSent.find("ATS102=1\r\n"), std::string::npos) << sSent;
    EXPECT_NE(sSent.find("ATS131=3\r\nAT&W\r\n"), std::string::npos) << sSent;
    const sim::RadioStateT st = m_pRadio->State();
    // Both ends must finish at 115200: the radio here and the library's port two lines below. If
    // only one changed, the two could no longer understand each other.
    EXPECT_EQ(st.nBaudRate, 115200u);
    EXPECT_EQ(st.mapStoredRegisters.at(131), 3u);
    EXPECT_EQ(platform::SimSerialLine::Get("TTY9:")->Line().nBaudRate, 115200u);
    EXPECT_NE(m_oDebug.Text().find("=======RadioMgr::GetInstance()->SetTxFrequency=1    ----0\n"), std::string::npos);
}

TEST_F(WorkModeRadio, ASilentRadioEndsAfterThreeAttemptsWithThePrintedLinesOnly) {
    StartRadio();
    sim::RadioFaultsT stFaults;
    stFaults.bSilent = true;
    // The radio falls silent only after the manager has started, so the failure belongs to the
    // set-up under test.
    m_pRadio->SetFaults(stFaults);
    SetUpRadio(1, 7);
    const std::string sText = m_oDebug.Text();
    for (const char* pszLine : {"EnterCommandMode failed, reboot radio!! ----0\n", "EnterCommandMode failed, reboot radio!! ----1\n",
                                "EnterCommandMode failed, reboot radio!! ----2\n"}) {
        EXPECT_EQ(Count(sText, pszLine), 1u) << pszLine;
    }
    // Each of the three attempts repeats the power cycle and mode 0. No mode 1 or 2 follows,
    // because data mode is never reached.
    EXPECT_EQ(Switches(), (std::vector<std::string>{"off", "on", "mode 0", "off", "on", "mode 0", "off", "on", "mode 0"}));
    // Without command mode no attempt goes on to the channel, so its line is never printed.
    EXPECT_EQ(sText.find("SetRxFrequency"), std::string::npos);
}
