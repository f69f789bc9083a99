// The INF query of the GSM modem's identity against the modem simulator: the modem is powered,
// "COM2:" opened and kept open, and the serial number and revision answered.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../tasks/TasksFixture.h"
#include "common/ProtocolText.h"
#include "links/RasDialerMgr.h"
#include "platform/SimSerial.h"
#include "sim/GsmModemSimC.h"
#include "system/DataFlashMgr.h"
#include "system/SwitchC.h"

using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// Each test runs against a fixture that binds "COM2:" to a simulated modem, starts that modem,
// then brings up the switch, the dialer and the links. A test changes the simulator's settings or
// faults, sends one INF sentence over the UART link and compares the whole reply, checksum
// included. Teardown stops the dialer before the modem it talks to.
class InfQuery : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it is checked again
        // here.
        if (IsSkipped()) {
            return;
        }
        // Appended, so the port lines already in the map stay; "testgsm" must match the peer name
        // registered next.
        std::ofstream(m_oRoot.Path() + "/ports.conf", std::ios::app) << "COM2: sim:testgsm\n";
        ASSERT_EQ(platform::RegisterSimSerialPeer("testgsm", m_oModem), platform::kSerialOpenOk);
        ASSERT_TRUE(m_oModem.Start());
        RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        ASSERT_TRUE(RasDialerMgr::Instance()->Init());
        StartLinks();
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        RunAdvancing([] { (void)RasDialerMgr::Instance()->Stop(); });
        m_oModem.Stop();
        TasksFixture::TearDown();
    }

    sim::GsmModemSimC m_oModem;
};

TEST_F(InfQuery, ModemIdentityInBothRevisionForms) {
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char acHead[64];
    // The serial is zero-padded to seven digits: 42 would read 0000042.
    std::snprintf(acHead, sizeof(acHead), "$PQDUR,INF,Halcor 15,%07d,1,21,", static_cast<int>(nSerial));
    for (const bool bPrefixed : {true, false}) {
        sim::GsmSettingsT st;
        st.bRevisionPrefixed = bPrefixed;
        m_oModem.SetSettings(st);
        // Both passes expect the same bare REV1.2, so the reply must not depend on the modem's
        // prefix.
        EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,INF,0,200,0,21"), 3000),
                  AppendNmeaChecksum(std::string(acHead) + "356938035643809,REV1.2"));
        EXPECT_TRUE(SwitchC::getInstance()->GetGSMPowerStatus());
        EXPECT_TRUE(platform::SimSerialLine::Get("COM2:")->NearOpen()) << "COM2: stays open after the query";
    }
}

TEST_F(InfQuery, ASilentModemLeavesTheTextsEmpty) {
    // Set after SetUp, so the silence begins only once the bring-up is over.
    m_oModem.SetFaults(sim::GsmFaultsT{.bSilent = true});
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char acHead[64];
    std::snprintf(acHead, sizeof(acHead), "$PQDUR,INF,Halcor 15,%07d,1,21,", static_cast<int>(nSerial));
    // The head already ends in a comma; one more leaves both fields empty: "21,,".
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,INF,0,200,0,21"), 8000), AppendNmeaChecksum(std::string(acHead) + ","));
}

}  // namespace
