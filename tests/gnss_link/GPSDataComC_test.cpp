// The command-port and correction-port links over in-process lines: the reader's blocks, the
// bring-up acknowledgement, the version capture in one block or split, the buffer overload, the
// baud-rate check, the firmware-loading exchanges and the correction-port routing.

#include "gnss/GPSDataComC.h"

#include <gtest/gtest.h>

#include "GnssLinkTestSupport.h"
#include "TestSupport.h"
#include "LinkTestFixture.h"
#include "common/TrafficCounters.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataCom2C.h"
#include "platform/Debug.h"
#include "platform/Event.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

using linktest::LinkFixture;

namespace {

// TestLine strips the line end, so a test adds "\r\n" itself. Comparing with or without these two
// bytes tells which path captured the version.
std::string Version() { return linktest::TestLine("novatel-ascii.txt", "#VERSIONA"); }

// The events are opened by the names the link signals, so a test can check both that an event came
// and that it stayed away.
class GPSDataComCTest : public LinkFixture {
protected:
    std::shared_ptr<platform::Event> m_hNvtAck = platform::Event::OpenNamed(NVT_ACK_EVENT, true, false);
    std::shared_ptr<platform::Event> m_hGetVer = platform::Event::OpenNamed(NVT_GETVER_ACK_EVENT, true, false);
    std::shared_ptr<platform::Event> m_hStart = platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false);
};

}  // namespace

// While gbWaitStartAck is 1, the block sets the start event and goes no further. Its "<OK"
// therefore raises no acknowledgement, and bReceivedData stays 0.
TEST_F(GPSDataComCTest, StartAckDropsTheBlockWhileTheBringUpWaits) {
    StartBoardLink();
    gbWaitStartAck.store(1);
    m_pBoard->Send("<OK\r\n[COM3]");
    Advance(100);
    EXPECT_TRUE(m_hStart->IsSet());
    EXPECT_FALSE(m_hNvtAck->IsSet());
    EXPECT_EQ(bReceivedData.load(), 0u);
    // With the flag down the next block takes the ordinary way: its error line is judged and the
    // count goes from 0 to 1.
    gbWaitStartAck.store(0);
    m_pBoard->Send("[COM3]<ERROR:Invalid Command Name\r\n");
    Advance(100);
    EXPECT_TRUE(m_hNvtAck->IsSet());
    EXPECT_EQ(geNvtAck.load(), NVT_ACK_ERROR);
    EXPECT_EQ(bReceivedData.load(), 1u);
}

// Here the stored text keeps its "\r\n" and the get-version event stays unset. The split case
// below differs on both points, so code that waits for the event must also look at the stored
// text.
TEST_F(GPSDataComCTest, VersionInOneBlockIsCapturedByTheReaderWithItsLineEnd) {
    platform::DebugCapture oCapture;
    StartBoardLink();
    m_pBoard->Send("<OK\r\n[COM3]" + Version() + "\r\n");
    Advance(100);
    EXPECT_EQ(gszNvtVer.get(), Version() + "\r\n");
    EXPECT_FALSE(m_hGetVer->IsSet());
    EXPECT_NE(oCapture.Text().find("GPSDataComC::GPSDataComProc:" + Version() + "\r\n"), std::string::npos);
}

TEST_F(GPSDataComCTest, VersionSplitOverBlocksIsCapturedByTheLineHandler) {
    StartBoardLink();
    // The first block ends a line, so the reader hands it on with the version's head.
    m_pBoard->Send("<OK\r\n[COM3]" + Version().substr(0, 30));
    Advance(100);
    // The head of 30 characters has no line end yet, so nothing may be stored from it. The rest
    // must be joined to it before the line counts as a version.
    EXPECT_TRUE(gszNvtVer.empty());
    m_pBoard->Send(Version().substr(30) + "\r\n");
    Advance(100);
    EXPECT_EQ(gszNvtVer.get(), Version());
    EXPECT_TRUE(m_hGetVer->IsSet());
}

TEST_F(GPSDataComCTest, GetVersionAsksOnlyWhileNoneIsCaptured) {
    platform::DebugCapture oCapture;
    StartBoardLink();
    m_pBoard->SetReply("log versiona once", std::string(linktest::kOk) + Version() + "\r\n");
    std::string sVersion;
    // The reader captures the whole-block line and signals nothing: the wait runs out.
    const uint64_t nMs = RunAdvancing([&] { sVersion = m_pHandler->getVersion(); });
    EXPECT_EQ(sVersion, Version() + "\r\n");
    EXPECT_GE(nMs, 4000u);
    EXPECT_NE(oCapture.Text().find("+++++GetVersion OK: " + Version()), std::string::npos);
    EXPECT_EQ(m_pBoard->CommandTexts(), std::vector<std::string>{"log versiona once"});
    // The list is emptied first, so that an empty list at the end proves the second call sent
    // nothing. That call runs without RunAdvancing because it finds the stored text and has
    // nothing to wait for. The 100 ms afterwards would let a late command show up.
    m_pBoard->ClearCommands();
    EXPECT_EQ(m_pHandler->getVersion(), Version() + "\r\n");
    Advance(100);
    EXPECT_TRUE(m_pBoard->CommandTexts().empty());
}

TEST_F(GPSDataComCTest, SilentBoardGivesNoVersion) {
    platform::DebugCapture oCapture;
    StartBoardLink();
    // An empty reply keeps the board silent, so the command is received but never answered.
    m_pBoard->SetDefaultReply("");
    // The "x" shows that the empty result comes from the call and was not simply left over.
    std::string sVersion = "x";
    const uint64_t nMs = RunAdvancing([&] { sVersion = m_pHandler->getVersion(); });
    EXPECT_EQ(sVersion, "");
    EXPECT_GE(nMs, 4000u);
    EXPECT_NE(oCapture.Text().find("+++++Send TIMEOUT: log versiona once:\n"), std::string::npos);
}

// A flood of 20481 bytes with no line end must be reported and must not count as a received block.
// The "\r\n" sent later closes whatever is left of the flood, so that "<OK" starts a line of its
// own.
TEST_F(GPSDataComCTest, InputWithoutBlockEndOverloadsTheBuffer) {
    platform::DebugCapture oCapture;
    StartBoardLink();
    m_pBoard->Send(std::string(20481, 'x'));
    Advance(200);
    EXPECT_NE(oCapture.Text().find("GPSDataCom buffer overloaded\r\n"), std::string::npos);
    EXPECT_EQ(bReceivedData.load(), 0u);
    // The link reads on: a line after the flood is handled.
    m_pBoard->Send("\r\n<OK\r\n");
    Advance(100);
    EXPECT_TRUE(m_hNvtAck->IsSet());
}

TEST_F(GPSDataComCTest, BaudCheckEndsAtTheBoardRateEvenWhenAWriteFails) {
    StartBoardLink();
    m_pBoard->SetDefaultReply("");
    int nResult = -1;
    (void)RunAdvancing([&] { nResult = m_pLink->checkBaudRate(0); });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(m_pBoard->Line()->Line().nBaudRate, 115200u);
    // The board gets com1 to com3 in order, twice over, each command asking for 115200. It answers
    // none of them, so the result 1 does not depend on a reply.
    std::vector<std::string> vExpected;
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (int n = 1; n <= 3; ++n) {
            vExpected.push_back("serialconfig com" + std::to_string(n) + " 115200 n 8 1 n off");
        }
    }
    EXPECT_EQ(m_pBoard->CommandTexts(), vExpected);

    // The second write at 9600 fails (and so does the port's retry): the check gives 0 and the
    // port is back at 115200.
    m_pBoard->ClearCommands();
    // This entry is used up by the first write, which still reaches the board as the com1 command.
    // The two failures queued behind it then meet the com2 write and its retry, so com1 is the one
    // command recorded.
    m_pBoard->Line()->ShortNextWrite(1000);
    m_pBoard->Line()->FailNextWrite();
    m_pBoard->Line()->FailNextWrite();
    nResult = -1;
    (void)RunAdvancing([&] { nResult = m_pLink->checkBaudRate(0); });
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(m_pBoard->Line()->Line().nBaudRate, 115200u);
    EXPECT_EQ(m_pBoard->CommandTexts(), std::vector<std::string>{"serialconfig com1 115200 n 8 1 n off"});
}

TEST_F(GPSDataComCTest, UploadRepliesAreJudgedOnTheWholeFrame) {
    // The firmware-loading exchanges run without the reader.
    m_pLink = GPSDataComC::GetInstance();
    ASSERT_TRUE(m_pLink->Init());
    const auto fnResponse = [](uint32_t nId, size_t nTextBytes) {
        std::vector<uint8_t> vBody = {static_cast<uint8_t>(nId), 0, 0, 0};
        vBody.resize(4 + nTextBytes, 'O');
        std::vector<uint8_t> v(28, 0);
        v[0] = 0xAA;
        v[1] = 0x44;
        v[2] = 0x12;
        v[3] = 28;
        v[6] = 0x80;  // response
        v[8] = static_cast<uint8_t>(vBody.size());
        v.insert(v.end(), vBody.begin(), vBody.end());
        const uint32_t nCrc = druvtest::NovatelCrc32(v.data(), v.size());
        for (int i = 0; i < 4; ++i) {
            v.push_back(static_cast<uint8_t>(nCrc >> (8 * i)));
        }
        return std::string(v.begin(), v.end());
    };
    struct CaseT {
        const char* pszName;
        int bBinary;
        std::vector<std::string> vReplies;  // sent 30 ms apart after the record arrived
        int nResult;
        const char* pszEnd;  // the last text printed
    };
    const CaseT aCases[] = {
        {"binary OK", 1, {fnResponse(1, 2)}, 1, "writeUploadData OK end\n"},
        {"binary OK in three pieces",
         1,
         {fnResponse(1, 2).substr(0, 2), fnResponse(1, 2).substr(2, 10), fnResponse(1, 2).substr(12)},
         1,
         "writeUploadData OK end\n"},
        {"binary OK after a status log",
         1,
         {"#SOFTLOADSTATUSA,COM3,0,0.0,UNKNOWN,0,0.000,00000000,0000,0;READY_FOR_DATA*12345678\r\n" + fnResponse(1, 2)},
         1,
         "writeUploadData OK end\n"},
        {"binary refusal", 1, {fnResponse(31, 20)}, 0, "writeUploadData failed end\n"},
        {"binary junk", 1, {"<ERROR:Invalid\r\n"}, 0, "total false send\n"},
        {"text OK", 0, {"[COM3]<OK\r\n"}, 1, "writeUploadData OK end\n"},
    };
    for (const CaseT& c : aCases) {
        platform::DebugCapture oCapture;
        int nResult = -1;
        platform::Thread oBoard;
        ASSERT_TRUE(oBoard.Start([&] {
            uint8_t aRecord[64];
            (void)m_pBoard->Line()->Read(aRecord, 60000);
            for (const std::string& s : c.vReplies) {
                (void)m_pBoard->Line()->Write(s);
                platform::Sleep(30);
            }
        }));
        (void)RunAdvancing([&] { nResult = m_pLink->writeUploadData("SOFTLOADDATA 1234\r\n", -1, c.bBinary); });
        EXPECT_EQ(nResult, c.nResult) << c.pszName;
        EXPECT_NE(oCapture.Text().find(c.pszEnd), std::string::npos) << c.pszName;
        (void)RunAdvancing([&] { (void)oBoard.JoinOrDetach(1000); });
        (void)m_pBoard->Line()->TakeAll();
    }

    // A silent board: 4 tries of 50 polls of 10 ms, then 0; the reads' own time-outs are part of
    // the 500 ms of a try, in either mode.
    for (const int bBinary : {1, 0}) {
        platform::DebugCapture oCapture;
        int nResult = -1;
        const uint64_t nMs = RunAdvancing([&] { nResult = m_pLink->writeUploadData("SOFTLOADDATA 1\r\n", -1, bBinary); });
        EXPECT_EQ(nResult, 0);
        EXPECT_NE(oCapture.Text().find("false send, retry 3\ntotal false send\n"), std::string::npos);
        EXPECT_GE(nMs, 2000u) << bBinary;
        EXPECT_LT(nMs, 2300u) << bBinary;
    }
    // Nothing that says "COMPLETE": 3000 s.
    int nComplete = -1;
    const uint64_t nMs = RunAdvancing([&] { nComplete = m_pLink->waitUploadComplete(); }, 4000000);
    EXPECT_EQ(nComplete, 0);
    EXPECT_GE(nMs, 3000000u);
    EXPECT_LT(nMs, 3000100u);
    uint8_t aOut[150];
    uint32_t nCount = 99;
    (void)RunAdvancing([&] { (void)m_pLink->readUploadReply(aOut, nCount); });
    EXPECT_EQ(nCount, 0u);
    m_pLink = nullptr;
}

// What reaches the caster for the caster links is shown by the NTRIP server tests.
TEST_F(GPSDataComCTest, CorrectionPortCountsBaseRadioBytesByLink) {
    auto pLine = platform::SimSerialLine::Get("TTY4:");
    GPSDataCom2C* pLink = GPSDataCom2C::GetInstance();
    ASSERT_TRUE(pLink->Init());
    ASSERT_TRUE(pLink->Start());
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    struct CaseT {
        int nWorkMode;
        int32_t nBaseLink;
        uint64_t nRadioBytes;
    };
    // The 5 bytes count as base radio traffic in work mode 0 with link 1, 10 or 11. Links 100 and
    // 255 count nothing, and neither does work mode 1.
    const CaseT aCases[] = {{1, 100, 0}, {0, 100, 0}, {0, 1, 5}, {0, 10, 5}, {0, 11, 5}, {0, 255, 0}};
    for (const CaseT& c : aCases) {
        pConfig->getGeneralConfig().setWorkMode(c.nWorkMode);
        pConfig->getWorkModeConfig(0).getRtkConfig().setRtkPort(c.nBaseLink);
        // Resetting in each round makes the expected value that round's own 5 bytes and not a
        // running sum. The length is passed with the literal because its second byte is zero and
        // would otherwise end the string.
        ResetBaseRadioBytes();
        (void)pLine->Write(std::string("\xD3\x00\x13\x3E\xD7", 5));
        Advance(200);
        EXPECT_EQ(GetBaseRadioBytes(), c.nRadioBytes) << c.nWorkMode << "/" << c.nBaseLink;
    }
    // The halt flag goes up first and the clock runs on for 200 ms, giving the reading side time
    // to see it before Stop is called.
    gbGPSDataCom2Halt.store(1);
    Advance(200);
    EXPECT_TRUE(pLink->Stop());
}
