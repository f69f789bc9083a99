// End to end: druv-host as a child process, field software on its "TTY3:" and "COM8:" ptys.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostProcessC.h"
#include "TestSupport.h"
#include "common/ProtocolText.h"

namespace {

const std::string kQuery = "$PQDUQ,XYZ,0,200*34\r\n";
const std::string kAck = "$PQDUR,ACK,XYZ,3*4F\r\n";

// druv-host on a device root of its own, ready for the client ptys.
class RemoteHostRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oHost.ReadUntil("druv-host: ready")) << m_oHost.Output() << druvtest::ReadHostFile(m_sErrPath);
    }
    [[nodiscard]] std::string DebugLog() const { return druvtest::ReadHostFile(m_oRoot.Path() + "/druv.log"); }

    druvtest::TempDir m_oRoot;
    std::string m_sErrPath = m_oRoot.Path() + "/host.stderr";
    druvtest::HostProcessC m_oHost{DRUV_HOST_PATH, m_oRoot.Path(), m_sErrPath};
};

// Reads until nAnswers copies of sAnswer came, or nothing more came for a while; how many came.
size_t ReadAnswers(druvtest::PtyClientC& oClient, const std::string& sAnswer, size_t nAnswers) {
    std::string sGot;
    for (size_t nLast = 0;;) {
        sGot += oClient.Drain(1000);
        const size_t nCount = druvtest::Count(sGot, sAnswer);
        if (nCount >= nAnswers || nCount == nLast) {
            return nCount;
        }
        nLast = nCount;
    }
}

}  // namespace

TEST(RemoteHost, QueriesOnTheClientPtysAreAcknowledged) {
    druvtest::TempDir oRoot;
    const std::string sErrPath = oRoot.Path() + "/host.stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, oRoot.Path(), sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);

    {
        druvtest::PtyClientC oCable(oRoot.Path() + "/dev/TTY3");
        ASSERT_TRUE(oCable.IsOpen());
        ASSERT_TRUE(oCable.Send(kQuery));
        EXPECT_EQ(oCable.ReadUntil(kAck, 10000), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oCable.Drain(300), "");
    }
    // A Bluetooth client connects by opening the pty (carrier up), disconnects by closing it and
    // is answered again when it comes back.
    for (int nVisit = 0; nVisit < 2; ++nVisit) {
        SCOPED_TRACE(nVisit);
        druvtest::PtyClientC oBluetooth(oRoot.Path() + "/dev/COM8");
        ASSERT_TRUE(oBluetooth.IsOpen());
        ASSERT_TRUE(oBluetooth.Send(kQuery));
        EXPECT_EQ(oBluetooth.ReadUntil(kAck, 10000), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oBluetooth.Drain(300), "");
    }
}

// A burst of queries in one write on the cable while the Bluetooth link is idle: the cable alone
// may fill the whole command queue, so every query of a burst the queue holds is answered, and a
// longer burst loses only what a full queue refuses.
TEST_F(RemoteHostRun, ABurstOnTheCableAloneIsAnsweredAsFarAsTheWholeQueueHoldsIt) {
    const std::string sQuery = "$PQDUQ,CTL,0,200,128*23\r\n";
    const std::string sAnswer = "$PQDUR,CTL,128,";
    druvtest::PtyClientC oCable(m_oRoot.Path() + "/dev/TTY3");
    ASSERT_TRUE(oCable.IsOpen());
    ASSERT_TRUE(oCable.Send(sQuery));
    ASSERT_EQ(ReadAnswers(oCable, sAnswer, 1), 1u) << druvtest::ReadHostFile(m_sErrPath);
    for (const size_t nBurst : {256u, 400u}) {
        SCOPED_TRACE(nBurst);
        std::string sBurst;
        for (size_t i = 0; i < nBurst; ++i) {
            sBurst += sQuery;
        }
        ASSERT_TRUE(oCable.Send(sBurst));
        const size_t nAnswered = ReadAnswers(oCable, sAnswer, nBurst);
        std::printf("burst of %zu: %zu answered\n", nBurst, nAnswered);
        if (nBurst <= 256) {
            EXPECT_EQ(nAnswered, nBurst);
            EXPECT_EQ(DebugLog().find("HCXCmdDispatcherC::pushToBuffer source "), std::string::npos);
        } else {
            EXPECT_GE(nAnswered, 256u);
            EXPECT_LE(nAnswered, nBurst);
            // What was lost is told once for the burst.
            EXPECT_EQ(druvtest::Count(DebugLog(), "HCXCmdDispatcherC::pushToBuffer source "),
                      nAnswered < nBurst ? 1u : 0u);
        }
    }
}

// NET settings whose secrets hold line ends or a NUL, on both client links: the debug log holds
// no part of any secret, whatever byte stands inside it.
TEST_F(RemoteHostRun, SecretsHoldingLineEndsOrANulNeverReachTheDebugLog) {
    const std::vector<std::string> vInside = {std::string("\r"), std::string("\n"), std::string("\r\n"),
                                              std::string(1, '\0')};
    const std::vector<std::string> vLinks = {"TTY3", "COM8"};
    std::vector<std::string> vParts;
    for (size_t nLink = 0; nLink < vLinks.size(); ++nLink) {
        druvtest::PtyClientC oClient(m_oRoot.Path() + "/dev/" + vLinks[nLink]);
        ASSERT_TRUE(oClient.IsOpen());
        for (size_t nByte = 0; nByte < vInside.size(); ++nByte) {
            const std::string sTag = std::to_string(nLink) + std::to_string(nByte);
            const std::string sHead = "Kx" + sTag + "q";
            const std::string sRest = "Zm" + sTag + "w";
            vParts.push_back(sHead);
            vParts.push_back(sRest);
            const std::string sSecret = sHead + vInside[nByte] + sRest;
            for (const std::string& sBody : {"$PQDUS,NET,102,,2,,MNT1," + sSecret + ",user",
                                             "$PQDUS,NET,101,gsm,1,x," + sSecret + ",5678,internet"}) {
                SCOPED_TRACE(vLinks[nLink] + " " + std::to_string(nByte) + " " + sBody.substr(0, 14));
                ASSERT_TRUE(oClient.Send(AppendNmeaChecksum(sBody)));
                EXPECT_NE(oClient.ReadUntil("$PQDUR,ACK,NET,", 10000).find("$PQDUR,ACK,NET,"), std::string::npos);
            }
        }
    }
    const std::string sLog = DebugLog();
    EXPECT_NE(sLog.find("CmdMsgHandler::HandleMsg:$PQDUS,NET,102,,2,,MNT1,****"), std::string::npos) << sLog;
    for (const std::string& sPart : vParts) {
        EXPECT_EQ(sLog.find(sPart), std::string::npos) << sPart << " in:\n" << sLog;
    }
}
