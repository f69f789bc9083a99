// End to end: druv-host as a child process with its in-process board and modem simulators,
// str2str of RTKLIB as the NTRIP caster on 127.0.0.1, field software on the host's "TTY3:" and
// "COM8:" ptys, and the board's correction port "TTY4:" on a pty this test reads. A rover is set
// up for the caster (NET 101, NET 102, PRT 100) and connected with CTL 128,1.
//
// Each connect pays the dial's 10000 ms power-up pause once, in real time: the system's module
// switches start with the GSM power flag clear, so the first dial always powers the module up
// and waits, whatever the simulator is told; the modem then registers at its first poll.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "HostProcessC.h"
#include "LoopbackTcp.h"
#include "Str2strCasterC.h"
#include "TestSupport.h"
#include "common/ProtocolText.h"

namespace {

using druvtest::Count;
using druvtest::PtyClientC;

std::string Sentence(const std::string& sBody) { return AppendNmeaChecksum("$" + sBody); }
std::string Ack(const std::string& sType, int nCode) {
    return Sentence("PQDUR,ACK," + sType + "," + std::to_string(nCode));
}

// The real frames of a 1021 and a 1025 message.
std::string TransformFrames() {
    return druvtest::ReadTestData("rtcm3/openntrip_1021.rtcm3").substr(0, 86) +
           druvtest::ReadTestData("rtcm3/openntrip_1025.rtcm3").substr(0, 31);
}

// One column of TAB_COORDTRANS as the sqlite3 tool prints it.
std::string StoredTransform(const std::string& sRoot, const std::string& sColumn) {
    return druvtest::CommandOutput("sqlite3 '" + sRoot + "/Internal Memory/Q7.db' \"SELECT " + sColumn +
                                   " FROM TAB_COORDTRANS\"");
}

class NtripHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oCaster.Start("user", "pass", 0)) << "str2str (rtklib) is needed: scripts/deps.sh installs it";
        const std::string sDev = m_oRoot.Path() + "/dev";
        std::filesystem::create_directories(sDev);
        std::ofstream(m_oRoot.Path() + "/ports.conf")
            << "TTY2: sim:board\nCOM2: sim:gsm\nTTY9: sim:radio\nTTY4: pty:" << sDev << "/TTY4\nCOM8: pty:" << sDev
            << "/COM8\nTTY3: pty:" << sDev << "/TTY3\n";
        m_pHost = std::make_unique<druvtest::HostProcessC>(DRUV_HOST_PATH, m_oRoot.Path(), m_oRoot.Path() + "/host.stderr");
        ASSERT_TRUE(m_pHost->ReadUntil("druv-host: ready")) << Log();
        // The start-up's own work-mode setting ends first.
        ASSERT_TRUE(druvtest::WaitUntil([this] { return Log().find("<--setCNF\n") != std::string::npos; }, 30000));
        m_pCable = std::make_unique<PtyClientC>(sDev + "/TTY3");
        m_pBoardCorrections = std::make_unique<PtyClientC>(sDev + "/TTY4");
        ASSERT_TRUE(m_pCable->IsOpen());
        ASSERT_TRUE(m_pBoardCorrections->IsOpen());
    }
    void TearDown() override {
        if (m_pHost != nullptr) {
            kill(m_pHost->Pid(), SIGTERM);
            EXPECT_TRUE(m_pHost->ReadUntil("druv-host: stopped", 30000)) << Log();
            (void)m_pHost->Wait();
        }
    }
    [[nodiscard]] std::string Log() const {
        return (m_pHost != nullptr ? m_pHost->Output() : std::string()) +
               druvtest::ReadHostFile(m_oRoot.Path() + "/host.stderr") + druvtest::ReadHostFile(m_oRoot.Path() + "/druv.log");
    }
    // Sends a sentence and reads until sAnswer came; returns what was read.
    std::string Ask(PtyClientC& oClient, const std::string& sBody, const std::string& sAnswer, int nRealMs = 15000) {
        return oClient.Send(Sentence(sBody)) ? oClient.ReadUntil(sAnswer, nRealMs) : "write failed";
    }
    // The rover's link to the caster, its account and caster, then CTL 128,1: true once the
    // connect job acknowledged, which it does when the caster streams.
    bool Connect(bool bAutoConnect) {
        const std::string sPrt = "PQDUS,PRT,100,2,x,127.0.0.1," + std::to_string(m_oCaster.CasterPort()) + "," +
                                 (bAutoConnect ? "1" : "0");
        for (const auto& [sBody, sType] : {std::pair<std::string, std::string>{"PQDUS,RTK,1,1,100,13,0,,0,0,5", "RTK"},
                                          {"PQDUS,NET,101,gsm,1,x,1234,5678,internet", "NET"},
                                          {"PQDUS,NET,102,,2,,MNT1,pass,user", "NET"},
                                          {sPrt, "PRT"}}) {
            const std::string sGot = Ask(*m_pCable, sBody, Ack(sType, 0));
            EXPECT_NE(sGot.find(Ack(sType, 0)), std::string::npos) << sBody << ": " << sGot;
        }
        const auto tStart = std::chrono::steady_clock::now();
        const std::string sGot = Ask(*m_pCable, "PQDUS,CTL,128,1", Ack("CTL", 0), 40000);
        const auto nMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
        EXPECT_GE(nMs, 10000) << "the power-up pause";
        return sGot.find(Ack("CTL", 0)) != std::string::npos;
    }
    // Ends the host and starts it again on the same device root, with new client ptys.
    void Restart() {
        kill(m_pHost->Pid(), SIGTERM);
        ASSERT_TRUE(m_pHost->ReadUntil("druv-host: stopped", 30000)) << Log();
        (void)m_pHost->Wait();
        m_pCable.reset();
        m_pBoardCorrections.reset();
        m_pHost = std::make_unique<druvtest::HostProcessC>(DRUV_HOST_PATH, m_oRoot.Path(), m_oRoot.Path() + "/host.stderr");
        ASSERT_TRUE(m_pHost->ReadUntil("druv-host: ready")) << Log();
        m_pCable = std::make_unique<PtyClientC>(m_oRoot.Path() + "/dev/TTY3");
        ASSERT_TRUE(m_pCable->IsOpen());
    }
    // Pushes sFrames into the caster until its bytes reach the board's correction port (the
    // caster relays what comes after the client joined). What the port received.
    std::string RelayToBoard(const std::string& sFrames) {
        std::string sBoard;
        for (int i = 0; i < 50 && sBoard.find(sFrames) == std::string::npos; ++i) {
            (void)m_oCaster.Push(sFrames);
            sBoard += m_pBoardCorrections->Drain(200);
        }
        return sBoard;
    }

    druvtest::TempDir m_oRoot;
    ntriptest::Str2strCasterC m_oCaster;
    std::unique_ptr<druvtest::HostProcessC> m_pHost;
    std::unique_ptr<PtyClientC> m_pCable;
    std::unique_ptr<PtyClientC> m_pBoardCorrections;
};

TEST_F(NtripHost, TheRoverConnectsRelaysCorrectionsToTheBoardAndListsTheSourceTable) {
    ASSERT_TRUE(Connect(false)) << Log();
    EXPECT_NE(Log().find("101-Connected to the internet"), std::string::npos);
    EXPECT_NE(Log().find("103-Connected to NTRIP caster"), std::string::npos);
    const std::string sFrames = TransformFrames();
    EXPECT_NE(RelayToBoard(sFrames).find(sFrames), std::string::npos) << "RTCM bytes on the board's \"TTY4:\"";
    const std::string sQuery = Ask(*m_pCable, "PQDUQ,CTL,0,200,128", "$PQDUR,CTL,");
    EXPECT_NE(sQuery.find(Sentence("PQDUR,CTL,128,1")), std::string::npos) << sQuery;
    // The module is on now: the source-table job dials at once.
    const std::string sTable = Ask(*m_pCable, "PQDUQ,NET,0,200,103", "$PQDUR,NET,", 20000);
    EXPECT_NE(sTable.find(Sentence("PQDUR,NET,103,1,MNT1")), std::string::npos) << sTable << Log();
}

TEST_F(NtripHost, TransformationsReachTheSubscriberThatIsLeftAndAreStored) {
    ASSERT_TRUE(Connect(false)) << Log();
    PtyClientC oBluetooth(m_oRoot.Path() + "/dev/COM8");
    ASSERT_TRUE(oBluetooth.IsOpen());
    EXPECT_NE(Ask(*m_pCable, "PQDUQ,CTM,0,201", Ack("CTM", 0)).find(Ack("CTM", 0)), std::string::npos);
    EXPECT_NE(Ask(oBluetooth, "PQDUQ,CTM,0,201", Ack("CTM", 0)).find(Ack("CTM", 0)), std::string::npos) << Log();
    EXPECT_NE(Ask(*m_pCable, "PQDUQ,CTM,0,0", Ack("CTM", 0)).find(Ack("CTM", 0)), std::string::npos);
    (void)RelayToBoard(TransformFrames());
    const std::string sDatum =
        Sentence("PQDUR,CTM,1,1,38.201,24.325,84.498,3.68244,2.11466,-0.50814,2.23724,6378137.000,6356752.314,"
                 "6378245.000,6356863.019");
    const std::string sProjection = Sentence("PQDUR,CTM,2,0.000000000,29.999999997,1000000.00000,95942.170,-6552810.000");
    const std::string sGot = oBluetooth.ReadUntil(sProjection, 10000);
    EXPECT_NE(sGot.find(sDatum), std::string::npos) << sGot;
    EXPECT_NE(sGot.find(sProjection), std::string::npos) << sGot;
    EXPECT_EQ(Count(m_pCable->Drain(500), "$PQDUR,CTM,"), 0U) << "the cable client left";
    EXPECT_EQ(StoredTransform(m_oRoot.Path(), "SevenX"), "38.201\n");
    EXPECT_EQ(StoredTransform(m_oRoot.Path(), "ProjFalseEast"), "95942.17\n");
}

TEST_F(NtripHost, ACasterKilledMidStreamIsReconnectedAndGivenUpAfterThreeRefusals) {
    ASSERT_TRUE(Connect(true)) << Log();
    (void)RelayToBoard(TransformFrames());
    const size_t nJobs = Count(Log(), "NtripHandler::m_hThread=");
    m_oCaster.Kill();
    ASSERT_TRUE(druvtest::WaitUntil([this] { return Log().find("102-Internet error: Connect failed") != std::string::npos; },
                                    10000))
        << Log();
    const auto tFailed = std::chrono::steady_clock::now();
    ASSERT_TRUE(druvtest::WaitUntil([&] { return Count(Log(), "NtripHandler::m_hThread=") > nJobs; }, 10000)) << Log();
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tFailed).count();
    EXPECT_GE(nMs, 2500) << "the reconnect job starts 3000 ms after the failure";
    // The caster stays down: the dialled module connects three times in vain.
    ASSERT_TRUE(druvtest::WaitUntil([this] { return Log().find("111-reconnect fail, stop connect") != std::string::npos; },
                                    20000))
        << Log();
    EXPECT_EQ(Count(Log(), "102-Internet error: Connect failed"), 4U) << Log();
    EXPECT_EQ(Count(Log(), "NtripHandler::m_hThread="), nJobs + 1);
}

// Status reports on the caster link ("$PQDUQ,MSG,100,201", stored with the tasks) and a caster
// that resets the connection: the host reports the failure to the cable client and goes on
// answering, and so it does after a restart. The caster is scripted here, so that it can reset.
// Each connect pays the dial's power-up pause in real time.
TEST_F(NtripHost, ACasterResetWhileReportsGoToTheCasterLeavesTheHostRunningAcrossARestart) {
    druvtest::LoopbackServerC oCaster;
    for (const char* pszBody : {"PQDUQ,MSG,100,201", "PQDUQ,MSG,0,201"}) {
        EXPECT_NE(Ask(*m_pCable, pszBody, Ack("MSG", 0)).find(Ack("MSG", 0)), std::string::npos) << pszBody;
    }
    for (const std::string& sBody :
         {std::string("PQDUS,RTK,1,1,100,13,0,,0,0,5"), std::string("PQDUS,NET,101,gsm,1,x,1234,5678,internet"),
          std::string("PQDUS,NET,102,,2,,MNT1,pass,user"),
          "PQDUS,PRT,100,2,x,127.0.0.1," + std::to_string(oCaster.Port()) + ",0"}) {
        const std::string sAck = Ack(sBody.substr(6, 3), 0);
        EXPECT_NE(Ask(*m_pCable, sBody, sAck).find(sAck), std::string::npos) << sBody;
    }
    for (int nStart = 1; nStart <= 2; ++nStart) {
        SCOPED_TRACE(nStart);
        ASSERT_TRUE(m_pCable->Send(Sentence("PQDUS,CTL,128,1")));
        auto pPeer = oCaster.Accept(40000);
        ASSERT_NE(pPeer, nullptr) << Log();
        (void)pPeer->ReadUntil("\r\n\r\n", 5000);
        ASSERT_TRUE(pPeer->Send("ICY 200 OK\r\n"));
        EXPECT_NE(m_pCable->ReadUntil(Ack("CTL", 0), 10000).find(Ack("CTL", 0)), std::string::npos);
        // While the link works, the reports go over it as well.
        EXPECT_NE(pPeer->ReadUntil("103-Connected", 5000).find("103-Connected to NTRIP caster"), std::string::npos);
        pPeer->Reset();
        EXPECT_NE(m_pCable->ReadUntil("102-Internet error: Connect failed", 10000).find("102-"), std::string::npos) << Log();
        const std::string sQuery = Ask(*m_pCable, "PQDUQ,CTL,0,200,128", "$PQDUR,CTL,");
        EXPECT_NE(sQuery.find(Sentence("PQDUR,CTL,128,0")), std::string::npos) << sQuery << Log();
        EXPECT_EQ(Count(Log(), "102-Internet error: Connect failed"), static_cast<size_t>(nStart)) << Log();
        if (nStart == 1) {
            Restart();
        }
    }
}

}  // namespace
