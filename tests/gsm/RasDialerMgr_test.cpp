// The GSM modem's manager against the modem simulator on the in-process line "COM2:" and the
// platform's dial-up over the simulator's channel, on the virtual clock: registration polling,
// the identity replies, the APN check, the dial faults and the bounds of the AT exchange.

#include "links/RasDialerMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/SimSerial.h"
#include "platform/Text.h"
#include "sim/GsmModemSimC.h"
#include "system/SwitchC.h"

namespace {

using druvtest::Count;

// One clock for the process: the modem thread of one test may outlive its fixture's clock.
platform::VirtualClock& ProcessClock() {
    // Made on the heap and never deleted, so it also outlives the destruction of statics at exit.
    static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
    return *s_pClock;
}

// What a successful dial with the APN "web" brings to the modem, in this order and without the
// leading "AT". The APN must stay the same as the default of Dial().
const std::string kDialCommands[] = {"+CGDCONT=1,\"IP\",\"web\"", "D*99#"};

// The modem simulator as the test's "testgsm" on "COM2:", serving the dial-up too, the GSM module
// switched off, and the manager initialised.
class RasDialerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "COM2: sim:testgsm\n";
        (void)ProcessClock();
        m_pSwitch = SwitchC::getInstance();
        // The switch and the manager live as long as the process, so the module may still be on
        // from an earlier test. Switching it off gives each test the same start.
        RunAdvancing([this] {
            EXPECT_TRUE(m_pSwitch->Init());
            EXPECT_TRUE(m_pSwitch->switchOFFGSM());
        });
        // A new modem for each test, so the counts of calls and hang-ups start at zero.
        m_pModem = std::make_unique<sim::GsmModemSimC>();
        ASSERT_EQ(platform::RegisterSimSerialPeer("testgsm", *m_pModem), platform::kSerialOpenOk);
        // The dial runs over a channel of its own, not over the serial line. Without this call a
        // dial fails at once, as in DialFailsAtOnceWithoutAModemChannel.
        m_pModem->ServeDialUp("testgsm");
        ASSERT_TRUE(m_pModem->Start());
        m_pMgr = RasDialerMgr::Instance();
        ASSERT_TRUE(m_pMgr->Init());
    }
    void TearDown() override {
        // Hanging up comes before Stop, and both come before the modem is destroyed, because they
        // still need it at the other end.
        RunAdvancing([this] {
            (void)m_pMgr->HangUp();
            (void)m_pMgr->Stop();
        });
        m_pModem.reset();
    }

    // Runs fn on a platform thread while the clock advances; returns the virtual ms it took.
    uint64_t RunAdvancing(const std::function<void()>& fn) {
        const uint64_t nStart = ProcessClock().Now();
        EXPECT_TRUE(druvtest::RunAdvancing(ProcessClock(), fn, 10, 300000));
        // Both readings are virtual time, so a wait of 160000 ms for registration can be measured
        // without spending it.
        return ProcessClock().Now() - nStart;
    }
    // Also leaves the virtual duration in m_nTookMs, for tests that check the pauses.
    bool Dial(const std::wstring& sApn = L"web") {
        bool b = false;
        m_nTookMs = RunAdvancing([&] { b = m_pMgr->Dialer(sApn); });
        return b;
    }
    // Each call starts from default settings, so whatever fn does not set goes back to its default
    // instead of keeping the value of an earlier call.
    void SetModem(const std::function<void(sim::GsmSettingsT&)>& fn) {
        sim::GsmSettingsT st;
        fn(st);
        m_pModem->SetSettings(st);
    }
    // Only the numeric state is of use here; the text and the error are dropped.
    uint32_t State() {
        uint32_t nState = 0;
        uint32_t nError = 0;
        (void)m_pMgr->GetConnectStatusText(nState, nError);
        return nState;
    }
    // The near side is the end that the manager opens, so this tells whether it holds the port.
    static bool LineOpen() { return platform::SimSerialLine::Get("COM2:")->NearOpen(); }

    druvtest::TempDeviceRoot m_oRoot;
    std::unique_ptr<sim::GsmModemSimC> m_pModem;
    SwitchC* m_pSwitch = nullptr;
    RasDialerMgr* m_pMgr = nullptr;
    uint64_t m_nTookMs = 0;
};

TEST_F(RasDialerTest, RegistrationIsPolledUntilTheModemRegisters) {
    struct CaseT {
        const char* pszName;
        std::vector<int> vScript;
        bool bDialled;
        int nPolls;
    };
    // Status 1 and 5 end the wait, 2 keeps it going. The last status of a script repeats, so {2}
    // is answered to each poll until the countdown from 30 to 0 is used up, which makes 31 polls.
    const CaseT aCases[] = {
        {"searching twice, then home", {2, 2, 1}, true, 3},
        {"roaming at once", {5}, true, 1},
        {"never registers", {2}, false, 31},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // The wait runs only when the dialer has to power the module itself, so each case starts
        // with it off.
        ASSERT_TRUE(m_pSwitch->switchOFFGSM());
        SetModem([&](sim::GsmSettingsT& st) { st.vRegistration = c.vScript; });
        m_pModem->ClearCommands();
        platform::DebugCapture oDebug;
        EXPECT_EQ(Dial(), c.bDialled);
        const std::string sText = oDebug.Text();
        // The power-up pause, then 5000 ms between two polls; the exchanges add little.
        const uint64_t nPausesMs = 10000 + 5000 * static_cast<uint64_t>(c.nPolls - 1);
        // For three polls the pauses are 10000 + 2 * 5000 = 20000 ms, and the upper bound is 20000
        // + 6 * 300 = 21800 ms. The lower bound catches a skipped pause, the upper one an extra
        // poll.
        EXPECT_GE(m_nTookMs, nPausesMs);
        EXPECT_LT(m_nTookMs, nPausesMs + 300 * static_cast<uint64_t>(c.nPolls + 3));
        EXPECT_NE(sText.find("RasDialerMgr::Dialer() SwitchC::getInstance()->switchONGSM() m_bGSMPowerStatus=1\n"),
                  std::string::npos);
        for (int i = 0; i < c.nPolls; ++i) {
            // The index stops at the script's last entry: with {2, 2, 1} the third poll, i = 2,
            // gets 1.
            const int nStatus = c.vScript[std::min<size_t>(static_cast<size_t>(i), c.vScript.size() - 1)];
            const std::string sLine = "RasDialerMgr::dialer " + std::to_string(30 - i) +
                                      " GetCREG() n=0, status=" + std::to_string(nStatus) + "\n";
            EXPECT_NE(sText.find(sLine), std::string::npos) << sLine << sText;
        }
        // The searches above would not notice a poll too many; the count does.
        EXPECT_EQ(Count(sText, "GetCREG()"), static_cast<size_t>(c.nPolls));
        EXPECT_NE(sText.find("NtripHandlerC::Dial GetCSQ() rssi=21, ber=0\n"), std::string::npos);
        std::vector<std::string> vExpected = {"+CREG=0"};
        vExpected.insert(vExpected.end(), static_cast<size_t>(c.nPolls), "+CREG?");
        // The signal quality is asked once after the wait, even when the modem never registered.
        // Only the dial commands depend on the outcome.
        vExpected.push_back("+CSQ");
        if (c.bDialled) {
            vExpected.insert(vExpected.end(), std::begin(kDialCommands), std::end(kDialCommands));
        }
        EXPECT_EQ(m_pModem->Commands(), vExpected);
        EXPECT_FALSE(LineOpen()) << "the registration wait closes COM2: at its end";
        EXPECT_EQ(State(), c.bDialled ? RASCS_Connected : RASCS_Disconnected);
        // The next case needs a fresh dial, and a connection left up would be kept instead.
        RunAdvancing([this] { (void)m_pMgr->HangUp(); });
    }
}

TEST_F(RasDialerTest, ModuleAlreadyOnDialsAtOnce) {
    ASSERT_TRUE(m_pSwitch->switchONGSM());
    m_pModem->ClearCommands();
    platform::DebugCapture oDebug;
    EXPECT_TRUE(Dial());
    // An exact zero is possible because the clock is virtual: any pause at all would show.
    EXPECT_EQ(m_nTookMs, 0u) << "no power-up pause, no registration polls";
    EXPECT_EQ(m_pModem->Commands(), std::vector<std::string>(std::begin(kDialCommands), std::end(kDialCommands)));
    // The dial commands are in Commands() although nothing came in over the serial line, so they
    // went through the dial-up channel.
    EXPECT_EQ(m_pModem->LineInput(), "") << "the dial does not use COM2:";
    EXPECT_NE(oDebug.Text().find("return code of RasDial:0\r\n"), std::string::npos);
    EXPECT_EQ(State(), RASCS_Connected);
}

TEST_F(RasDialerTest, ALiveConnectionIsKeptByTheNextDial) {
    ASSERT_TRUE(m_pSwitch->switchONGSM());
    ASSERT_TRUE(Dial());
    // This second dial already finds the connection up. The third repeats it under the capture, so
    // its text can be compared as a whole.
    ASSERT_TRUE(Dial());
    platform::DebugCapture oDebug;
    EXPECT_TRUE(Dial());
    // 8192 is 0x2000, RASCS_Connected. The missing "return code" line shows that no new dial was
    // tried, and the count of calls confirms it.
    EXPECT_EQ(oDebug.Text(), "^^^^^^^^^dial status:8192\r\n");
    EXPECT_EQ(m_pModem->State().nCalls, 1);
}

TEST_F(RasDialerTest, IdentityInBothReplyForms) {
    struct CaseT {
        sim::GSM_ECHO eEcho;
        bool bPrefixed;
        const char* pszReply;
    };
    // The two echoes differ in what follows the command: ECHO_CR leaves a lone CR before the
    // reply's own CR LF, ECHO_CR_LF does not. Each is tried with and without the "+CGMR: " prefix,
    // and the parsed revision must not change.
    const CaseT aCases[] = {
        {sim::GSM_ECHO::ECHO_CR, true, "AT+CGMR\r\r\n+CGMR: REV1.2\r\n\r\nOK\r\n"},
        {sim::GSM_ECHO::ECHO_CR_LF, false, "AT+CGMR\r\nREV1.2\r\n\r\nOK\r\n"},
        {sim::GSM_ECHO::ECHO_CR, false, "AT+CGMR\r\r\nREV1.2\r\n\r\nOK\r\n"},
        {sim::GSM_ECHO::ECHO_CR_LF, true, "AT+CGMR\r\n+CGMR: REV1.2\r\n\r\nOK\r\n"},
    };
    bool bStarted = false;
    const uint64_t nStartMs = RunAdvancing([&] { bStarted = m_pMgr->Start(); });
    ASSERT_TRUE(bStarted);
    EXPECT_GE(nStartMs, 2000u) << "the pause after the power-on";
    EXPECT_TRUE(m_pSwitch->GetGSMPowerStatus());
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszReply);
        SetModem([&](sim::GsmSettingsT& st) {
            st.eEcho = c.eEcho;
            st.bRevisionPrefixed = c.bPrefixed;
        });
        std::string sReply;
        std::string sSerial;
        std::string sRevision;
        RunAdvancing([&] {
            // All four replies hold four CR LF pairs, whichever echo is set, so one count of 4
            // serves for each of them. A lone CR does not count.
            EXPECT_TRUE(m_pMgr->SendATCommand("AT+CGMR\r\n", 4, sReply, RasDialerMgr::kReplyBytes));
            EXPECT_TRUE(m_pMgr->GetCGSN(sSerial));
            EXPECT_TRUE(m_pMgr->GetCGMR(sRevision));
        });
        EXPECT_EQ(sReply, c.pszReply);
        EXPECT_EQ(sSerial, "356938035643809");
        EXPECT_EQ(sRevision, "REV1.2");
    }
    EXPECT_TRUE(LineOpen()) << "COM2: stays open after the identity query";
}

TEST_F(RasDialerTest, ReportSwitchIsTriedThreeTimesOnAnotherEcho) {
    for (const sim::GSM_ECHO eEcho : {sim::GSM_ECHO::ECHO_CR, sim::GSM_ECHO::ECHO_CR_LF}) {
        ASSERT_TRUE(m_pSwitch->switchOFFGSM());
        SetModem([&](sim::GsmSettingsT& st) { st.eEcho = eEcho; });
        m_pModem->ClearCommands();
        EXPECT_TRUE(Dial()) << "dialling goes on whatever the switch answered";
        const std::vector<std::string> v = m_pModem->Commands();
        // With ECHO_CR the first reply is accepted. With the other echo it is not, and the command
        // goes out three times before the dialer carries on.
        EXPECT_EQ(std::count(v.begin(), v.end(), "+CREG=0"), eEcho == sim::GSM_ECHO::ECHO_CR ? 1 : 3);
        RunAdvancing([this] { (void)m_pMgr->HangUp(); });
    }
}

TEST_F(RasDialerTest, RegistrationWaitKeepsThePortTheIdentityQueryOpened) {
    bool bStarted = false;
    RunAdvancing([&] { bStarted = m_pMgr->Start(); });
    ASSERT_TRUE(bStarted);
    // The module goes off (the NTRIP worker after a failed dial) while COM2: stays open: a second
    // open would fail as busy and close the port, so the wait uses the open one.
    ASSERT_TRUE(m_pSwitch->switchOFFGSM());
    m_pModem->ClearCommands();
    platform::DebugCapture oDebug;
    EXPECT_TRUE(Dial());
    // A status in the text proves that the polls were answered over the port already open.
    EXPECT_NE(oDebug.Text().find("GetCREG() n=0, status=1\n"), std::string::npos) << oDebug.Text();
    // The wait closes the port at its end even though Start had opened it.
    EXPECT_FALSE(LineOpen());
}

TEST_F(RasDialerTest, LongRepliesAreCutToTheirBuffer) {
    bool bStarted = false;
    RunAdvancing([&] { bStarted = m_pMgr->Start(); });
    ASSERT_TRUE(bStarted);
    struct CaseT {
        size_t nChars;
        bool bRead;
    };
    // "AT+CGMR\r\r\n+CGMR: " and "\r\n\r\nOK\r\n" around the revision: 100 characters fit the
    // 127 of the buffer, 110 do not.
    for (const CaseT c : {CaseT{100, true}, CaseT{110, false}, CaseT{4000, false}}) {
        SCOPED_TRACE(c.nChars);
        SetModem([&](sim::GsmSettingsT& st) { st.sRevision = std::string(c.nChars, 'R'); });
        // A marker: a read that fails must leave the caller's string alone, not empty it or hand
        // over a part of the reply.
        std::string sRevision = "untouched";
        bool bRead = false;
        RunAdvancing([&] { bRead = m_pMgr->GetCGMR(sRevision); });
        // The text around the revision takes 25 characters, so 100 makes 125 and fits, while 110
        // makes 135. The case of 4000 overruns the buffer many times over.
        EXPECT_EQ(bRead, c.bRead);
        EXPECT_EQ(sRevision, c.bRead ? std::string(c.nChars, 'R') : "untouched");
        // What the cut left behind is read away before the next case.
        RunAdvancing([&] { (void)m_pMgr->PurgePort(); });
    }
    std::string sReply = "untouched";
    bool bExchanged = true;
    // The full reply has at least 32 characters, with 15 of them the serial number, so it cannot
    // fit a limit of 16. The exchange fails rather than returning the first part.
    RunAdvancing([&] { bExchanged = m_pMgr->SendATCommand("AT+CGSN\r\n", 4, sReply, 16); });
    EXPECT_FALSE(bExchanged);
    EXPECT_EQ(sReply, "untouched");
}

TEST_F(RasDialerTest, UnsafeApnNeverReachesTheModem) {
    // The APN is placed between quotes in +CGDCONT=1,"IP","...". A quote, a semicolon or a line
    // end could close that text and start another command. The rest are a blank, a letter outside
    // ASCII and a name one character over the limit.
    const std::wstring aRefused[] = {
        L"web;+CFUN=0",           L"web\";D123;\"",  L"a\"b", L"web\r\nATH", L"w b",
        std::wstring(101, L'a'),  L"w\u00e9b",
    };
    // Tried with the module on and off, because the check has to come before both the power-up and
    // the dial. The refusal must be the whole debug text, with no trace of a later step.
    for (const bool bModuleOn : {false, true}) {
        ASSERT_TRUE(bModuleOn ? m_pSwitch->switchONGSM() : m_pSwitch->switchOFFGSM());
        for (const std::wstring& sApn : aRefused) {
            m_pModem->ClearCommands();
            platform::DebugCapture oDebug;
            EXPECT_FALSE(Dial(sApn));
            EXPECT_EQ(oDebug.Text(), "RasDialerMgr::Dialer, APN refused: only letters, digits, '.' and '-', at most 100\n");
            EXPECT_TRUE(m_pModem->Commands().empty());
            EXPECT_EQ(m_pModem->LineInput(), "");
            EXPECT_EQ(m_pSwitch->GetGSMPowerStatus(), bModuleOn) << "a refused APN does not power the module";
        }
    }
    EXPECT_EQ(m_pModem->State().nCalls, 0);
    const std::wstring aAccepted[] = {L"", L"cmnet.example-1", std::wstring(100, L'a')};
    for (const std::wstring& sApn : aAccepted) {
        // Without this the connection of the previous APN would be kept, and the new APN would
        // never reach the modem.
        RunAdvancing([this] { (void)m_pMgr->HangUp(); });
        EXPECT_TRUE(Dial(sApn));
        const std::vector<sim::GsmContextT> v = m_pModem->State().vContexts;
        // Redialling replaces context 1 and does not add another, so one context remains after
        // each APN.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], (sim::GsmContextT{1, "IP", std::string(sApn.begin(), sApn.end())}));
    }
}

TEST_F(RasDialerTest, RefusedDialIsHungUp) {
    ASSERT_TRUE(m_pSwitch->switchONGSM());
    m_pModem->SetFaults(sim::GsmFaultsT{.bRefuseDial = true});
    platform::DebugCapture oDebug;
    EXPECT_FALSE(Dial());
    // 8193 is 0x2001, RASCS_Disconnected. The status is printed before the return code.
    EXPECT_EQ(oDebug.Text(), "^^^^^^^^^dial status:8193\r\nreturn code of RasDial:679\r\n");
    // The failed dial releases its own connection: the test has not called HangUp itself.
    EXPECT_EQ(m_pModem->State().nHangUps, 1);
    EXPECT_EQ(State(), RASCS_Disconnected);
    m_pModem->SetFaults({});
    EXPECT_TRUE(Dial()) << "the next dial starts anew";
}

TEST_F(RasDialerTest, DroppedCallIsSeenAndHungUp) {
    ASSERT_TRUE(m_pSwitch->switchONGSM());
    ASSERT_TRUE(Dial());
    // The call ends from the modem's side, so the manager still holds its connection and learns of
    // the loss when it asks for the status.
    m_pModem->DropCall();
    uint32_t nState = 0;
    uint32_t nError = 0;
    EXPECT_EQ(m_pMgr->GetConnectStatusText(nState, nError), "state 0x2001, error 628");
    EXPECT_EQ(nState, RASCS_Disconnected);
    bool bHungUp = false;
    // With nothing left to wait for, the hang-up must finish within a poll or two of 100 ms, far
    // from the limit that the next test reaches.
    EXPECT_LT(RunAdvancing([&] { bHungUp = m_pMgr->HangUp(); }), 200u);
    EXPECT_TRUE(bHungUp);
    EXPECT_TRUE(Dial());
    EXPECT_EQ(m_pModem->State().nCalls, 2);
}

TEST_F(RasDialerTest, HangUpThatNeverCompletesIsBounded) {
    ASSERT_TRUE(m_pSwitch->switchONGSM());
    struct CaseT {
        const char* pszName;
        bool bRefuse;
    };
    // The same limit is reached by two ways: the hang-up that Dialer does itself after a refusal,
    // and a direct HangUp of a connection that is up.
    for (const CaseT c : {CaseT{"a refused dial", true}, CaseT{"a live connection", false}}) {
        SCOPED_TRACE(c.pszName);
        // The faults of the previous case go first, as the hang-up that follows could not complete
        // with them set.
        m_pModem->SetFaults({});
        RunAdvancing([this] { (void)m_pMgr->HangUp(); });
        if (!c.bRefuse) {
            ASSERT_TRUE(Dial());
        }
        m_pModem->SetFaults(sim::GsmFaultsT{.bRefuseDial = c.bRefuse, .bHangUpNeverCompletes = true});
        platform::DebugCapture oDebug;
        // Starts as the opposite of the expected result, so a call that never ran cannot pass the
        // check.
        bool bResult = c.bRefuse;
        const uint64_t nTookMs = RunAdvancing([&] { bResult = c.bRefuse ? m_pMgr->Dialer(L"web") : m_pMgr->HangUp(); });
        // Dialer gives false because the dial was refused. HangUp gives true even though the
        // connection was given up at the limit.
        EXPECT_EQ(bResult, !c.bRefuse);
        // 50 polls of 100 ms make 5000 ms, and the whole call must stay below 5500 ms.
        EXPECT_GE(nTookMs, 100u * RasDialerC::kMaxHangUpPolls);
        EXPECT_LT(nTookMs, 100u * RasDialerC::kMaxHangUpPolls + 500);
        EXPECT_EQ(Count(oDebug.Text(), "RasDialerC::HangUp, the connection did not end after 50 hang-ups, given up\n"), 1u);
        EXPECT_EQ(State(), RASCS_Disconnected) << "the manager lets the connection go";
    }
    m_pModem->SetFaults({});
    EXPECT_TRUE(Dial()) << "a new dial takes the modem over from the connection given up";
}

// Stands outside the fixture, which would register a modem and serve the dial-up. The cases are a
// port that is a tty, a simulated line without a dial-up channel, and a map without COM2:.
TEST(RasDialerNoModem, DialFailsAtOnceWithoutAModemChannel) {
    struct CaseT {
        const char* pszMap;
        const char* pszLine;
    };
    const CaseT aCases[] = {
        {"COM2: tty:/dev/null\n", "platform::Dial: no modem to dial: COM2: is bound to tty:/dev/null, which has no dial-up channel\n"},
        {"COM2: sim:nomodem\n", "platform::Dial: no modem to dial: no dial-up channel for sim:nomodem of COM2: (libdruv-sim.so not loaded?)\n"},
        {"TTY2: sim:board\n", "platform::Dial: no modem to dial: the port map does not bind COM2:\n"},
    };
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock& oClock = ProcessClock();
    SwitchC* pSwitch = SwitchC::getInstance();
    // With the module already on, the dialer goes straight to the dial, which is why the time
    // taken can be exactly zero below.
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { EXPECT_TRUE(pSwitch->Init() && pSwitch->switchONGSM()); }));
    ASSERT_TRUE(RasDialerMgr::Instance()->Init());
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszMap);
        // Each case replaces the whole map within one process, so the map has to be read anew when
        // dialling, not kept from the first case.
        std::ofstream(oRoot.Path() + "/ports.conf", std::ios::trunc) << c.pszMap;
        platform::DebugCapture oDebug;
        bool bDialled = true;
        const uint64_t nStart = oClock.Now();
        ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bDialled = RasDialerMgr::Instance()->Dialer(L"web"); }));
        EXPECT_FALSE(bDialled);
        EXPECT_EQ(oClock.Now() - nStart, 0u);
        EXPECT_NE(oDebug.Text().find(c.pszLine), std::string::npos) << oDebug.Text();
        EXPECT_NE(oDebug.Text().find("return code of RasDial:633\r\n"), std::string::npos);
    }
}

TEST(RasDialerParts, CountCRLF) {
    EXPECT_EQ(RasDialerMgr::CountCRLF(""), 0);
    EXPECT_EQ(RasDialerMgr::CountCRLF("AT+CREG=0\r\r\nOK\r\n"), 2);
    EXPECT_EQ(RasDialerMgr::CountCRLF("\r\n\r\n"), 2);
    // Only a CR directly followed by LF counts: in this text that is the second CR with the first
    // LF, and the stray characters around them add nothing.
    EXPECT_EQ(RasDialerMgr::CountCRLF("\r\r\n\n\r"), 1);
}

TEST(RasDialerParts, SafeApns) {
    // The empty APN is allowed and 100 characters is the last good length. The text with a zero
    // inside is built with its length, as it would otherwise end at "a" and be accepted.
    const struct {
        std::string s;
        bool bSafe;
    } aCases[] = {
        {"", true},          {"cmnet", true},       {"web.example-1.COM", true}, {std::string(100, 'x'), true},
        {std::string(101, 'x'), false}, {"a;b", false}, {"a\"b", false}, {"a b", false}, {"a,b", false},
        {"a\r", false},      {"a_b", false},        {std::string("a\0b", 3), false},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(IsSafeApn(c.s), c.bSafe) << c.s;
    }
}

TEST(RasDialerParts, ParseIPv4) {
    const struct {
        const wchar_t* psz;
        bool bParsed;
        std::array<uint8_t, 4> a;
    } aCases[] = {
        {L"10.0.0.1", true, {10, 0, 0, 1}},  {L"255.255.255.255", true, {255, 255, 255, 255}},
        {L"", false, {9, 9, 9, 9}},          {L"10.0.1", false, {9, 9, 9, 9}},
        {L"10.0.0.1.2", false, {9, 9, 9, 9}}, {L"10.0.0.256", false, {9, 9, 9, 9}},
        {L"10..0.1", false, {9, 9, 9, 9}},   {L"10.0.0.x", false, {9, 9, 9, 9}},
    };
    for (const auto& c : aCases) {
        std::array<uint8_t, 4> a = {9, 9, 9, 9};
        EXPECT_EQ(RasDialerC::ParseIPv4(c.psz, a), c.bParsed) << platform::WideToUtf8(c.psz);
        EXPECT_EQ(a, c.a);
    }
}

}  // namespace
