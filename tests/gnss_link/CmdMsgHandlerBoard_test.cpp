// Transcripts of the board-command engine against a scripted board on the virtual clock: the
// exact commands of subscription sequences and the decimations they leave, batches with their
// retries and counting, a silent board, one-shot answers, and the position functions.

#include <gtest/gtest.h>

#include <cmath>

#include "GnssLinkTestSupport.h"
#include "LinkTestFixture.h"
#include "common/ProtocolText.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/LogRateListT.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"

using linktest::LinkFixture;

namespace {

// The line comes without CR LF, so callers that put it on the wire append them. A different prefix
// selects another recorded solution, as the position test does with 78.5.
std::string BestPos(const char* pszPrefix = "#BESTPOSA,COM1,0,83.5") {
    return linktest::TestLine("novatel-ascii.txt", pszPrefix);
}

// Builds the task a parsed query would give. The key holds the letter in its low byte and the id
// above it: id 1 gives 81 + 256 = 337. nRate is a rate code and not a time: in the tests below 2
// means 0.2 s, 4 means 1 s, 11 means 12 s and 12 means 15 s.
CmdTaskT Query(uint32_t nId, const char* pszType, const char* pszBoardLog, int32_t nSelector, int32_t nRate) {
    CmdTaskT o;
    o.nId = nId;
    o.cLetter = 'Q';
    o.nKey = 'Q' + nId * 256;
    o.sType = pszType;
    o.pszBoardLog = pszBoardLog;
    o.nSelector = nSelector;
    o.nRate = nRate;
    o.sText = AppendNmeaChecksum("$PQDUQ," + std::string(pszType) + "," + std::to_string(nSelector) + "," +
                                 std::to_string(nRate));
    return o;
}

// The POS row's output as the output function of the remote protocol does it: cache, deliver.
int PosOutput(CmdMsgHandler* pHandler, const char* pData, int /*nLength*/) {
    // The line is cached before delivery, so it is already the last position when a waiting task
    // is answered, and it is cached even if no task wants it.
    pHandler->setLastPOS(pData);
    return pHandler->outputToTasks(1, pData, pHandler->getAckEvent(1));
}

class EngineTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the link is started on a fixture that is not ready.
        if (IsSkipped()) {
            return;
        }
        StartBoardLink();
    }

    // A subscriber joins or leaves as the query handlers do it; returns the batch result.
    int Join(CmdTaskT& oTask) {
        // Stays 0 when addLogRate refuses the rate, which keeps a refusal apart from the 1 of an
        // accepted batch.
        int nResult = 0;
        (void)RunAdvancing([&] {
            LogRateListT oList;
            float& fCell = m_pHandler->logPeriodCell(oTask.pszBoardLog);
            if (m_pHandler->addLogRate(oTask, fCell, oList) == 0) {
                return;
            }
            nResult = m_pHandler->writeGPSComm(oList);
            // The task is registered once the board has taken the commands, so a failed batch
            // leaves no subscriber behind.
            if (nResult == 1) {
                (void)m_pHandler->addTask(oTask);
            }
        });
        return nResult;
    }
    // The reverse of Join: updateLogRate works out what the remaining subscribers need and fills
    // oList, which may stay empty; then the batch is sent.
    int Leave(CmdTaskT& oTask) {
        int nResult = 0;
        (void)RunAdvancing([&] {
            LogRateListT oList;
            (void)m_pHandler->updateLogRate(oTask, m_pHandler->logPeriodCell(oTask.pszBoardLog), oList);
            nResult = m_pHandler->writeGPSComm(oList);
        });
        return nResult;
    }
    int Batch(const std::vector<std::string>& vCommands, uint64_t* pnMs = nullptr) {
        // The tests see 1 for an accepted batch, 2 after an error reply and 0 after silence, so -1
        // shows that the call never delivered a result.
        int nResult = -1;
        const uint64_t nMs = RunAdvancing([&] { nResult = m_pHandler->writeGPSComm(vCommands); });
        if (pnMs != nullptr) {
            *pnMs = nMs;
        }
        return nResult;
    }
    // Looks among the periodic tasks of one id. A decimation of n means that the subscriber gets
    // one of n board lines; -1 means that no task has this selector.
    int32_t DecimationOf(uint32_t nId, int32_t nSelector) {
        std::vector<CmdTaskT> vTasks;
        (void)m_pHandler->findTasksByKey(nId, 'Q', vTasks);
        for (const CmdTaskT& o : vTasks) {
            if (o.nSelector == nSelector) {
                return o.nDecimation;
            }
        }
        return -1;
    }
    std::vector<std::string> TakeCommands() {
        // Copying and then clearing makes each step compare its own commands alone. Call it after
        // the batch has returned, since a command arriving between the two calls would be dropped
        // unseen.
        std::vector<std::string> v = m_pBoard->CommandTexts();
        m_pBoard->ClearCommands();
        return v;
    }
};

}  // namespace

TEST_F(EngineTest, SubscriptionsShareOnePeriodPerBoardLog) {
    // POS, TPV and RTD all read "bestposa": one period serves them all.
    CmdTaskT aPos[] = {Query(1, "POS", "bestposa", 1, 4), Query(1, "POS", "bestposa", 2, 2)};
    // Same id and selector as aPos[0] but a faster rate, so joining with it changes that
    // subscription instead of adding another one.
    CmdTaskT oPosFast = Query(1, "POS", "bestposa", 1, 2);
    CmdTaskT oTpv = Query(2, "TPV", "bestposa", 1, 4);
    CmdTaskT oRtd = Query(53, "RTD", "bestposa", 1, 12);
    struct StepT {
        const char* pszStep;
        CmdTaskT* pTask;
        bool bJoin;
        std::vector<std::string> vCommands;
        float fPeriod;
        // Each decimation is the subscriber's own period divided by the shared one: at 0.2 s, the
        // 1 s subscriber has 5 and the 15 s subscriber has 75.
        std::vector<std::tuple<uint32_t, int32_t, int32_t>> vDecimations;  // id, selector, decimation
    };
    // The steps build on each other and must keep their order. When the 0.2 s subscriber leaves, 1
    // s, 1 s and 15 s remain, so the shared period returns to 1 s and the decimations become 1, 1
    // and 15. With the 15 s subscriber alone, the board is slowed to 15 s.
    const StepT aSteps[] = {
        {"POS 1 s joins", &aPos[0], true, {"log bestposa ontime 1"}, 1.0f, {{1, 1, 1}}},
        {"POS 0.2 s joins", &aPos[1], true, {"log bestposa ontime 0.20"}, 0.2f, {{1, 1, 5}, {1, 2, 1}}},
        {"TPV 1 s joins", &oTpv, true, {}, 0.2f, {{2, 1, 5}}},
        {"RTD 15 s joins", &oRtd, true, {}, 0.2f, {{53, 1, 75}}},
        {"POS 0.2 s leaves", &aPos[1], false, {"log bestposa ontime 1"}, 1.0f, {{1, 1, 1}, {2, 1, 1}, {53, 1, 15}}},
        {"POS 1 s changes to 0.2 s",
         &oPosFast,
         true,
         {"log bestposa ontime 0.20"},
         0.2f,
         {{1, 1, 1}, {2, 1, 5}, {53, 1, 75}}},
        {"POS leaves", &oPosFast, false, {"log bestposa ontime 1"}, 1.0f, {{2, 1, 1}, {53, 1, 15}}},
        {"TPV leaves", &oTpv, false, {"log bestposa ontime 15"}, 15.0f, {{53, 1, 1}}},
        {"RTD leaves, the last one", &oRtd, false, {"unlog bestposa"}, 0.0f, {}},
    };
    for (const StepT& s : aSteps) {
        // A join that needs no new command, such as TPV at 1 s while the log runs at 0.2 s, sends
        // an empty batch and still has to return 1.
        EXPECT_EQ(s.bJoin ? Join(*s.pTask) : Leave(*s.pTask), 1) << s.pszStep;
        EXPECT_EQ(TakeCommands(), s.vCommands) << s.pszStep;
        EXPECT_FLOAT_EQ(m_pHandler->logPeriodCell("bestposa"), s.fPeriod) << s.pszStep;
        for (const auto& [nId, nSelector, nDecimation] : s.vDecimations) {
            EXPECT_EQ(DecimationOf(nId, nSelector), nDecimation) << s.pszStep << ": id " << nId;
        }
    }
    // Nobody subscribes any more: a one-shot request is not followed by a periodic one.
    EXPECT_EQ(Batch({"log bestposa once\r\n"}), 1);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"log bestposa once"});
}

// Codes 11 and 12 are 12 s and 15 s. Their greatest common divisor is 3 s, so the log speeds up
// from 12 to 3 and the decimations are 12 / 3 = 4 and 15 / 3 = 5. GPGGALONG begins with the same
// letters but keeps its own period of 1 s, which shows that log names are compared whole.
TEST_F(EngineTest, PeriodsMergeByTheirGreatestCommonDivisorPerLog) {
    CmdTaskT aGga[] = {Query(3, "GGA", "GPGGA", 1, 11), Query(3, "GGA", "GPGGA", 2, 12)};
    CmdTaskT oLong = Query(4, "GGALONG", "GPGGALONG", 1, 4);
    EXPECT_EQ(Join(aGga[0]), 1);
    EXPECT_EQ(Join(aGga[1]), 1);
    EXPECT_EQ(Join(oLong), 1);
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"log GPGGA ontime 12", "log GPGGA ontime 3", "log GPGGALONG ontime 1"}));
    EXPECT_EQ(DecimationOf(3, 1), 4);
    EXPECT_EQ(DecimationOf(3, 2), 5);
    // A one-shot request while the log runs is followed by its periodic command again.
    EXPECT_EQ(Batch({"log GPGGA once\r\n"}), 1);
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"log GPGGA once", "log GPGGA ontime 3"}));
    // A rate code the engine does not accept gives 0 and no commands, so the running log is left
    // as it is.
    CmdTaskT oBad = Query(3, "GGA", "GPGGA", 3, 27);
    LogRateListT oList;
    EXPECT_EQ(m_pHandler->addLogRate(oBad, m_pHandler->logPeriodCell("GPGGA"), oList), 0);
    EXPECT_TRUE(oList.vCommands.empty());
}

TEST_F(EngineTest, BatchCountsStaticLogsAndSendsUnlogAtTheLastLeave) {
    struct StepT {
        std::vector<std::string> vList;
        std::vector<std::string> vSent;
    };
    // The steps share one count for rangeb: it goes 1, 2, then 1, 0 with the two unlogs, so the
    // second unlog is the one that reaches the board. The last log is then a first subscriber
    // again and is sent.
    const StepT aSteps[] = {
        {{"log rangeb ontime 1\r\n", "log gpsephemb onchanged\r\n"},
         {"log rangeb ontime 1", "log gpsephemb onchanged"}},
        {{"log rangeb ontime 1\r\n"}, {}},  // the same periodic command: a second subscriber
        {{"log com1 rtcm1004 ontime 1\r\n"}, {"log com1 rtcm1004 ontime 1"}},
        {{"log com1 rtcm1004 ontime 1\r\n"}, {"log com1 rtcm1004 ontime 1"}},  // correction output: always sent
        {{"unlog rangeb\r\n"}, {}},                                            // one subscriber left
        {{"unlog rangeb\r\n"}, {"unlog rangeb"}},
        {{"log rangeb ontime 1\r\n"}, {"log rangeb ontime 1"}},  // stored command removed by the unlog
    };
    for (size_t i = 0; i < std::size(aSteps); ++i) {
        EXPECT_EQ(Batch(aSteps[i].vList), 1) << "step " << i;
        EXPECT_EQ(TakeCommands(), aSteps[i].vSent) << "step " << i;
    }
    // A batch without commands counts as a success, which joins and leaves that change nothing on
    // the board rely on.
    EXPECT_EQ(Batch({}), 1);
    EXPECT_EQ(m_pHandler->sendCommandList(""), 2);
}

TEST_F(EngineTest, FailedLogIsRetriedAndNotStored) {
    platform::DebugCapture oCapture;
    m_pBoard->SetReply("log rangeb", "[COM3]<ERROR:Invalid Message ID\r\n");
    EXPECT_EQ(Batch({"log rangeb ontime 1\r\n", "saveconfig\r\n"}), 2);
    // One first try and the six retries numbered 0 to 5 make 7 sends. The failure does not end the
    // batch: saveconfig still goes out after them, and the result stays 2 although that command is
    // accepted.
    std::vector<std::string> vWant(7, "log rangeb ontime 1");
    vWant.push_back("saveconfig");
    EXPECT_EQ(TakeCommands(), vWant);
    EXPECT_NE(oCapture.Text().find("<< ERROR\r\n"), std::string::npos);
    EXPECT_NE(oCapture.Text().find("<<<retry 0: 2\r\n"), std::string::npos);
    EXPECT_NE(oCapture.Text().find("<<<retry 5: 2\r\n"), std::string::npos);
    // The board takes it now: the same command goes out again instead of being suppressed.
    m_pBoard->SetReply("log rangeb", linktest::kOk);
    EXPECT_EQ(Batch({"log rangeb ontime 1\r\n"}), 1);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"log rangeb ontime 1"});
}

TEST_F(EngineTest, SilentBoardTimesOutEveryTry) {
    // An empty reply makes the peer write nothing at all, so each try has to run into its timeout.
    m_pBoard->SetDefaultReply("");
    uint64_t nMs = 0;
    EXPECT_EQ(Batch({"log rangeb ontime 1\r\n"}, &nMs), 0);
    const std::vector<linktest::BoardPeerC::CommandT> vCommands = m_pBoard->Commands();
    // Seven tries of 3000 ms each give the 21000 ms checked below, and the gaps between arrivals
    // show that no try is cut short.
    ASSERT_EQ(vCommands.size(), 7u);
    for (size_t i = 1; i < vCommands.size(); ++i) {
        EXPECT_EQ(vCommands[i].nAtMs - vCommands[i - 1].nAtMs, 3000u) << i;
    }
    EXPECT_GE(nMs, 21000u);
    m_pBoard->ClearCommands();
    // "freset" is never retried: 13 commands, each once.
    nMs = RunAdvancing([&] { m_pHandler->resetAlmanacEphemeris(); });
    const std::vector<std::string> vResets = TakeCommands();
    ASSERT_EQ(vResets.size(), 13u);
    EXPECT_EQ(vResets.front(), "freset gpsalmanac");
    EXPECT_EQ(vResets.back(), "freset qzssephemeris");
    // 13 commands with one 3000 ms timeout each make 39000 ms; with retries it would be seven
    // times as long.
    EXPECT_GE(nMs, 39000u);
    EXPECT_EQ(m_pHandler->sendGPSCommand(nullptr, -1), NVT_ACK_ERROR);
}

TEST_F(EngineTest, OneShotQueriesAnswerOnceOrAcknowledgeTheFailure) {
    // The command table is static, so the output function must be in place before the first
    // position line arrives.
    CmdMsgHandler::s_CmdTable[0].pfnOutput = PosOutput;
    UARTComm* pUart = UARTComm::getInstance();
    ASSERT_TRUE(pUart->Init());
    ASSERT_TRUE(pUart->Start());
    auto pClient = platform::SimSerialLine::Get("TTY3:");
    CmdTaskT oTask = Query(1, "POS", "bestposa", 0, 200);
    // The source tells the engine where the answer goes: to the UART link, whose far end is the
    // client line TTY3 read below.
    oTask.pSource = static_cast<SerialLinkC*>(pUart);
    struct CaseT {
        const char* pszCase;
        std::string sReply;   // to "log bestposa once"
        std::string sClient;  // what the client receives
        uint64_t nMinMs;
    };
    // The data line may come before or after the acknowledgement. An accepted command without data
    // ends after 10 s with code 11. A refused command gives code 8, and so does a silent board,
    // after 7 tries of 3 s.
    const CaseT aCases[] = {
        {"answered", std::string(linktest::kOk) + BestPos() + "\r\n", BestPos() + "\r\n", 0},
        {"answered before the OK", BestPos() + "\r\n" + linktest::kOk, BestPos() + "\r\n", 0},
        {"no answer", linktest::kOk, AppendNmeaChecksum("$PQDUR,ACK,POS,11"), 10000},
        {"refused", "[COM3]<ERROR:Invalid Message ID\r\n", AppendNmeaChecksum("$PQDUR,ACK,POS,8"), 0},
        {"silent board", "", AppendNmeaChecksum("$PQDUR,ACK,POS,8"), 21000},
    };
    for (const CaseT& c : aCases) {
        // Each new rule goes in front of the previous one for the same prefix, so the peer needs
        // no reset between cases.
        m_pBoard->SetReply("log bestposa once", c.sReply);
        const uint64_t nMs =
            RunAdvancing([&] { (void)m_pHandler->waitImmediateResponse(oTask, {"log bestposa once\r\n"}); });
        Advance(100);
        EXPECT_EQ(pClient->TakeAll(), c.sClient) << c.pszCase;
        EXPECT_GE(nMs, c.nMinMs) << c.pszCase;
        std::vector<CmdTaskT> vLeft;
        // One-shot tasks are looked up under the letter 'I'. None may remain after success or
        // failure, or the periodic line sent below would still reach the client.
        EXPECT_EQ(m_pHandler->findTasksByKey(1, 'I', vLeft), 0) << c.pszCase;
    }
    // A later periodic line reaches nobody.
    m_pBoard->Send(BestPos() + "\r\n");
    Advance(100);
    EXPECT_EQ(pClient->TakeAll(), "");
    EXPECT_EQ(m_pHandler->getLastPOS(), BestPos());
}

TEST_F(EngineTest, PositionIsReadAndTheBaseFixedWithElevenDecimals) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    RtkConfigC& oBase = pConfig->getWorkModeConfig(0).getRtkConfig();
    // These values are exact in binary, so their text with eleven decimals has no rounding digits,
    // and they differ clearly from the measured position.
    oBase.setBaseLatitude(1.5);
    oBase.setBaseLongitude(-2.25);
    oBase.setBaseHeight(3.125);
    m_pHandler->setLastPOS(BestPos());
    double dLat = 0.0;
    double dLon = 0.0;
    double dHgt = 0.0;
    int nResult = -1;

    // In work mode 1 the position is read without a command to the board. In mode 0, set further
    // down, the board is released with "fix none" for the reading and then fixed again at the
    // configured base.
    pConfig->getGeneralConfig().setWorkMode(1);
    (void)RunAdvancing([&] { nResult = m_pHandler->getPosition(dLat, dLon, dHgt); });
    EXPECT_EQ(nResult, 1);
    EXPECT_DOUBLE_EQ(dLat, 51.11636418888);
    EXPECT_DOUBLE_EQ(dLon, -114.03832502118);
    EXPECT_DOUBLE_EQ(dHgt, 1064.9520);
    EXPECT_TRUE(TakeCommands().empty());

    pConfig->getGeneralConfig().setWorkMode(0);
    (void)RunAdvancing([&] { nResult = m_pHandler->getPosition(dLat, dLon, dHgt); });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"fix none", "fix position 1.50000000000 -2.25000000000 3.12500000000"}));

    // An RTK solution is not the board's own: five passes, then the base is fixed back.
    m_pHandler->setLastPOS(BestPos("#BESTPOSA,COM1,0,78.5"));
    const uint64_t nMs = RunAdvancing([&] { nResult = m_pHandler->getPosition(dLat, dLon, dHgt); });
    EXPECT_EQ(nResult, 0);
    EXPECT_GE(nMs, 6000u);
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"fix none", "fix position 1.50000000000 -2.25000000000 3.12500000000"}));

    // Still in work mode 0. The measured position replaces the seeded base, so the fix commands
    // carry 51.11636418888 and no longer 1.5.
    m_pHandler->setLastPOS(BestPos());
    (void)RunAdvancing([&] { m_pHandler->fixPosition(); });
    const std::string sFix = "fix position 51.11636418888 -114.03832502118 1064.95200000000";
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"fix none", sFix, sFix}));
    EXPECT_DOUBLE_EQ(oBase.getBaseLatitude(), 51.11636418888);
    // A second object loaded from the same database shows that the new base was stored and not
    // just changed in memory.
    RtkConfigC oStored(pConfig->getDBMgr(), 0);
    ASSERT_EQ(oStored.load(), 1);
    EXPECT_DOUBLE_EQ(oStored.getBaseHeight(), 1064.9520);
}
