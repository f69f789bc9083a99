// The UHF radio simulator as a terminal or a peer program sees it: bytes on the in-process line
// "TTY9:" on the virtual clock.

#include "sim/UhfRadioSimC.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "platform/SerialPort.h"
#include "platform/SimSerial.h"

namespace {

// This is the complete answer to the escape. The plus signs themselves are not echoed.
constexpr std::string_view kEscapeReply = "\r\nNO CARRIER\r\nOK\r\n";

// Holds a radio on a simulated line that starts in data mode. Tests that send AT commands have to
// call EnterCommandMode() first, and all waiting is done on the virtual clock.
class RadioLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY9: sim:radio\n";
        m_pRadio = std::make_unique<sim::UhfRadioSimC>(m_stSettings);
        ASSERT_EQ(platform::RegisterSimSerialPeer("radio", *m_pRadio), platform::kSerialOpenOk);
        m_pPort = platform::SerialPort::Open("TTY9:");
        ASSERT_NE(m_pPort, nullptr);
        // The port must run at the radio's own rate, because the radio leaves bytes sent at
        // another rate unanswered.
        SetBaud(115200);
        m_pPort->SetTimeouts(platform::SerialTimeoutsT{platform::kSerialReadNoWait, 0, 0, 0, 0});
        ASSERT_TRUE(m_pRadio->Start());
    }
    void TearDown() override { m_pRadio->Stop(); }

    // Changes the port's side only. The radio's rate is changed by the ATS102 command, so a test
    // has to move both to keep them talking.
    void SetBaud(uint32_t nBaud) { ASSERT_TRUE(m_pPort->SetLine(platform::SerialLineT{nBaud, 8, platform::kParityNone})); }
    // Writes bytes, lets nMs pass and returns what came back.
    std::string Send(std::string_view s, uint64_t nMs = 10) {
        size_t nWritten = 0;
        EXPECT_TRUE(m_pPort->Write(s.data(), s.size(), nWritten));
        return Take(nMs);
    }
    // Time advances before the line is drained, so the result holds all that arrived within nMs.
    // Through Send(), nMs is also the silence after the written bytes, which the escape tests use
    // as the guard time.
    std::string Take(uint64_t nMs = 10) {
        m_oClock.Advance(nMs);
        std::string s;
        char ac[512];
        size_t n = 0;
        while (m_pPort->Read(ac, sizeof(ac), n) && n > 0) {
            s.append(ac, n);
        }
        return s;
    }
    // "+++" after a guard time of silence, and the guard time after it.
    void EnterCommandMode() {
        m_oClock.Advance(1000);
        ASSERT_EQ(Send("+++", 1000), kEscapeReply);
    }

    sim::RadioSettingsT m_stSettings{.bFollowModulePower = false};
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    std::unique_ptr<sim::UhfRadioSimC> m_pRadio;
    std::unique_ptr<platform::SerialPort> m_pPort;
};

// A radio powered through "WMC1:".
class PoweredRadioLineTest : public RadioLineTest {
protected:
    // Set in the constructor because SetUp(), which runs later, builds the radio from these
    // settings.
    PoweredRadioLineTest() { m_stSettings.bFollowModulePower = true; }
    void Power(bool bOn) {
        const platform::DeviceHandle h = platform::OpenDevice("WMC1:");
        ASSERT_TRUE(platform::DeviceControl(h, bOn ? platform::kModuleUhfOn : platform::kModuleUhfOff, nullptr, 0,
                                            nullptr, 0, nullptr));
    }
};

TEST_F(RadioLineTest, ACommandLineEndsAtCrLfOrCrLf) {
    EnterCommandMode();
    for (const char* psz : {"at\r", "at\n", "at\r\n", "AT\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(psz)));
        // Whichever line end was sent, the echo ends in CR LF and keeps the case of the letters.
        EXPECT_EQ(Send(psz), std::string(psz).substr(0, 2) + "\r\nOK\r\n");
    }
    // A line end split over two writes is still one.
    EXPECT_EQ(Send("ats131=3\r"), "ats131=3\r\nOK\r\n");
    // The line feed arrives 10 ms after its CR and is swallowed: it is neither echoed nor taken as
    // an empty command.
    EXPECT_EQ(Send("\n"), "");
    EXPECT_EQ(Send("ATX\r"), "ATX\r\nERROR\r\n");
    EXPECT_EQ(Send("ATS131=x\r"), "ATS131=x\r\nERROR\r\n");
    // The register still holds the 3 from the first command, so the refused value "x" left it
    // alone.
    EXPECT_EQ(m_pRadio->State().mapRegisters.at(131), 3u);
}

TEST_F(RadioLineTest, EscapeNeedsItsGuardTimes) {
    m_oClock.Advance(1000);
    EXPECT_EQ(Send("x+++", 2000), "");  // no silence before
    // The 2000 ms after the previous send serve as the silence before, so only the guard time
    // after is cut short, at 500 ms.
    EXPECT_EQ(Send("+++", 500), "");
    EXPECT_EQ(Send("a", 2000), "");     // a byte inside the guard time after
    EXPECT_EQ(Send("+", 500), "");
    EXPECT_EQ(Send("+", 500), "");
    // The plus signs may come 500 ms apart and still form one escape. The guard time counts from
    // the last of them: nothing after 999 ms, the answer at 1000 ms.
    EXPECT_EQ(Send("+", 999), "");
    EXPECT_EQ(Take(1), kEscapeReply);
    EXPECT_EQ(m_pRadio->State().eMode, sim::RADIO_MODE::MODE_COMMAND);
    EXPECT_EQ(Send("ATA\r\n"), "ATA\r\nOK\r\n");
    m_pRadio->HearOverAir("corrections");
    EXPECT_EQ(Take(), "corrections");
}

TEST_F(RadioLineTest, UnderstandsOnlyItsOwnRate) {
    EnterCommandMode();
    SetBaud(9600);
    EXPECT_EQ(Send("at\r\n"), "");
    SetBaud(115200);
    // The OK still arrives at 115200 and the new rate holds from the next command on. Value 0
    // selects 9600, as the two checks below show.
    EXPECT_EQ(Send("ATS102=0\r\n"), "ATS102=0\r\nOK\r\n");
    EXPECT_EQ(Send("at\r\n"), "");
    SetBaud(9600);
    EXPECT_EQ(Send("at\r\n"), "at\r\nOK\r\n");
    const std::vector<sim::RadioExchangeT> v = m_pRadio->Transcript();
    ASSERT_GE(v.size(), 3u);
    // Bytes at the wrong rate are recorded too, with the sender's rate and false for not
    // understood. The last two entries are the 9600 command and its reply.
    EXPECT_EQ(v[v.size() - 3], (sim::RadioExchangeT{sim::RADIO_DIRECTION::FROM_LIBRARY, 115200, false, "at\r\n"}));
}

TEST_F(RadioLineTest, ChannelDialogueByHand) {
    EnterCommandMode();
    // There is an echo but no OK, as the radio now waits for the code. It stays quiet until the
    // last byte, then prompts without needing a line end.
    EXPECT_EQ(Send("ATP0=\r"), "ATP0=\r\n");
    EXPECT_EQ(Send("mqit%u"), "");
    EXPECT_EQ(Send("v"), "Enter Channel Number (0 to 63): ");
    const std::string sFrequency = "Enter Frequency?(406100000 to 480000000Hz, 0 to delete): ";
    // Values out of range bring the same prompt again: 64 is one above the last channel, and
    // 406099999 below is one under the lowest frequency.
    EXPECT_EQ(Send("64\r"), "64\r\nEnter Channel Number (0 to 63): ");
    EXPECT_EQ(Send("7\r"), "7\r\n" + sFrequency);
    EXPECT_EQ(Send("406099999\r"), "406099999\r\n" + sFrequency);
    EXPECT_EQ(Send("445500000\r"), "445500000\r\nEnter Bandwidth (0-6.25kHz, 1-12.5kHz, 2-25kHz): ");
    EXPECT_EQ(Send("1\r"), "1\r\nEnter Channel Direction (0-Rx, 1-Tx, 2-Rx&Tx): ");
    EXPECT_EQ(Send("0\r"), "0\r\nEnter Channel Number (0 to 63): ");
    EXPECT_EQ(Send("8\r"), "8\r\n" + sFrequency);
    // Frequency 0 deletes the channel, so the bandwidth and direction questions are skipped and
    // channel 8 is missing from the map below.
    EXPECT_EQ(Send("0\r"), "0\r\nEnter Channel Number (0 to 63): ");
    EXPECT_EQ(Send("\x1b"), "\r\nOK\r\n");
    EXPECT_EQ(m_pRadio->State().mapChannels, (std::map<int, sim::RadioChannelT>{{7, {445500000, 1, 0}}}));
    // The dialogue changes only the working channels. They reach the stored set with AT&W.
    EXPECT_TRUE(m_pRadio->State().mapStoredChannels.empty());
    EXPECT_EQ(Send("AT&W\r\n"), "AT&W\r\nOK\r\n");
    EXPECT_EQ(m_pRadio->State().mapStoredChannels.size(), 1u);
    // A wrong code closes the dialogue at its first wrong byte.
    EXPECT_EQ(Send("ATP0=\r"), "ATP0=\r\n");
    EXPECT_EQ(Send("mqx"), "\r\nERROR\r\n");
    EXPECT_EQ(m_pRadio->State().eMode, sim::RADIO_MODE::MODE_COMMAND);
}

// Switched off the radio drops everything and hears nothing; switched on it starts in data mode
// with what AT&W stored, at the stored rate.
TEST_F(PoweredRadioLineTest, PowerFollowsWmc1) {
    Power(false);
    Power(true);
    EnterCommandMode();
    EXPECT_EQ(Send("ATS131=5\r\n"), "ATS131=5\r\nOK\r\n");
    // Two commands in one write are answered in order. AT&W stores 131=5 and 132=6, so the two
    // changes after it are lost at power-off.
    EXPECT_EQ(Send("ATS132=6\r\nAT&W\r\n"), "ATS132=6\r\nOK\r\nAT&W\r\nOK\r\n");
    EXPECT_EQ(Send("ATS131=9\r\n"), "ATS131=9\r\nOK\r\n");
    EXPECT_EQ(Send("ATS102=0\r\n"), "ATS102=0\r\nOK\r\n");
    Power(false);
    m_pRadio->HearOverAir("lost");
    m_oClock.Advance(1000);
    EXPECT_EQ(Send("+++", 2000), "");
    // The port is at 115200 while the radio was last set to 9600, so silence alone would not prove
    // the power is off.
    EXPECT_FALSE(m_pRadio->State().bPowered);
    Power(true);
    m_pRadio->HearOverAir("heard");
    // Only "heard" comes out: what was on the air during power-off is not kept for later. Its
    // arrival also shows the radio is back in data mode.
    EXPECT_EQ(Take(), "heard");
    const sim::RadioStateT st = m_pRadio->State();
    EXPECT_EQ(st.eMode, sim::RADIO_MODE::MODE_DATA);
    EXPECT_EQ(st.nBaudRate, 115200u);
    EXPECT_EQ(st.mapRegisters.at(131), 5u);
    EXPECT_EQ(st.mapRegisters.at(132), 6u);
}

}  // namespace
