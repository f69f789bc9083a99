// The NTRIP client and server against casters scripted here on 127.0.0.1, answering as the
// recorded transcripts of real casters (tests/data/ntrip-caster-transcripts.txt) show.
#include <gtest/gtest.h>

#include <string>

#include "../gsm/DialUpRig.h"
#include "NtripFixture.h"
#include "common/TrafficCounters.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataCom2C.h"
#include "links/NtripCommC.h"
#include "links/RasDialerMgr.h"
#include "links/RtcmTransformDecoderC.h"
#include "links/TCPClientC.h"
#include "remote/CmdMsgHandler.h"
#include "sim/GsmModemSimC.h"
#include "store/ConfigDatabaseC.h"

using druvtest::TcpPeerC;

namespace {

// Plays both ends of an NTRIP link: the test thread is the caster, while the client or server
// request blocks on a platform thread. StartRequest opens the link, accepts it and reads the
// request text; the test then sends a reply, and only after Join is m_bResult the request's own
// result. Tests that go on to use the stream must keep the caster's end alive, since a closed peer
// counts as a lost link and takes the error path.
class LinkFixture : public ntriptest::NtripFixture {
protected:
    // Opens the link to the scripted caster and starts a request on a platform thread; the
    // caster's end of the connection and the request text it read.
    std::unique_ptr<TcpPeerC> StartRequest(const std::function<bool()>& fnRequest, std::string& sRequest) {
        // EXPECT is used here because ASSERT cannot return from a function with a value; the null
        // check below ends the call instead, and callers have to test the pointer.
        EXPECT_TRUE(OpenLink(m_oCaster.Port()));
        auto pPeer = m_oCaster.Accept();
        EXPECT_NE(pPeer, nullptr);
        if (pPeer == nullptr) {
            return nullptr;
        }
        // Cleared before the thread starts, so that a true left by an earlier case cannot pass for
        // this one's result.
        m_bResult.store(false);
        // fnRequest is captured by value: StartRequest returns while the request still waits for
        // its reply, so a reference would outlive its target.
        Begin([this, fnRequest] { m_bResult.store(fnRequest()); });
        // The client and the server request both end with an empty line, so this reads the whole
        // text and allows an exact comparison.
        sRequest = pPeer->ReadUntil("\r\n\r\n", 5000);
        return pPeer;
    }
    // A client login answered by sReply; the login's result.
    bool ClientLogin(const std::string& sReply, std::unique_ptr<TcpPeerC>* ppPeer = nullptr) {
        std::string sRequest;
        auto pPeer = StartRequest([] { return NtripCommC::GetInstance()->Client_Authorize("MNT1", "user", "pass"); },
                                  sRequest);
        if (pPeer == nullptr) {
            return false;
        }
        // dXNlcjpwYXNz is the Base64 form of user:pass.
        EXPECT_EQ(sRequest,
                  "GET /MNT1 HTTP/1.1\r\nUser-Agent: NTRIP GNSSHalcor/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n");
        // The reply goes out only after the request was read in full, and Join must follow it: the
        // login does not end without an answer.
        EXPECT_TRUE(pPeer->Send(sReply));
        EXPECT_TRUE(Join());
        // A caster closing the connection would end the stream: the far end stays open.
        if (ppPeer != nullptr) {
            *ppPeer = std::move(pPeer);
        } else {
            // Storing the new peer destroys the one of the previous login, whose link the calling
            // loop has closed by then.
            m_pPeer = std::move(pPeer);
        }
        return m_bResult.load();
    }

    druvtest::LoopbackServerC m_oCaster;
    std::unique_ptr<TcpPeerC> m_pPeer;
    // Atomic because the request thread writes it and the test thread reads it.
    std::atomic<bool> m_bResult{false};
};

}  // namespace

TEST(NtripCredentials, Base64OfUserColonPassword) {
    // The inputs cover both ends of the padding: user:pass has 9 bytes and needs none, while
    // "abc:" and "ab:c" with 4 bytes and ":" with 1 leave a single byte over and end in "==".
    const struct {
        const char* pszUser;
        const char* pszPassword;
        const char* pszEncoded;
    } aCases[] = {{"user", "pass", "dXNlcjpwYXNz"}, {"abc", "", "YWJjOg=="}, {"", "", "Og=="}, {"ab", "c", "YWI6Yw=="}};
    for (const auto& c : aCases) {
        EXPECT_EQ(NtripCommC::Base64Encode(c.pszUser, c.pszPassword), c.pszEncoded) << c.pszUser;
    }
    // Long accounts are never cut: 40 + 1 + 40 characters encode to 108.
    EXPECT_EQ(NtripCommC::Base64Encode(std::string(40, 'u'), std::string(40, 'p')).size(), 108U);
}

// A 200 alone does not make a stream: SOURCETABLE 200 OK answers a mount point request with the
// table and so counts as 105, not 103.
TEST_F(LinkFixture, ClientRepliesGiveTheirStatus) {
    const struct {
        const char* pszReply;
        bool bStreaming;
        const char* pszStatus;
    } aCases[] = {
        {"ICY 200 OK\r\n", true, "103-Connected to NTRIP caster"},
        {"HTTP/1.1 200 OK\r\n\r\n", true, "103-Connected to NTRIP caster"},
        {"HTTP/1.0 401 Unauthorized\r\n", false, "104-NTRIP error: No or wrong authorization"},
        {"SOURCETABLE 200 OK\r\nContent-Length: 0\r\n\r\nENDSOURCETABLE\r\n", false,
         "105-NTRIP error: Mountpoint of request not found"},
        {"HTTP/1.1 409 Conflict\r\n", false, "106-NTRIP error: Mountpoint already in use by another Server"},
        {"HTTP/1.1 503 Service Unavailable\r\n", false, "107-NTRIP error: Ntrip caster connect fail"},
    };
    for (const auto& c : aCases) {
        // The printed text is searched for a status, so one from the previous case has to go
        // first.
        m_oDebug.Clear();
        EXPECT_EQ(ClientLogin(c.pszReply), c.bStreaming) << c.pszReply;
        EXPECT_NE(Printed().find(c.pszStatus), std::string::npos) << c.pszReply << Printed();
        EXPECT_EQ(Printed().find("dXNlcjpwYXNz"), std::string::npos) << "credentials printed";
        ASSERT_TRUE(RunReal([] { (void)NtripCommC::GetInstance()->Close(); }));
    }
}

// What follows the reply line in the same send is dropped with it; only bytes sent after the login
// reach the board's correction port.
TEST_F(LinkFixture, ReplyHeaderWithFirstBytesIsConsumedWhole) {
    (void)m_pCorrections->TakeAll();
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n\xD3\x00\x13", &pPeer));
    ASSERT_TRUE(pPeer->Send("RTCM"));
    // An exact comparison after the first non-empty read: a leftover of the reply would come first
    // and show up here.
    std::string sBoard;
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        sBoard += m_pCorrections->TakeAll();
        return !sBoard.empty();
    }));
    EXPECT_EQ(sBoard, "RTCM");
}

TEST_F(LinkFixture, ServerRepliesAndBaseData) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    pConfig->getGeneralConfig().setWorkMode(0);
    ASSERT_TRUE(GPSDataCom2C::GetInstance()->Start());
    const struct {
        const char* pszPassword;
        const char* pszMount;
        bool bStreaming;
        const char* pszStatus;
    } aCases[] = {
        {"wrong", "MNT1", false, "104-NTRIP error: No or wrong authorization"},
        {"pass", "TAKEN", false, "105-NTRIP error: Mountpoint of request not found"},
        {"pass", "MNT1", true, "103-Connected to NTRIP caster"},
    };
    for (const auto& c : aCases) {
        m_oDebug.Clear();
        std::string sRequest;
        const std::string sPassword = c.pszPassword;
        const std::string sMount = c.pszMount;
        // The password is handed over with a leading blank, yet the request expected below has
        // just one blank between SOURCE and the password.
        auto pPeer = StartRequest(
            [sPassword, sMount] { return NtripCommC::GetInstance()->Server_Request(sMount, " " + sPassword); }, sRequest);
        ASSERT_NE(pPeer, nullptr);
        EXPECT_EQ(sRequest, "SOURCE " + sPassword + " /" + sMount + "\r\nSource-Agent: NTRIP GNSSHalcor/1.0\r\n\r\n");
        ASSERT_TRUE(pPeer->Send(ntriptest::ScriptedServerReply(sRequest, "TAKEN")));
        ASSERT_TRUE(Join());
        EXPECT_EQ(m_bResult.load(), c.bStreaming) << sMount;
        EXPECT_NE(Printed().find(c.pszStatus), std::string::npos) << Printed();
        EXPECT_EQ(Printed().find(sPassword == "pass" ? "SOURCE pass" : "SOURCE wrong"), std::string::npos);
        // Refused cases close their link and move on. The accepted case is last in the table and
        // keeps its link open for the relay rounds below.
        if (!c.bStreaming) {
            ASSERT_TRUE(RunReal([] { (void)NtripCommC::GetInstance()->Close(); }));
            continue;
        }
        // The board's correction output reaches the caster for the caster links 100, 10 and 11.
        for (int32_t nLink : {100, 10, 11, 1}) {
            pConfig->getWorkModeConfig(0).getRtkConfig().setRtkPort(nLink);
            // The counter is reset each round, so the check at the end of the round sees the bytes
            // of this link only.
            ResetBaseNtripBytes();
            // The link number makes each round's data distinct, so late bytes of an earlier round
            // cannot match.
            const std::string sData = "\xD3\x00\x13\x3E\xD7 link " + std::to_string(nLink) + ";";
            (void)m_pCorrections->Write(sData);
            Advance(200);
            const bool bCaster = nLink != 1;
            if (bCaster) {
                EXPECT_NE(pPeer->ReadUntil(sData, 5000).find(sData), std::string::npos) << nLink;
            } else {
                // Nothing is expected for link 1, so this read runs to its limit; 300 keeps that
                // short.
                EXPECT_EQ(pPeer->ReadUntil(sData, 300).find(sData), std::string::npos) << nLink;
            }
            EXPECT_EQ(GetBaseNtripBytes(), bCaster ? sData.size() : 0U) << nLink;
        }
    }
    // The halt flag is raised and the clock moved on before Stop, so the worker can notice it; the
    // flag is cleared afterwards because it is global and would reach later tests.
    gbGPSDataCom2Halt.store(1);
    Advance(200);
    EXPECT_TRUE(GPSDataCom2C::GetInstance()->Stop());
    gbGPSDataCom2Halt.store(0);
}

TEST_F(LinkFixture, BareReplyIsIgnoredOnce) {
    std::string sRequest;
    auto pPeer = StartRequest([] { return NtripCommC::GetInstance()->Client_Authorize("MNT1", "user", "pass"); }, sRequest);
    ASSERT_NE(pPeer, nullptr);
    // A status outside 200 to 503 counts as none: the first such reply is ignored. It fills one
    // receive of the TCP client exactly, so the next reply, sent with it, comes in the next
    // receive however the bytes travel.
    std::string sFirst = "HTTP/1.1 600 Odd\r\n";
    sFirst.resize(TCPClientC::kReceiveBytes, 'x');
    ASSERT_TRUE(pPeer->Send(sFirst + "more garbage\r\n"));
    for (int i = 0; i < 50 && Printed().find("107-") == std::string::npos; ++i) {
        Advance(100);
        (void)druvtest::WaitUntil([&] { return Printed().find("107-") != std::string::npos; }, 20);
    }
    ASSERT_TRUE(Join());
    EXPECT_FALSE(m_bResult.load());
    EXPECT_NE(Printed().find("107-NTRIP error: Ntrip caster connect fail"), std::string::npos) << Printed();
    EXPECT_EQ(druvtest::Count(Printed(), "107-"), 1U);
}

TEST_F(LinkFixture, PeerClosingAStreamFailsAndReconnects) {
    // Without AutoConnect a reconnect start is refused and no job would ever be counted.
    ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getNetConfig().setAutoConnect(1);
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
    pPeer->Close();
    ASSERT_TRUE(druvtest::WaitUntil([&] { return Printed().find("102-Internet error: Connect failed") != std::string::npos; }));
    EXPECT_FALSE(NtripCommC::GetInstance()->IsStreaming());
    // The virtual clock has not moved since the failure, so the count is certain to be 0 here,
    // however slow the machine is.
    EXPECT_EQ(JobsStarted(), 0U) << "the reconnect waits 3000 ms";
    Advance(3000);
    ASSERT_TRUE(druvtest::WaitUntil([&] { return JobsStarted() == 1; }));
}

TEST_F(LinkFixture, DialUpLostGives109AndHangsUp) {
    ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getNetConfig().setAutoConnect(1);
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
    // The modem simulator drops the data call: the receive thread sees it at its next look, at
    // most a second later, and the error path hangs the connection up.
    gsmtest::Modem().DropCall();
    Advance(1000);
    ASSERT_TRUE(druvtest::WaitUntil([&] { return Printed().find("109-GSM error: disconnected") != std::string::npos; }));
    ASSERT_TRUE(druvtest::WaitUntil([&] { return gsmtest::Modem().State().nHangUps == 1; }));
    uint32_t nState = 0;
    uint32_t nError = 0;
    (void)RasDialerMgr::Instance()->GetConnectStatusText(nState, nError);
    // RASCS_Disconnected is not 0, so the initial value of nState cannot satisfy this.
    EXPECT_EQ(nState, RASCS_Disconnected);
    EXPECT_FALSE(NtripCommC::GetInstance()->IsDataFlowing());
    // After its 3000 ms pause the error path starts the reconnect job; the socket is closed.
    Advance(3000);
    ASSERT_TRUE(druvtest::WaitUntil([&] { return JobsStarted() == 1; }));
    EXPECT_TRUE(pPeer->WaitClosed(5000));
}

TEST_F(LinkFixture, TransformationsAreStoredAndNotifiedOnce) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    pConfig->getWorkModeConfig(1).getNetConfig().setCtmRequested(1);
    // A CTM subscriber on the cable link receives each decoded transformation.
    StartLinks();
    ASSERT_EQ(m_pHandler->addTask(Task("PQDUQ,CTM,0,201", taskstest::LINK_UART)), 1);
    // The decoder is a shared instance, and bytes or state from an earlier test would change what
    // is decoded here.
    RtcmTransformDecoderC::GetInstance()->Clear();
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
    const std::string s1021 = druvtest::ReadTestData("rtcm3/openntrip_1021.rtcm3").substr(0, 86);
    const std::string s1025 = druvtest::ReadTestData("rtcm3/openntrip_1025.rtcm3").substr(0, 31);
    // Two 1021 before the 1025 are stored twice; after the 1025 nothing is decoded.
    const std::string sStream = s1021 + s1021 + s1025 + s1021 + s1025;
    (void)m_pCorrections->TakeAll();
    ASSERT_TRUE(pPeer->Send(sStream));
    std::string sBoard;
    // The stream arrives in chunks, so they are gathered up to the full length: 3 * 86 + 2 * 31 =
    // 320 bytes. The board gets the frames after the first 1025 too, although they are no longer
    // decoded.
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        sBoard += m_pCorrections->TakeAll();
        return sBoard.size() >= sStream.size();
    }));
    EXPECT_EQ(sBoard, sStream);
    // The board gets each chunk before it is decoded.
    std::string sClient;
    // Three sentences are due: one CTM,1 for each of the first two 1021 frames and one CTM,2 for
    // the first 1025.
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        sClient += m_pUARTLine->TakeAll();
        return druvtest::Count(sClient, "$PQDUR,CTM,") >= 3;
    }));
    // Closing the link before the last read lets the exact count below catch a surplus fourth
    // sentence as well.
    ASSERT_TRUE(RunReal([] { (void)NtripCommC::GetInstance()->Close(); }));
    sClient += m_pUARTLine->TakeAll();
    EXPECT_EQ(taskstest::LinesStartingWith(sClient, "$PQDUR,CTM,").size(), 3U) << sClient;
    // Cutting the text at the first CTM,2 shows the order: both CTM,1 sentences came before it.
    const size_t nFirst2 = sClient.find("$PQDUR,CTM,2,");
    EXPECT_EQ(druvtest::Count(sClient.substr(0, nFirst2), "$PQDUR,CTM,1,"), 2U) << sClient;
    CoordTransConfigC oStored;
    pConfig->getCoordTransConfig().get(oStored);
    EXPECT_EQ(oStored.getSourceName(), "WGS84 (geocentric), 4328");
    EXPECT_EQ(oStored.getDestName(), "GS64");
    EXPECT_NEAR(oStored.getSevenX(), 38.201, 1e-9);
    EXPECT_NEAR(oStored.getProjFalseEast(), 95942.170, 1e-6);
    // The frames sent after the first 1025 must not stay behind in the decoder's buffer.
    EXPECT_EQ(RtcmTransformDecoderC::GetInstance()->Fill(), 0U);
}

// Each status-200 login clears what the last one stored: a second login decodes and reports the
// transformations again.
TEST_F(LinkFixture, EachLoginDecodesTheTransformationsAgain) {
    ConfigDatabaseC::getInstance()->getWorkModeConfig(1).getNetConfig().setCtmRequested(1);
    StartLinks();
    ASSERT_EQ(m_pHandler->addTask(Task("PQDUQ,CTM,0,201", taskstest::LINK_UART)), 1);
    RtcmTransformDecoderC::GetInstance()->Clear();
    const std::string sFrames = druvtest::ReadTestData("rtcm3/openntrip_1021.rtcm3").substr(0, 86) +
                                druvtest::ReadTestData("rtcm3/openntrip_1025.rtcm3").substr(0, 31);
    for (int nLogin = 1; nLogin <= 2; ++nLogin) {
        SCOPED_TRACE(nLogin);
        std::unique_ptr<TcpPeerC> pPeer;
        ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
        // The second copy comes after both messages were stored: it is not decoded.
        ASSERT_TRUE(pPeer->Send(sFrames + sFrames));
        std::string sClient;
        EXPECT_TRUE(druvtest::WaitUntil([&] {
            sClient += m_pUARTLine->TakeAll();
            return druvtest::Count(sClient, "$PQDUR,CTM,") >= 2;
        }));
        ASSERT_TRUE(druvtest::WaitUntil([&] { return GetRoverNtripBytes() >= 2 * sFrames.size() * nLogin; }));
        ASSERT_TRUE(RunReal([] { (void)NtripCommC::GetInstance()->Close(); }));
        sClient += m_pUARTLine->TakeAll();
        EXPECT_EQ(taskstest::LinesStartingWith(sClient, "$PQDUR,CTM,1,").size(), 1U) << sClient;
        EXPECT_EQ(taskstest::LinesStartingWith(sClient, "$PQDUR,CTM,2,").size(), 1U) << sClient;
    }
}

// Status reports subscribed on the caster link (output selector 100) while the caster resets the
// connection: the failure is reported once, to the other subscribers and not over the failed link,
// and the link can log in and fail the same way again.
TEST_F(LinkFixture, ACasterResetWhileReportsGoToTheCasterIsReportedOnce) {
    StartLinks();
    EXPECT_EQ(Exchange(taskstest::LINK_UART, taskstest::Sentence("PQDUQ,MSG,100,201")), taskstest::Ack("MSG", 0));
    EXPECT_EQ(Exchange(taskstest::LINK_UART, taskstest::Sentence("PQDUQ,MSG,0,201")), taskstest::Ack("MSG", 0));
    for (int nRound = 1; nRound <= 2; ++nRound) {
        SCOPED_TRACE(nRound);
        m_oDebug.Clear();
        std::unique_ptr<TcpPeerC> pPeer;
        ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
        // The login's own report went to the caster as well.
        EXPECT_NE(pPeer->ReadUntil("103-Connected to NTRIP caster", 5000).find("$PQDUR,MSG,"), std::string::npos);
        (void)m_pUARTLine->TakeAll();
        pPeer->Reset();
        ASSERT_TRUE(druvtest::WaitUntil([&] { return Printed().find("102-Internet error: Connect failed") != std::string::npos; }));
        Advance(3000);
        EXPECT_EQ(druvtest::Count(Printed(), "102-Internet error: Connect failed"), 1U) << Printed();
        EXPECT_EQ(druvtest::Count(m_pUARTLine->TakeAll(), "102-Internet error: Connect failed"), 1U);
        EXPECT_FALSE(NtripCommC::GetInstance()->IsStreaming());
    }
}

// A caster's half-closed stream: the failure it causes is not written back to the caster.
TEST_F(LinkFixture, TheReportOfALinksFailureDoesNotGoOverThatLink) {
    StartLinks();
    EXPECT_EQ(Exchange(taskstest::LINK_UART, taskstest::Sentence("PQDUQ,MSG,100,201")), taskstest::Ack("MSG", 0));
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
    (void)pPeer->ReadUntil("103-Connected to NTRIP caster", 5000);
    pPeer->ShutdownSending();
    ASSERT_TRUE(druvtest::WaitUntil([&] { return Printed().find("102-Internet error: Connect failed") != std::string::npos; }));
    EXPECT_TRUE(pPeer->WaitClosed(5000));
    EXPECT_EQ(pPeer->Received().find("102-"), std::string::npos) << pPeer->Received();
    Advance(3000);
}

// A report of the caster link's failure made while that link is still open goes to the other
// subscribers and not over the link; a report of anything else still goes over it.
TEST_F(LinkFixture, AReportOfTheCasterLinksFailureMadeWhileTheLinkIsOpenDoesNotGoOverIt) {
    StartLinks();
    EXPECT_EQ(Exchange(taskstest::LINK_UART, taskstest::Sentence("PQDUQ,MSG,100,201")), taskstest::Ack("MSG", 0));
    EXPECT_EQ(Exchange(taskstest::LINK_UART, taskstest::Sentence("PQDUQ,MSG,0,201")), taskstest::Ack("MSG", 0));
    std::unique_ptr<TcpPeerC> pPeer;
    ASSERT_TRUE(ClientLogin("ICY 200 OK\r\n", &pPeer));
    const size_t nLogin = pPeer->ReadUntil("103-Connected to NTRIP caster", 5000).size();
    (void)m_pUARTLine->TakeAll();
    ASSERT_TRUE(NtripCommC::GetInstance()->IsStreaming());
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    EXPECT_EQ(pHandler->sendMSG("102-Internet error: Connect failed", NtripCommC::GetInstance()), 0);
    EXPECT_EQ(pHandler->sendMSG("999-after the failure"), 0);
    const std::string sCaster = pPeer->ReadUntil("999-after the failure", 5000).substr(nLogin);
    EXPECT_NE(sCaster.find("999-after the failure"), std::string::npos) << sCaster;
    EXPECT_EQ(sCaster.find("102-"), std::string::npos) << sCaster;
    const std::string sClient = m_pUARTLine->TakeAll();
    EXPECT_EQ(druvtest::Count(sClient, "102-Internet error: Connect failed"), 1U) << sClient;
    EXPECT_EQ(druvtest::Count(sClient, "999-after the failure"), 1U) << sClient;
}

// Replies past the source-table reader's bounds: the request fails at once with 107, no table is
// kept and the connection is cut, so the caster's sending ends long before it would.
TEST_F(LinkFixture, ASourceTableReplyPastItsBoundsEndsTheRequestAndTheConnection) {
    const struct {
        const char* pszName;
        std::string sHead;
        std::string sRepeated;
    } aCases[] = {
        {"short STR lines", "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\n", "STR\r\n"},
        {"an endless header", "SOURCETABLE 200 OK\r\n", "X-Header: value\r\n"},
        {"a header without its status", "", "garbage "},
        {"an endless line", "SOURCETABLE 200 OK\r\n\r\n", "STR;MP1;"},
    };
    constexpr size_t kSendLimit = 100u * 1024 * 1024;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        m_oDebug.Clear();
        std::string sRequest;
        auto pPeer = StartRequest([] { return NtripCommC::GetInstance()->Client_GetSourceTable(); }, sRequest);
        ASSERT_NE(pPeer, nullptr);
        std::string sBlock;
        while (sBlock.size() < 65536) {
            sBlock += c.sRepeated;
        }
        size_t nSent = 0;
        bool bSending = pPeer->Send(c.sHead);
        while (bSending && nSent < kSendLimit) {
            bSending = pPeer->Send(sBlock);
            nSent += sBlock.size();
        }
        EXPECT_FALSE(bSending) << "the caster could send all of " << nSent << " bytes";
        ASSERT_TRUE(Join());
        EXPECT_FALSE(m_bResult.load());
        EXPECT_NE(Printed().find("107-NTRIP error: Ntrip caster connect fail"), std::string::npos) << Printed();
        EXPECT_EQ(Printed().find("108-"), std::string::npos);
        std::string sList;
        EXPECT_EQ(NtripCommC::GetInstance()->GetMountPointList(sList), 0);
        EXPECT_EQ(NtripCommC::GetInstance()->GetState(), NS_None);
    }
}
