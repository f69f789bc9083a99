// The NTRIP client against a real caster, str2str of RTKLIB, on 127.0.0.1 ports picked here:
// the source table, a refused and a good login, corrections relayed to "TTY4:" and GGA sent
// back through the caster; and the scripted server-side caster checked against str2str as a
// real NTRIP server.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcessC.h"
#include "NtripFixture.h"
#include "Str2strCasterC.h"
#include "common/TrafficCounters.h"
#include "gnss/GPSDataCom2C.h"
#include "links/NtripCommC.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

using druvtest::ChildProcessC;
using druvtest::TcpPeerC;

namespace {

const std::string kLongUser(40, 'u');
const std::string kLongPassword = std::string(39, 'p') + "!";

class CasterFixture : public ntriptest::NtripFixture {
protected:
    void StartCaster(const std::string& sUser, const std::string& sPassword, int nNmea) {
        ASSERT_TRUE(m_oCaster.Start(sUser, sPassword, nNmea)) << "str2str (rtklib) is needed: scripts/deps.sh installs it";
        m_nCasterPort = m_oCaster.CasterPort();
        m_pPush = &m_oCaster.PushSide();
    }
    bool FetchTable() {
        if (!OpenLink(m_nCasterPort)) {
            return false;
        }
        bool bResult = false;
        EXPECT_TRUE(RunReal([&] { bResult = NtripCommC::GetInstance()->Client_GetSourceTable(); }));
        return bResult;
    }
    bool Login(const std::string& sUser, const std::string& sPassword) {
        if (!OpenLink(m_nCasterPort)) {
            return false;
        }
        bool bResult = false;
        EXPECT_TRUE(RunReal([&] { bResult = NtripCommC::GetInstance()->Client_Authorize(" MNT1 ", sUser, sPassword); }));
        return bResult;
    }

    ntriptest::Str2strCasterC m_oCaster;
    uint16_t m_nCasterPort = 0;
    TcpPeerC* m_pPush = nullptr;
};

}  // namespace

TEST_F(CasterFixture, SourceTableOfARealCaster) {
    ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getNetConfig().setAutoConnect(1);
    StartCaster("user", "pass", 1);
    ASSERT_TRUE(FetchTable());
    std::string sList;
    EXPECT_EQ(NtripCommC::GetInstance()->GetMountPointList(sList), 1);
    EXPECT_EQ(sList, "MNT1");
    std::string sInfo;
    ASSERT_EQ(NtripCommC::GetInstance()->GetMountPointInfo("MNT1", sInfo), 1);
    EXPECT_EQ(sInfo, "MNT1,Test,RTCM 3.0,1021(1);1025(1),B,1,0,2,GPS,TEST,DEU,50.12,8.69,0,sim,none,9600,test");
    // The caster closes after the table: the link goes down quietly, with no reconnect.
    EXPECT_TRUE(druvtest::WaitUntil([] { return NtripCommC::GetInstance()->GetState() == NS_None; }));
    Advance(4000);
    EXPECT_EQ(Printed().find("102-"), std::string::npos);
    EXPECT_EQ(JobsStarted(), 0U);
}

TEST_F(CasterFixture, WrongPasswordIsRefused) {
    StartCaster("user", "pass", 1);
    EXPECT_FALSE(Login("user", "secret-wrong"));
    EXPECT_NE(Printed().find("104-NTRIP error: No or wrong authorization"), std::string::npos) << Printed();
    EXPECT_EQ(NtripCommC::GetInstance()->GetState(), NS_None);
    // Neither the password nor the credentials are ever printed.
    EXPECT_EQ(Printed().find("secret-wrong"), std::string::npos);
    EXPECT_EQ(Printed().find(NtripCommC::Base64Encode("user", "secret-wrong")), std::string::npos);
}

TEST_F(CasterFixture, LoginRelaysCorrectionsAndSendsGGA) {
    StartLinks();
    StartBoard();
    StartCaster(kLongUser, kLongPassword, 1);
    ASSERT_TRUE(FetchTable());
    ResetRoverNtripBytes();
    ASSERT_TRUE(Login(kLongUser, kLongPassword)) << Printed();
    EXPECT_NE(Printed().find("103-Connected to NTRIP caster"), std::string::npos);
    // RTCM frames pushed into the caster reach the board's correction port byte for byte.
    const std::string sFrames =
        druvtest::ReadTestData("rtcm3/openntrip_1021.rtcm3") + druvtest::ReadTestData("rtcm3/openntrip_1025.rtcm3");
    (void)m_pCorrections->TakeAll();
    std::string sBoard;
    // The caster relays what arrives after the client joined; push a first frame until its bytes
    // come. Copies of it pushed meanwhile may still be on their way.
    const std::string sWarmUp = sFrames.substr(0, 86);
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        sBoard += m_pCorrections->TakeAll();
        if (sBoard.empty()) {
            (void)m_pPush->Send(sWarmUp);
        }
        return !sBoard.empty();
    }));
    sBoard.clear();
    const uint64_t nBefore = GetRoverNtripBytes();
    ASSERT_TRUE(m_pPush->Send(sFrames));
    const auto fnEndsWithFrames = [&] {
        return sBoard.size() >= sFrames.size() &&
               sBoard.compare(sBoard.size() - sFrames.size(), sFrames.size(), sFrames) == 0;
    };
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        sBoard += m_pCorrections->TakeAll();
        return fnEndsWithFrames();
    })) << sBoard.size();
    size_t nLate = 0;
    while (sBoard.size() - nLate > sFrames.size() && sBoard.compare(nLate, sWarmUp.size(), sWarmUp) == 0) {
        nLate += sWarmUp.size();
    }
    EXPECT_EQ(sBoard.substr(nLate), sFrames) << "late warm-up bytes: " << nLate;
    // Every byte relayed is counted: the frames, and any late warm-up copy counted after nBefore.
    EXPECT_GE(GetRoverNtripBytes() - nBefore, sFrames.size());
    EXPECT_LE(GetRoverNtripBytes() - nBefore, sBoard.size());
    // GGA to the caster (selector 100) comes out of the push side.
    for (int i = 0; i < 20 && m_pPush->Received().find("$GPGGA,") == std::string::npos; ++i) {
        Advance(1000);
        (void)m_pPush->ReadUntil("$GPGGA,", 100);
    }
    EXPECT_NE(m_pPush->Received().find("$GPGGA,"), std::string::npos);
}

TEST_F(CasterFixture, NoGGAForAMountpointWithNmeaZero) {
    StartLinks();
    StartBoard();
    StartCaster("user", "pass", 0);
    ASSERT_TRUE(FetchTable());
    ASSERT_TRUE(Login("user", "pass"));
    for (int i = 0; i < 12; ++i) {
        Advance(1000);
        (void)m_pPush->ReadUntil("$GPGGA,", 50);
    }
    EXPECT_EQ(m_pPush->Received().find("$GPGGA,"), std::string::npos);
}

TEST(ScriptedCaster, AnswersARealNtripServer) {
    ASSERT_TRUE(druvtest::ProgramOnPath("str2str"));
    druvtest::LoopbackServerC oCaster;
    const uint16_t nInput = druvtest::FreeTcpPort();
    ChildProcessC oServer({"str2str", "-in", "tcpsvr://:" + std::to_string(nInput), "-out",
                           "ntrips://:pass@127.0.0.1:" + std::to_string(oCaster.Port()) + "/MNT1"});
    auto pInput = TcpPeerC::Connect(nInput);
    ASSERT_NE(pInput, nullptr);
    auto pSource = oCaster.Accept(10000);
    ASSERT_NE(pSource, nullptr);
    const std::string sRequest = pSource->ReadUntil("\r\n\r\n", 5000);
    ASSERT_EQ(ntriptest::ScriptedServerReply(sRequest, "OTHER"), "OK\r\n") << sRequest;
    ASSERT_TRUE(pSource->Send("OK\r\n"));
    const std::string sData = "\xD3\x00\x13\x3E\xD7 base data";
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        (void)pInput->Send(sData);
        return pSource->ReadUntil(sData, 200).find(sData) != std::string::npos;
    }));
}
