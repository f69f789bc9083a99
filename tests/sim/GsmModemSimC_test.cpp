// The GSM modem simulator as a terminal or the dialler sees it: bytes on the in-process line
// "COM2:" and command lines on its dial-up channel, on the virtual clock.
#include "sim/GsmModemSimC.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "platform/SerialPort.h"
#include "platform/SimSerial.h"

namespace {

// Runs the modem on a simulated serial line under a virtual clock, so no test waits in real time.
// Send() goes through the port as a terminal would, while DialCommand() is called on the modem
// directly as the dialler's channel.
class GsmLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // ports.conf before Open() needs the mapping from "COM2:" to the peer "testgsm".
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "COM2: sim:testgsm\n";
        m_pModem = std::make_unique<sim::GsmModemSimC>(m_stSettings);
        ASSERT_EQ(platform::RegisterSimSerialPeer("testgsm", *m_pModem), platform::kSerialOpenOk);
        m_pPort = platform::SerialPort::Open("COM2:");
        ASSERT_NE(m_pPort, nullptr);
        // Send() reads until a read brings zero bytes, so a read on an empty line has to return at
        // once.
        m_pPort->SetTimeouts(platform::SerialTimeoutsT{platform::kSerialReadNoWait, 0, 0, 0, 0});
        ASSERT_TRUE(m_pModem->Start());
    }
    // gtest calls this even when an ASSERT in SetUp() failed. The modem is created before the
    // first ASSERT, so the pointer is set by then.
    void TearDown() override { m_pModem->Stop(); }

    // Writes bytes, lets the modem answer and returns what came back.
    std::string Send(std::string_view s) {
        size_t nWritten = 0;
        EXPECT_TRUE(m_pPort->Write(s.data(), s.size(), nWritten));
        // Replies appear only as virtual time moves. The 10 ms must pass after the write and
        // before the reads, or the loop would find the line empty.
        m_oClock.Advance(10);
        std::string sReply;
        char ac[512];
        size_t n = 0;
        while (m_pPort->Read(ac, sizeof(ac), n) && n > 0) {
            sReply.append(ac, n);
        }
        return sReply;
    }
    // An ASSERT in here leaves only this helper, so the calling test carries on after a failure.
    static void Power(bool bOn) {
        const platform::DeviceHandle h = platform::OpenDevice("WMC1:");
        ASSERT_TRUE(platform::DeviceControl(h, bOn ? platform::kModuleGsmOn : platform::kModuleGsmOff, nullptr, 0,
                                            nullptr, 0, nullptr));
    }

    // Members are destroyed from the bottom up: the port goes first, then the modem, then the
    // clock and the temporary root that both were set up on.
    sim::GsmSettingsT m_stSettings{.bFollowModulePower = false};
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    std::unique_ptr<sim::GsmModemSimC> m_pModem;
    std::unique_ptr<platform::SerialPort> m_pPort;
};

class PoweredGsmLineTest : public GsmLineTest {
protected:
    // The constructor runs before SetUp(), which builds the modem from m_stSettings, so the change
    // is in place in time.
    PoweredGsmLineTest() { m_stSettings.bFollowModulePower = true; }
};

TEST_F(GsmLineTest, CommandsAndTheirReplies) {
    struct CaseT {
        const char* pszSent;
        const char* pszReply;
    };
    // The rows share one modem and their order matters: AT+CREG=2 turns the later query's answer
    // from 0,1 into 2,1, and the AT+CGDCONT? row reads back what the row before it set. The echo
    // includes the CR, hence "\r\r\n", but not a line feed before or after the command. A
    // semicolon inside quotes, as in "b;c", does not split the line.
    const CaseT aCases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"\nAT+CREG=0\r\n", "AT+CREG=0\r\r\nOK\r\n"},
        {"at+creg?\r", "at+creg?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
        {"AT+CREG=2\r", "AT+CREG=2\r\r\nOK\r\n"},
        {"AT+CREG?\r", "AT+CREG?\r\r\n+CREG: 2,1\r\n\r\nOK\r\n"},
        {"AT+CSQ\r", "AT+CSQ\r\r\n+CSQ: 21,0\r\n\r\nOK\r\n"},
        {"AT+CGSN\r", "AT+CGSN\r\r\n356938035643809\r\n\r\nOK\r\n"},
        {"AT+CGMR\r", "AT+CGMR\r\r\n+CGMR: REV1.2\r\n\r\nOK\r\n"},
        {"AT+CGDCONT=1,\"IP\",\"web\";+CGDCONT=2,\"IP\",\"b;c\"\r",
         "AT+CGDCONT=1,\"IP\",\"web\";+CGDCONT=2,\"IP\",\"b;c\"\r\r\nOK\r\n"},
        {"AT+CGDCONT?\r", "AT+CGDCONT?\r\r\n+CGDCONT: 1,\"IP\",\"web\"\r\n\r\n+CGDCONT: 2,\"IP\",\"b;c\"\r\n\r\nOK\r\n"},
        {"AT+CGDCONT=0,\"IP\",\"web\"\r", "AT+CGDCONT=0,\"IP\",\"web\"\r\r\nERROR\r\n"},
        {"AT+CGDCONT=1,IP,web\r", "AT+CGDCONT=1,IP,web\r\r\nERROR\r\n"},
        {"ATD*99#\r", "ATD*99#\r\r\nERROR\r\n"},
        {"AT+CFUN=0\r", "AT+CFUN=0\r\r\nERROR\r\n"},
        {"ATZ\r", "ATZ\r\r\nERROR\r\n"},
        {"hello\r\n", ""},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Send(c.pszSent), c.pszReply) << c.pszSent;
    }
    // A line too long for the modem is dropped whole.
    const std::string sLong = "AT+CGDCONT=1,\"IP\",\"" + std::string(300, 'a') + "\"\r";
    EXPECT_EQ(Send(sLong), sLong + "\r\nERROR\r\n");
    // Both contexts come from the one row that defined 1 and 2. The refused lines, such as the one
    // for context 0, added nothing.
    EXPECT_EQ(m_pModem->State().vContexts.size(), 2u);
}

TEST_F(GsmLineTest, EchoWithLineFeedLeavesTheAnswersFirstLineEndOut) {
    sim::GsmSettingsT st = m_stSettings;
    st.eEcho = sim::GSM_ECHO::ECHO_CR_LF;
    st.bRevisionPrefixed = false;
    m_pModem->SetSettings(st);
    // The echo already ends in CR LF, so OK follows directly. After an information line, as in the
    // next check, the blank line before OK stays.
    EXPECT_EQ(Send("AT+CREG=0\r\n"), "AT+CREG=0\r\nOK\r\n");
    EXPECT_EQ(Send("AT+CGMR\r\n"), "AT+CGMR\r\nREV1.2\r\n\r\nOK\r\n");
}

TEST_F(GsmLineTest, RegistrationFollowsItsScript) {
    sim::GsmSettingsT st = m_stSettings;
    st.vRegistration = {2, 2, 5};
    m_pModem->SetSettings(st);
    std::vector<std::string> vReplies;
    for (int i = 0; i < 4; ++i) {
        vReplies.push_back(Send("AT+CREG?\r"));
    }
    const std::string s2 = "AT+CREG?\r\r\n+CREG: 0,2\r\n\r\nOK\r\n";
    const std::string s5 = "AT+CREG?\r\r\n+CREG: 0,5\r\n\r\nOK\r\n";
    // Each query takes the next entry, and the last one repeats once the script has run out: 2, 2,
    // 5, then 5 again.
    EXPECT_EQ(vReplies, (std::vector<std::string>{s2, s2, s5, s5}));
}

TEST_F(GsmLineTest, DialUpChannelCallsAndHangUps) {
    sim::GsmSettingsT st = m_stSettings;
    st.vRegistration = {2, 1};
    m_pModem->SetSettings(st);
    EXPECT_EQ(m_pModem->DialCommand("AT+CGDCONT=1,\"IP\",\"web\";D*99#\r"), "NO CARRIER") << "searching";
    // The refused dial did not use up a script entry, as the query still reports 2. This query
    // moves the script on to 1, which lets the later dials connect.
    EXPECT_EQ(Send("AT+CREG?\r"), "AT+CREG?\r\r\n+CREG: 0,2\r\n\r\nOK\r\n");
    EXPECT_EQ(m_pModem->DialCommand("ATD*98#\r"), "NO CARRIER") << "not the packet-data service";
    // The context lacks its third field, so the line fails with ERROR before it dials. No call is
    // left up, or the next dial could not connect.
    EXPECT_EQ(m_pModem->DialCommand("AT+CGDCONT=1,\"IP\";D*99#\r"), "ERROR");
    EXPECT_EQ(m_pModem->DialCommand("ATD*99***1#\r"), "CONNECT");
    EXPECT_TRUE(m_pModem->CallUp());
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "NO CARRIER") << "a call is up";
    m_pModem->DropCall();
    EXPECT_FALSE(m_pModem->CallUp());
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "CONNECT");
    m_pModem->SetFaults(sim::GsmFaultsT{.bHangUpNeverCompletes = true});
    // A hang-up that does not complete returns false and leaves the call up. Once the faults are
    // cleared, the same request succeeds.
    EXPECT_FALSE(m_pModem->EndCall());
    EXPECT_TRUE(m_pModem->CallUp());
    m_pModem->SetFaults({});
    EXPECT_TRUE(m_pModem->EndCall());
    EXPECT_FALSE(m_pModem->CallUp());
    m_pModem->SetFaults(sim::GsmFaultsT{.bRefuseDial = true});
    // No call is up at this point, so the refusal comes from the fault and not from a busy modem.
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "NO CARRIER");
    m_pModem->SetFaults(sim::GsmFaultsT{.bSilent = true});
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "");
    EXPECT_EQ(Send("AT\r"), "");
    // The two calls are the dials answered with CONNECT. Refused and unanswered dials are not
    // counted.
    EXPECT_EQ(m_pModem->State().nCalls, 2);
    EXPECT_EQ(m_pModem->State().nHangUps, 2);
}

TEST_F(PoweredGsmLineTest, SilentWhileSwitchedOffAndFreshWhenSwitchedOn) {
    Power(false);
    EXPECT_EQ(Send("AT\r"), "");
    Power(true);
    EXPECT_EQ(Send("AT+CGDCONT=1,\"IP\",\"web\"\r"), "AT+CGDCONT=1,\"IP\",\"web\"\r\r\nOK\r\n");
    EXPECT_EQ(Send("AT+CREG=2\r"), "AT+CREG=2\r\r\nOK\r\n");
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "CONNECT");
    Power(false);
    const sim::GsmStateT stOff = m_pModem->State();
    EXPECT_FALSE(stOff.bPowered);
    EXPECT_FALSE(stOff.bCallUp) << "switching off ends the call";
    EXPECT_EQ(m_pModem->DialCommand("ATD*99#\r"), "");
    Power(true);
    EXPECT_EQ(Send("AT+CGDCONT?\r"), "AT+CGDCONT?\r\r\nOK\r\n") << "the contexts are gone";
    // The reporting mode set to 2 before the power cut is back at 0, so the reset covers more than
    // the contexts.
    EXPECT_EQ(Send("AT+CREG?\r"), "AT+CREG?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n");
}

}  // namespace
