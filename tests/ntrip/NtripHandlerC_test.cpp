// The NTRIP connection worker on the virtual clock with the in-process modem: which starts run a
// job, a busy start's 112 and ACK 6, the reconnect job's pauses and its two ways of giving up
// (110 after three failed dials, 111 after three refused connects), and Close ending a job at
// once. The fixture's dial-up is up, with the GSM module on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../gsm/DialUpRig.h"
#include "NtripFixture.h"
#include "links/NtripHandlerC.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "sim/GsmModemSimC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"

using taskstest::Ack;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

class NtripWorker : public ntriptest::NtripFixture {
protected:
    void SetUp() override {
        NtripFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ConfigDatabaseC::getInstance()->getGeneralConfig().setWorkMode(1);
        Net().setAutoConnect(1);
    }
    NetConfigC& Net() { return ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getNetConfig(); }
    NtripHandlerC* Worker() { return NtripHandlerC::GetInstance(); }
    // Runs a start or close on a platform thread while the clock advances.
    void Run(const std::function<void()>& fn) { RunAdvancing(fn, 5000); }
    size_t Printed(const std::string& sText) { return druvtest::Count(NtripFixture::Printed(), sText); }
    // The data calls the modem was asked for.
    size_t Dials() {
        size_t n = 0;
        for (const std::string& s : gsmtest::Modem().Commands()) {
            n += s.rfind("D", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Every dial is refused; the GSM module is switched off, so the next dial powers it up.
    void RefuseDials() {
        gsmtest::Modem().SetFaults({.bSilent = false, .bRefuseDial = true, .bHangUpNeverCompletes = false});
        Run([] { (void)SwitchC::getInstance()->switchOFFGSM(); });
        gsmtest::Modem().ClearCommands();
    }
};

// Each failed dial has switched the module off: every dial after the first pays the 10000 ms
// power-up pause, besides the job's own 2000, 2000 + 5000 and 2000 ms.
TEST_F(NtripWorker, AReconnectWhoseDialFailsThreeTimesPausesThenPosts110Once) {
    RefuseDials();
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_EQ(JobsStarted(), 1U);
    std::vector<uint64_t> vDialAt;
    uint64_t n110At = 0;
    const uint64_t nStart = m_pClock->Now();
    for (int i = 0; i < 600 && n110At == 0; ++i) {
        Advance(100);
        while (Dials() > vDialAt.size()) {
            vDialAt.push_back(m_pClock->Now() - nStart);
        }
        if (Printed("110-GSM error: Dial fail") > 0) {
            n110At = m_pClock->Now() - nStart;
        }
    }
    ASSERT_EQ(vDialAt.size(), 3U);
    ASSERT_GT(n110At, 0U);
    EXPECT_GE(vDialAt[1] - vDialAt[0], 2000U + 10000U);
    EXPECT_LT(vDialAt[1] - vDialAt[0], 2000U + 10000U + 1000U);
    EXPECT_GE(vDialAt[2] - vDialAt[1], 7000U + 10000U);
    EXPECT_LT(vDialAt[2] - vDialAt[1], 7000U + 10000U + 1000U);
    EXPECT_GE(n110At - vDialAt[2], 2000U);
    EXPECT_LT(n110At - vDialAt[2], 2000U + 500U);
    EXPECT_TRUE(druvtest::WaitUntil([this] { return Worker()->GetMode() == NM_None; }));
    Advance(30000);
    EXPECT_EQ(Printed("110-GSM error: Dial fail"), 1U);
    EXPECT_EQ(Printed("111-"), 0U);
    EXPECT_EQ(Dials(), 3U);
}

// Dialling works once; three refused connects give up with 111, without pauses between them.
TEST_F(NtripWorker, AReconnectWhoseCasterRefusesThreeTimesPosts111) {
    Net().setIP("127.0.0.1");
    Net().setPort(druvtest::FreeTcpPort());
    gsmtest::Modem().ClearCommands();
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_TRUE(druvtest::WaitUntil([this] { return Worker()->GetMode() == NM_None; }));
    EXPECT_EQ(Printed("102-Internet error: Connect failed"), 3U);
    EXPECT_EQ(Printed("111-reconnect fail, stop connect"), 1U);
    EXPECT_EQ(Printed("110-"), 0U);
    EXPECT_LE(Dials(), 1U) << "dialled at most once";
}

TEST_F(NtripWorker, AReconnectRunsOnlyWithAutoConnectAndNeverTwice) {
    RefuseDials();
    Net().setAutoConnect(0);
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_EQ(JobsStarted(), 0U);
    EXPECT_EQ(Worker()->GetMode(), NM_None);
    Net().setAutoConnect(1);
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_EQ(JobsStarted(), 1U);
    EXPECT_EQ(Printed("112-"), 0U) << "a refused reconnect posts nothing";
    EXPECT_EQ(Worker()->GetMode(), NM_Reconnect);
    Net().setAutoConnect(0);
    // Switching AutoConnect off does not end the running job; only Close does.
    Run([this] { (void)Worker()->Close(false); });
    EXPECT_EQ(Worker()->GetMode(), NM_None);
}

// A connect job in its dial's power-up pause: every other start is refused with 112, the remote
// ones answered ACK 6; Close ends the job at once and its CTL setting is answered ACK 8.
TEST_F(NtripWorker, ABusyStartGives112AndAck6AndCloseEndsTheDialAtOnce) {
    StartLinks();
    Run([] { (void)SwitchC::getInstance()->switchOFFGSM(); });
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,1"), 1000), "");
    EXPECT_EQ(Worker()->GetMode(), NM_Authorized);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,1"), 200), Ack("CTL", 6));
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,NET,0,200,103"), 200), Ack("NET", 6));
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_EQ(Printed("112-connect error: connecting now"), 3U);
    EXPECT_EQ(JobsStarted(), 1U);
    const uint64_t nBefore = m_pClock->Now();
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,0"), 500), Ack("CTL", 8) + Ack("CTL", 0));
    EXPECT_LT(m_pClock->Now() - nBefore, 1000U);
    EXPECT_EQ(Worker()->GetMode(), NM_None);
    EXPECT_EQ(Printed("110-"), 0U) << "a job ended by Close posts no failure";
}

// The source-table job waits for the table; Close ends the wait at once: ACK 8, no 108.
TEST_F(NtripWorker, ASourceTableJobEndedByCloseAnswersAck8AndPostsNo108) {
    StartLinks();
    druvtest::LoopbackServerC oCaster;
    Net().setIP("127.0.0.1");
    Net().setPort(oCaster.Port());
    Send(LINK_UART, Sentence("PQDUQ,NET,0,200,103"));
    auto pPeer = AcceptAdvancing(oCaster);
    ASSERT_NE(pPeer, nullptr);
    EXPECT_NE(pPeer->ReadUntil("\r\n\r\n", 5000).find("GET / HTTP/1.1\r\n"), std::string::npos);
    Advance(1000);
    EXPECT_EQ(Worker()->GetMode(), NM_SourceTable);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,0"), 500), "$PQDUR,ACK,NET,8*40\r\n" + Ack("CTL", 0));
    EXPECT_EQ(Worker()->GetMode(), NM_None);
    Advance(60000);
    EXPECT_EQ(Printed("108-"), 0U);
}

// A caster address that drops every SYN keeps the connect job in its handshake: the other link's
// query is answered meanwhile, CTL 128,0 ends the connect at once (the connect's CTL setting is
// answered ACK 8 before the disconnect's ACK 0), and nothing is posted or answered afterwards.
TEST_F(NtripWorker, CloseEndsAHangingConnectAtOnceAndNothingFollows) {
    StartLinks();
    druvtest::SynDroppingListenerC oCaster;
    ASSERT_NE(oCaster.Port(), 0) << "the listener's backlog could not be filled";
    Net().setIP("127.0.0.1");
    Net().setPort(oCaster.Port());
    const auto realMs = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    };
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,1"), 1000), "");
    EXPECT_EQ(Worker()->GetMode(), NM_Authorized);
    EXPECT_EQ(Printed("101-"), 0U) << "the connect hangs";
    const auto tQuery = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(taskstest::LINK_BT, Sentence("PQDUQ,CTL,0,200,128"), 200), Sentence("PQDUR,CTL,128,0"));
    EXPECT_LT(realMs(tQuery), 1000);
    const auto tClose = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUS,CTL,128,0"), 500), Ack("CTL", 8) + Ack("CTL", 0));
    EXPECT_LT(realMs(tClose), 2500);
    EXPECT_EQ(Worker()->GetMode(), NM_None);
    Advance(120000);
    EXPECT_EQ(Received(LINK_UART), "");
    EXPECT_EQ(Received(taskstest::LINK_BT), "");
    EXPECT_EQ(Printed("102-"), 0U);
    EXPECT_EQ(Printed("Terminate Reconnect thread violently"), 0U) << "the job ended, it was not given up";
}

TEST_F(NtripWorker, CloseEndsAReconnectJobInItsPauseAndNothingFollows) {
    RefuseDials();
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    Advance(1000);
    const uint64_t nBefore = m_pClock->Now();
    Run([this] { (void)Worker()->Close(false); });
    EXPECT_LT(m_pClock->Now() - nBefore, 1000U) << "the pause ends on the stop request";
    EXPECT_EQ(Worker()->GetMode(), NM_None);
    EXPECT_EQ(Printed("<==NtripHandlerC::ThreadProcessReconnect break by New command"), 1U);
    Advance(60000);
    EXPECT_EQ(Printed("110-"), 0U);
    EXPECT_EQ(Printed("Terminate Reconnect thread violently"), 0U);
}

TEST_F(NtripWorker, AfterCloseTheLinksLossStartsNoReconnectUntilAnExplicitStart) {
    // Dialling works and the caster at port 0 never answers: every job ends by itself at once.
    const auto ended = [this] { return druvtest::WaitUntil([this] { return Worker()->GetMode() == NM_None; }); };
    Run([this] { (void)Worker()->Close(false); });
    Run([this] { Worker()->ReconnectAfterLoss(); });
    EXPECT_EQ(JobsStarted(), 0U);
    // A key action, a work-mode setting or a CTL connect starts again, and the block is lifted.
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    EXPECT_EQ(JobsStarted(), 1U);
    EXPECT_TRUE(ended());
    Run([this] { Worker()->ReconnectAfterLoss(); });
    EXPECT_EQ(JobsStarted(), 2U);
    EXPECT_TRUE(ended());
    Run([this] { (void)Worker()->Close(false); });
    Run([this] { Worker()->Start(NM_Authorized, false); });
    EXPECT_EQ(JobsStarted(), 3U);
    EXPECT_TRUE(ended());
    Run([this] { Worker()->ReconnectAfterLoss(); });
    EXPECT_EQ(JobsStarted(), 4U);
}

TEST_F(NtripWorker, AConnectStartEndsARunningReconnectFirst) {
    RefuseDials();
    Run([this] { Worker()->Start(NM_Reconnect, false); });
    Advance(500);
    Run([this] { Worker()->Start(NM_Authorized, false); });
    EXPECT_EQ(Printed("<==NtripHandlerC::ThreadProcessReconnect break by New command"), 1U);
    EXPECT_EQ(JobsStarted(), 2U);
    EXPECT_EQ(Worker()->GetMode(), NM_Authorized);
}

TEST_F(NtripWorker, StartsFromManyThreadsRunOneReconnect) {
    RefuseDials();
    std::vector<std::unique_ptr<platform::Thread>> vThreads;
    for (int i = 0; i < 8; ++i) {
        vThreads.push_back(std::make_unique<platform::Thread>());
        ASSERT_TRUE(vThreads.back()->Start([this, i] {
            if (i % 2 == 0) {
                Worker()->Start(NM_Reconnect, false);
            } else {
                Worker()->ReconnectAfterLoss();
            }
        }));
    }
    for (auto& p : vThreads) {
        EXPECT_TRUE(druvtest::WaitUntil([&p] { return !p->IsRunning(); }));
        (void)p->JoinOrDetach(platform::kInfinite);
    }
    EXPECT_EQ(JobsStarted(), 1U);
    EXPECT_EQ(Worker()->GetMode(), NM_Reconnect);
}

TEST_F(NtripWorker, DialRefusesAStoredApnThatCouldCarryACommandAndWhileAnUpdateRuns) {
    gsmtest::Modem().ClearCommands();
    for (const char* pszApn : {"web\";H", "a;b", "x y"}) {
        Net().setAPN(pszApn);
        EXPECT_FALSE(Worker()->Dial()) << pszApn;
    }
    EXPECT_EQ(Printed("NtripHandlerC::Dial the stored APN is not dialled"), 3U);
    EXPECT_TRUE(gsmtest::Modem().Commands().empty()) << "nothing reached the modem";
    Net().setAPN("internet");
    gbUpgrading.store(1);
    EXPECT_FALSE(Worker()->Dial());
    gbUpgrading.store(0);
    EXPECT_TRUE(gsmtest::Modem().Commands().empty());
}

}  // namespace
