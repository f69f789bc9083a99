// The position and NMEA query handlers on the whole road: a client sentence on an in-process
// link, the command queue, the handler, the board simulator on the board's port, the packager
// and the output functions back to the client, on the virtual clock. Board commands are read
// from the engine's "m_pCommGPS->write(...)" lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "common/TrafficCounters.h"
#include "platform/Debug.h"
#include "platform/Thread.h"
#include "platform/Timers.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"

using taskstest::Ack;
using taskstest::Count;
using taskstest::LinesStartingWith;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// The first line of a text with its CR LF ("" for none).
std::string FirstLine(const std::string& sText) {
    // Without a CR LF the result is "", so a line that has not fully arrived fails its comparison.
    // The two characters kept by nEnd + 2 make the result comparable with Ack(), whose text ends
    // in CR LF too.
    const size_t nEnd = sText.find("\r\n");
    return nEnd == std::string::npos ? "" : sText.substr(0, nEnd + 2);
}

// Shared start for the client-query tests: links and board are running before a test body sends
// anything, and m_oDebug collects the engine's output, from which board commands and plain debug
// messages are both checked.
class PositionQueries : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // A skip raised in the base SetUp() returns from that function only, so without this check
        // the links and the board would still be started for a skipped test.
        if (IsSkipped()) {
            return;
        }
        StartLinks();
        StartBoard();
    }
    // The board commands written since the last call, without their CR LF.
    std::vector<std::string> BoardCommands() { return taskstest::BoardCommands(m_oDebug); }

    platform::DebugCapture m_oDebug;
};

}  // namespace

namespace {

// A command list as the engine's write lines show it: without CR LF.
std::vector<std::string> Bare(std::vector<std::string> v) {
    for (std::string& s : v) {
        // Each entry must end in CR LF. A text shorter than two characters would wrap the unsigned
        // size.
        s.resize(s.size() - 2);
    }
    return v;
}

}  // namespace

// Follows one board log through two subscribers. Rate code 4 means one log a second and code 2 one
// every 0.2 s; the board runs at the shortest period still wanted, and slower links get a thinned
// stream.
TEST_F(PositionQueries, PosSubscriptionsShareTheBoardsPeriod) {
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,POS,0,4"))), Ack("POS", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"log bestposa ontime 1"});
    Advance(5000);
    EXPECT_EQ(Count(Received(LINK_UART), "#BESTPOSA,"), 5u);

    // A second subscriber at 0.2 s: the board logs at 0.20 s, the first still gets one a second.
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,2"))), Ack("POS", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"log bestposa ontime 0.20"});
    (void)Received(LINK_UART);
    Advance(5000);
    // 5000 ms at 0.2 s give 25 logs on Bluetooth. The cable asked for one a second, so it is
    // passed one log in five and still counts 5.
    EXPECT_EQ(Count(Received(LINK_BT), "#BESTPOSA,"), 25u);
    EXPECT_EQ(Count(Received(LINK_UART), "#BESTPOSA,"), 5u);

    // Each rate-0 query ends its own subscription; the last one stops the log.
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0"))), Ack("POS", 0));
    // The fast subscriber has left, so the board is told the slower period again. An unlog here
    // would cut off the cable, which is still subscribed.
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"log bestposa ontime 1"});
    (void)Received(LINK_UART);
    Advance(3000);
    EXPECT_EQ(Received(LINK_BT), "");
    EXPECT_EQ(Count(Received(LINK_UART), "#BESTPOSA,"), 3u);
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,POS,0,0"))), Ack("POS", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"unlog bestposa"});
    Advance(3000);
    EXPECT_EQ(Received(LINK_UART), "");
    // A period of 0 stands for a log that is not running, so the next subscriber starts it afresh.
    EXPECT_FLOAT_EQ(m_pHandler->logPeriodCell("bestposa"), 0.0f);
}

// Rate code 200 asks for a single answer. Each board behaviour ends the query differently: the log
// itself, ACK 11 when the board accepts but sends no log, or ACK 8 when it never replies and the
// command has been written seven times.
TEST_F(PositionQueries, AOneShotAnswersOnceOrAcknowledgesTheFailure) {
    struct CaseT {
        const char* pszCase;
        sim::BOARD_FAULT eFault;
        uint64_t nWaitMs;
        size_t nLines;     // "#BESTPOSA" lines the client gets
        std::string sAck;  // and the acknowledgement
        size_t nCommands;  // "log bestposa once" written
    };
    // Each wait is the centre of a window 200 ms wide on both sides. For 10100 the client must
    // have no acknowledgement at 9900 ms and must have it by 10300 ms; for 21100 the limits are
    // 20900 and 21300 ms.
    const CaseT aCases[] = {
        {"answered", sim::BOARD_FAULT::FAULT_NONE, 1000, 1, "", 1},
        {"OK but no log", sim::BOARD_FAULT::FAULT_NO_LOGS, 10100, 0, Ack("POS", 11), 1},
        {"silent board", sim::BOARD_FAULT::FAULT_SILENT, 21100, 0, Ack("POS", 8), 7},
    };
    for (const CaseT& c : aCases) {
        m_pBoard->SetFault(c.eFault);
        (void)BoardCommands();
        const std::string sBefore = Exchange(LINK_UART, Sentence("PQDUQ,POS,0,200"), c.nWaitMs - 200);
        EXPECT_EQ(Count(sBefore, "$PQDUR,ACK"), 0u) << c.pszCase << ": not before " << c.nWaitMs - 200 << " ms";
        Advance(400);
        // Reading a link takes its text away, so what arrived during the exchange has to be joined
        // with what came in the last 400 ms before counting.
        const std::string sGot = sBefore + Received(LINK_UART);
        EXPECT_EQ(Count(sGot, "#BESTPOSA,"), c.nLines) << c.pszCase;
        // Compares everything from the first "$PQDUR" to the end, or "" when there is none. This
        // shows both that the right acknowledgement came and that nothing followed it.
        EXPECT_EQ(sGot.substr(sGot.find("$PQDUR") == std::string::npos ? sGot.size() : sGot.find("$PQDUR")), c.sAck)
            << c.pszCase;
        EXPECT_EQ(BoardCommands(), std::vector<std::string>(c.nCommands, "log bestposa once")) << c.pszCase;
        // A late second answer or a repeated acknowledgement would show up in these two extra
        // seconds.
        Advance(2000);
        EXPECT_EQ(Received(LINK_UART), "") << c.pszCase << ": answered once";
    }
}

// Checks query validation and rate codes from a table. Rejected queries must be acknowledged with
// their error code and leave the board without a command.
TEST_F(PositionQueries, FieldsAndRateCodesChooseTheAnswerAndTheBoardCommands) {
    struct CaseT {
        taskstest::CLIENT_LINK eLink;
        const char* pszQuery;
        std::string sAnswer;
        std::vector<std::string> vCommands;
    };
    // The rows run in order on one handler and build on each other. The GSV rows go from 0.50 s to
    // 120 s to an unlog, and "DOP,0,0" can expect "unlog psrdopa" because an earlier row
    // subscribed. Reordering them changes the expected commands.
    const CaseT aCases[] = {
        {LINK_UART, "PQDUQ,POS,0,201", Ack("POS", 12), {}},
        {LINK_UART, "PQDUQ,POS,0", Ack("POS", 12), {}},
        {LINK_UART, "PQDUQ,POS,0,27", Ack("POS", 12), {}},
        {LINK_UART, "PQDUQ,GGA,0,201", Ack("GGA", 12), {}},
        {LINK_UART, "PQDUQ,ZDA,0,150", Ack("ZDA", 12), {}},
        // A new rate replaces the link's subscription; leaving then still ends the log.
        {LINK_UART, "PQDUQ,GSV,0,3", Ack("GSV", 0), {"log GPGSV ontime 0.50"}},
        {LINK_UART, "PQDUQ,GSV,0,16", Ack("GSV", 0), {"log GPGSV ontime 120"}},
        {LINK_UART, "PQDUQ,GSV,0,0", Ack("GSV", 0), {"unlog GPGSV"}},
        {LINK_UART, "PQDUQ,GSV,0,201", Ack("GSV", 12), {}},
        {LINK_UART, "PQDUQ,RMC", Ack("RMC", 12), {}},
        {LINK_UART, "PQDUQ,DOP,0,201", Ack("DOP", 0), {"log psrdopa onchanged"}},
        {LINK_UART, "PQDUQ,DOP,0,7", Ack("DOP", 12), {}},
        {LINK_UART, "PQDUQ,DOP,6,201", Ack("DOP", 12), {}},
        {LINK_UART, "PQDUQ,DOP,0,0", Ack("DOP", 0), {"unlog psrdopa"}},
        {LINK_UART, "PQDUQ,TPV,0,4,1", Ack("TPV", 2), {}},
        {LINK_UART, "PQDUQ,TPV,0,4", Ack("TPV", 2), {}},
        {LINK_UART, "PQDUQ,TPV,6,4,0", Ack("TPV", 2), {}},
        {LINK_UART, "PQDUQ,TPV,0,201,0", Ack("TPV", 12), {}},
        {LINK_UART, "PQDUQ,RTD,5,4", Ack("RTD", 2), {}},
        {LINK_UART, "PQDUQ,RTD,0,201", Ack("RTD", 2), {}},
        {LINK_UART, "PQDUQ,RTP,0,4,0", Ack("RTP", 12), {}},
        {LINK_UART, "PQDUQ,RTP,1,201,0", Ack("RTP", 2), {}},
        {LINK_UART, "PQDUQ,RTP,0,201,1", Ack("RTP", 2), {}},
        {LINK_UART, "PQDUQ,RAW,4,4", Ack("RAW", 12), {}},
        {LINK_UART, "PQDUQ,RAW,0,200", Ack("RAW", 12), {}},
        {LINK_UART, "PQDUQ,RAW,0,20", Ack("RAW", 12), {}},
        {LINK_BT, "PQDUQ,TPV,0,4,0", Ack("TPV", 0), {"log bestposa ontime 1"}},
        {LINK_BT, "PQDUQ,RTD,0,12", Ack("RTD", 0), {}},
        {LINK_BT, "PQDUQ,GGALONG,0,5", Ack("GGALONG", 0), {"log GPGGALONG ontime 2"}},
    };
    for (const CaseT& c : aCases) {
        (void)BoardCommands();
        const std::string sGot = Exchange(c.eLink, Sentence(c.pszQuery));
        // Subscribed output may share the text with the acknowledgement, so only ACK lines are
        // compared, and exactly one is allowed. Those lines come without CR LF, hence the two
        // characters cut from the expected answer.
        EXPECT_EQ(LinesStartingWith(sGot, "$PQDUR,ACK"),
                  std::vector<std::string>{c.sAnswer.substr(0, c.sAnswer.size() - 2)})
            << c.pszQuery;
        EXPECT_EQ(BoardCommands(), c.vCommands) << c.pszQuery;
    }
}

TEST_F(PositionQueries, RtdResetsTheTrafficCountersAndAnswersFromItsCache) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    pConfig->getGeneralConfig().setWorkMode(1);
    pConfig->getWorkModeConfig(1).getRtkConfig().setRtkPort(100);
    // These 1000 bytes come before the subscription and must not be reported. The 250 added after
    // it are the figure in the expected sentence; without the reset it would be 1250.
    AddRoverNtripBytes(1000);
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,RTD,0,4"))), Ack("RTD", 0));
    AddRoverNtripBytes(250);
    Advance(1000);
    const std::vector<std::string> vRtd = LinesStartingWith(Received(LINK_UART), "$PQDUR,RTD,");
    // back() on an empty vector is undefined, so the test has to stop here if no sentence came.
    ASSERT_FALSE(vRtd.empty());
    const std::string sLast = vRtd.back() + "\r\n";
    EXPECT_EQ(sLast, AppendNmeaChecksum("$PQDUR,RTD,1,100,1,0,250,0"));
    // The other link gets exactly the last sentence sent to the cable, with no acknowledgement
    // around it, which shows that the one-shot is served from the stored text.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,RTD,0,200")), sLast);
}

// Guards the order of two outputs triggered almost together: the acknowledgement and the answer.
// One pass could get it right by luck, so the exchange is repeated twenty times.
TEST_F(PositionQueries, RtpOneShotIsAcknowledgedBeforeItsAnswer) {
    // The board sends the log right behind its "<OK": the answer waits for the ACK.
    for (int nTry = 0; nTry < 20; ++nTry) {
        const std::string sGot = Exchange(LINK_UART, Sentence("PQDUQ,RTP,0,200,0"), 2000);
        const std::vector<std::string> vAcks = LinesStartingWith(sGot, "$PQDUR,ACK,");
        EXPECT_EQ(vAcks, std::vector<std::string>{"$PQDUR,ACK,RTP,0*41"}) << sGot;
        // This count is needed beside the position check below: a missing answer makes find()
        // return npos, the largest value, and the "less than" would then hold.
        EXPECT_EQ(LinesStartingWith(sGot, "$PQDUR,RTP,").size(), 1u) << sGot;
        EXPECT_LT(sGot.find("$PQDUR,ACK,"), sGot.find("$PQDUR,RTP,")) << "try " << nTry << ": " << sGot;
    }
    std::vector<CmdTaskT> vLeft;
    // The one-shot's task is filed under 54 and 'I'. A count of 0 shows that none of the twenty
    // rounds left one behind.
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 0);
    // A board that does not take the command: ACK 13 after the retries, and no task is left.
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTP,0,200,0"), 21500), Ack("RTP", 13));
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 0);
}

TEST_F(PositionQueries, RtpOneShotWithoutAnswerFreesItsTaskAfterTenSeconds) {
    // The board says "<OK" but never sends its reference-station log.
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NO_LOGS);
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTP,0,200,0"), 1000), Ack("RTP", 0));
    std::vector<CmdTaskT> vLeft;
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 1);
    // Meanwhile the other client is served at once: the wait holds no consumer.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,DOP,0,201"), 1000), Ack("DOP", 0));
    Advance(7800);
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 1) << "not before 10 s";
    Advance(400);
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 0);
    EXPECT_NE(m_oDebug.Text().find("queryRTP no REFSTATIONINFOA within 10000 ms: one-shot task freed\n"),
              std::string::npos);
    EXPECT_EQ(Received(LINK_UART), "");
    // Its record is back among the free ones: a full round of one-shots never fills the pool.
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NONE);
    Advance(1000);
    for (int n = 0; n < 5; ++n) {
        m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NO_LOGS);
        EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTP,0,200,0"), 10500), Ack("RTP", 0)) << n;
    }
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 0);
}

TEST_F(PositionQueries, RtpOneShotWithoutTimerIsFreedByTheNextOneOnceTenSecondsOld) {
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NO_LOGS);
    platform::FailNextTimerCreate();
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,RTP,0,200,0"), 9000), Ack("RTP", 0));
    // Not yet 10 s old: the other client's one-shot leaves it.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,RTP,0,200,0"), 1500), Ack("RTP", 0));
    std::vector<CmdTaskT> vLeft;
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 2);
    // Now it is: the next one-shot frees it; its own waits for its timer.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,RTP,0,200,0"), 500), Ack("RTP", 0));
    ASSERT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 1);
    EXPECT_EQ(vLeft[0].pSource, Source(LINK_BT));
    Advance(9300);
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 1) << "the repeated query waits 10 s of its own";
    Advance(400);
    EXPECT_EQ(m_pHandler->findTasksByKey(54, 'I', vLeft), 0);
}

// A rate-0 query from a link without a subscription is acknowledged with 0 like a real one, yet it
// must not touch the board or the subscription another link holds.
TEST_F(PositionQueries, ARateZeroQueryWithoutSubscriptionChangesNothing) {
    struct CaseT {
        const char* pszSubscribe;  // on the cable
        const char* pszStray;      // on Bluetooth, which holds no subscription
        const char* pszEnd;        // the cable's own rate-0 query
        std::string sOutput;       // what the cable keeps receiving ("": logged on change only)
        std::vector<std::string> vEndCommands;
    };
    // The RAW row gives its byte string an explicit length of 6, since the last byte is zero and a
    // plain C string would end before it.
    const CaseT aCases[] = {
        {"PQDUQ,DOP,0,201", "PQDUQ,DOP,0,0", "PQDUQ,DOP,0,0", "", {"unlog psrdopa"}},
        {"PQDUQ,GSV,0,4", "PQDUQ,GSV,0,0", "PQDUQ,GSV,0,0", "$GPGSV,", {"unlog GPGSV"}},
        {"PQDUQ,RTP,0,201,0", "PQDUQ,RTP,0,0,0", "PQDUQ,RTP,0,0,0", "", {"unlog refstationinfoa"}},
        {"PQDUQ,RAW,0,4", "PQDUQ,RAW,0,0", "PQDUQ,RAW,0,0", std::string("\xAA\x44\x12\x1C\x2B\x00", 6),
         Bare(StaticHandlerC::GetUnlogCommands())},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszSubscribe);
        // "PQDUQ," takes six characters, so "PQDUQ,DOP,0,201" yields "DOP". This holds for
        // three-letter types, which is what the table contains.
        const std::string sType = std::string(c.pszSubscribe).substr(6, 3);
        EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence(c.pszSubscribe))), Ack(sType, 0));
        // Shows that the subscription reached the board, and also takes its commands away so that
        // the checks after the stray queries start from nothing.
        EXPECT_FALSE(BoardCommands().empty());
        // Twice, so that a count lowered by the first would be ended by the second.
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(Exchange(LINK_BT, Sentence(c.pszStray)), Ack(sType, 0));
            EXPECT_TRUE(BoardCommands().empty());
        }
        (void)Received(LINK_UART);
        Advance(3000);
        if (!c.sOutput.empty()) {
            // Three seconds at one a second should bring about three outputs. Two are enough to
            // show that the stream survived, whatever the phase of the clock.
            EXPECT_GE(Count(Received(LINK_UART), c.sOutput), 2u);
        }
        EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence(c.pszEnd))), Ack(sType, 0));
        EXPECT_EQ(BoardCommands(), c.vEndCommands);
    }
}

// The second subscriber wants 0.2 s, but the board never confirms. Everything prepared for the
// faster period has to be taken back, or the first subscriber would suffer from a change that
// never happened.
TEST_F(PositionQueries, AFailedSubscriptionLeavesThePeriodAndTheOtherSubscribers) {
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,POS,0,4"))), Ack("POS", 0));
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,2"), 21500), Ack("POS", 13));
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NONE);
    // Must still be the confirmed 1 s, not the 0.2 s that was tried; later subscribers are
    // compared with this value.
    EXPECT_FLOAT_EQ(m_pHandler->logPeriodCell("bestposa"), 1.0f);
    (void)Received(LINK_UART);
    Advance(5000);
    EXPECT_EQ(Count(Received(LINK_UART), "#BESTPOSA,"), 5u) << "one a second, as the board logs";
    EXPECT_EQ(Received(LINK_BT), "");
    std::vector<CmdTaskT> vTasks;
    ASSERT_EQ(m_pHandler->findTasksByKey(1, 'Q', vTasks), 1);
    // At 0.2 s the cable's task would pass one log in five. Left at 5 while the board still logs
    // once a second, it would deliver one log in 5 s instead of five.
    EXPECT_EQ(vTasks[0].nDecimation, 1);
}

// Start-up replays go through the same queue as client queries. With the consumer held up by a
// silent board, recoveryTasks() must still return at once and its replays must wait their turn.
TEST_F(PositionQueries, ReplaysWaitForTheConsumerAndStartUpDoesNotWaitForTheBoard) {
    ConfigDatabaseC::getInstance()->addTask(3, Sentence("PQDUQ,GSV,0,4"), 1);
    // The board is silent: the client's query keeps the consumer in its retries.
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    Send(LINK_UART, Sentence("PQDUQ,DOP,0,201"));
    // Gives the consumer time to pick up the query, so that it is already busy with retries when
    // start-up begins.
    Advance(100);
    std::atomic<bool> bReturned{false};
    platform::Thread oStartUp;
    // Runs on its own thread because the test has to keep control of the virtual clock; a call
    // that waited for the board here would stop the test itself.
    ASSERT_TRUE(oStartUp.Start([&] {
        m_pHandler->recoveryTasks();
        bReturned.store(true);
    }));
    // The clock is not advanced between the start and the check, so a call that needed board time
    // to pass could not have finished.
    ASSERT_TRUE(m_pClock->Settle());
    EXPECT_TRUE(bReturned.load()) << "start-up returns without waiting for the board";
    m_pBoard->SetFault(sim::BOARD_FAULT::FAULT_NONE);
    Advance(25000);
    // The join below has no time limit, so the test must end here if the thread has not returned.
    ASSERT_TRUE(bReturned.load());
    (void)oStartUp.JoinOrDetach(platform::kInfinite);
    // One consumer, in queue order: the client's batch ends before the first replay begins.
    const std::vector<std::string> vCommands = BoardCommands();
    const auto itFirstReplay = std::find(vCommands.begin(), vCommands.end(), "log GPZDA ontime 1");
    ASSERT_NE(itFirstReplay, vCommands.end());
    // The number of retries is left open. If the DOP command occurs as often as there are entries
    // before the first replay, nothing else was mixed in.
    EXPECT_EQ(std::count(vCommands.begin(), itFirstReplay, "log psrdopa onchanged"),
              itFirstReplay - vCommands.begin());
    // psrdopa is absent although start-up requests it on an idle board: the client's query has
    // that log running already.
    EXPECT_EQ(std::vector<std::string>(itFirstReplay, vCommands.end()),
              (std::vector<std::string>{"log GPZDA ontime 1", "log bestposa ontime 1", "log GPGGA ontime 1",
                                        "log GPGSV ontime 1"}));
    const std::string sAck = Ack("DOP", 0);
    EXPECT_EQ(LinesStartingWith(Received(LINK_UART), "$PQDUR,ACK"),
              std::vector<std::string>{sAck.substr(0, sAck.size() - 2)});
    // The stored row was number 3, so the client's own subscription is saved as 4. The replayed
    // row keeps its number and is not written twice.
    EXPECT_EQ(StoredTasks(), (std::vector<std::string>{"3|" + Sentence("PQDUQ,GSV,0,4") + "|1",
                                                       "4|" + Sentence("PQDUQ,DOP,0,201") + "|1"}));
}

TEST_F(PositionQueries, RawSendsTheStaticListsAndDeliversTheBinaryLogs) {
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,RAW,1,150"))), Ack("RAW", 0));
    const std::vector<std::string> vLog = BoardCommands();
    EXPECT_EQ(vLog, Bare(StaticHandlerC::GetLogCommands(0.05f)));
    // The list above is compared with the function that also supplies it, so a literal is needed
    // to pin down that rate code 150 really means 0.05 s.
    EXPECT_EQ(vLog.back(), "log rangeb ontime 0.05");
    // Selector 1: the binary RANGE logs go to the cable, whole, twenty a second.
    (void)Received(LINK_UART);
    Advance(1000);
    const std::string sRaw = Received(LINK_UART);
    // One second at 0.05 s gives 20 logs; one more or less is allowed for where the second begins.
    // The length 6 keeps the zero byte in the search text.
    EXPECT_NEAR(static_cast<double>(Count(sRaw, std::string("\xAA\x44\x12\x1C\x2B\x00", 6))), 20.0, 1.0);
    EXPECT_EQ(Received(LINK_BT), "");
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,RAW,1,0")), Ack("RAW", 0));
    EXPECT_EQ(BoardCommands(), Bare(StaticHandlerC::GetUnlogCommands()));
    (void)Received(LINK_UART);
    Advance(1000);
    EXPECT_EQ(Received(LINK_UART), "");
}

TEST_F(PositionQueries, TheStaticListsFollowTheSatelliteSettings) {
    const std::vector<std::string> vUnlog = {"unlog ionutcb",         "unlog rawephemb",        "unlog glorawephemb",
                                             "unlog gloephemerisb",   "unlog bdsephemerisb",    "unlog bdsrawnavsubframeb",
                                             "unlog rangeb"};
    struct CaseT {
        int32_t nGlonass;
        int32_t nBeidou;
        std::vector<std::string> vStart;
    };
    const CaseT aCases[] = {
        {0, 0, {"log ionutcb onchanged", "log rawephemb onchanged", "log rangeb ontime 1.0"}},
        {1, 0,
         {"log ionutcb onchanged", "log rawephemb onchanged", "log glorawephemb onchanged",
          "log gloephemerisb onchanged", "log rangeb ontime 1.0"}},
        {0, 1,
         {"log ionutcb onchanged", "log rawephemb onchanged", "log bdsephemerisb onchanged",
          "log bdsrawnavsubframeb onchanged", "log rangeb ontime 1.0"}},
        {1, 1,
         {"log ionutcb onchanged", "log rawephemb onchanged", "log glorawephemb onchanged",
          "log gloephemerisb onchanged", "log bdsephemerisb onchanged", "log bdsrawnavsubframeb onchanged",
          "log rangeb ontime 1.0"}},
    };
    SatelliteConfigC& oSatellites = ConfigDatabaseC::getInstance()->getSatelliteConfig();
    const int32_t nGlonass = oSatellites.getGlonass();
    const int32_t nBeidou = oSatellites.getBeidou();
    for (const CaseT& c : aCases) {
        SCOPED_TRACE("Glonass " + std::to_string(c.nGlonass) + ", Beidou " + std::to_string(c.nBeidou));
        oSatellites.setGlonass(c.nGlonass);
        oSatellites.setBeidou(c.nBeidou);
        (void)BoardCommands();
        EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,RAW,0,4"))), Ack("RAW", 0));
        const std::string sBeidouLine = "send Beidou command:bdsephemerisb & bdsrawnavsubframeb\r\n";
        EXPECT_EQ(Count(m_oDebug.Text(), sBeidouLine), c.nBeidou != 0 ? 1u : 0u);
        EXPECT_EQ(BoardCommands(), c.vStart);
        EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,RAW,0,0"))), Ack("RAW", 0));
        EXPECT_EQ(BoardCommands(), vUnlog) << "all seven, whatever the settings";
    }
    oSatellites.setGlonass(nGlonass);
    oSatellites.setBeidou(nBeidou);
}

// When no task record is free, subscriptions and one-shots alike get ACK 5, and the refusal must
// leave no trace in the board, the period or the stored rows.
TEST_F(PositionQueries, AFullPoolAnswers5AndLeavesTheBoardAlone) {
    for (int nSelector = 1000; nSelector < 1100; ++nSelector) {
        // A different selector each time makes every task a separate one. The tasks go straight to
        // the handler, and results are ignored because the pool may be full before the hundredth.
        CmdTaskT oTask = Task("PQDUQ,GGA," + std::to_string(nSelector) + ",4", LINK_UART);
        (void)m_pHandler->addTask(oTask);
    }
    (void)BoardCommands();
    for (const char* pszQuery : {"PQDUQ,POS,0,4", "PQDUQ,GSV,0,4", "PQDUQ,DOP,0,201", "PQDUQ,POS,0,200"}) {
        const std::string sType = std::string(pszQuery).substr(6, 3);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(pszQuery)), Ack(sType, 5)) << pszQuery;
    }
    EXPECT_TRUE(BoardCommands().empty());
    EXPECT_FLOAT_EQ(m_pHandler->logPeriodCell("bestposa"), 0.0f);
    EXPECT_TRUE(StoredTasks().empty());
    // Ending a subscription needs no record.
    EXPECT_EQ(Exchange(LINK_UART, Sentence("PQDUQ,GGA,1003,0")), Ack("GGA", 0));
}

// A rate is a whole decimal number (leading zeros allowed) or the query is refused: no wrapped
// value, sign, blank or control byte becomes a subscription, is sent to the board or is stored.
TEST_F(PositionQueries, RatesThatAreNotWholeNumbersAndControlBytesSubscribeNothing) {
    ConfigDatabaseC::getInstance()->addTask(3, Sentence("PQDUQ,GSV,0,4"), 1);
    const std::vector<std::string> vRows = StoredTasks();
    EXPECT_EQ(Exchange(LINK_BT, "$PQDUQ,GSV,0,4294967297*10\r\n", 1500), Ack("GSV", 12));
    EXPECT_EQ(Exchange(LINK_BT, "$PQDUQ,GLL,0,1,\x7f*78\r\n", 1500), Ack("GLL", 12));
    for (const char* pszQuery : {"PQDUQ,GSV,255,4294967300", "PQDUQ,GSV,0,+1", "PQDUQ,GSV,0,1 ", "PQDUQ,GSV,0, 1",
                                 "PQDUQ,GSV,0,1e0", "PQDUQ,GSV,0,abc", "PQDUQ,POS,0,4294967297", "PQDUQ,POS,0,+4",
                                 "PQDUQ,GGA,0,4 ", "PQDUQ,ZDA,0,-4294967295", "PQDUQ,RAW,0,4294967300",
                                 "PQDUQ,DOP,0,+201", "PQDUQ,MSG,0,4294967497", "PQDUQ,TPV,0,1,0,\x7f"}) {
        const std::string sType = std::string(pszQuery).substr(6, 3);
        EXPECT_EQ(Exchange(LINK_UART, Sentence(pszQuery), 1500), Ack(sType, 12)) << pszQuery;
    }
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{});
    EXPECT_EQ(StoredTasks(), vRows);
    std::vector<CmdTaskT> vTasks;
    EXPECT_EQ(m_pHandler->findTasksByKey(7, 'Q', vTasks), 0) << "no GLL output";
    // A NUL past the first "*" is no part of the checksum's text: refused, never stored cut short.
    EXPECT_EQ(Exchange(LINK_BT, Sentence(std::string("PQDUQ,GSV,0,1*\0x", 17)), 1500), Ack("GSV", 12));
    EXPECT_EQ(StoredTasks(), vRows);
    // Leading zeros spell the rate they always did.
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,GSV,0,004"), 1500)), Ack("GSV", 0));
    EXPECT_EQ(BoardCommands(), std::vector<std::string>{"log GPGSV ontime 1"});
}

// Rows that today's checks refuse, stored before they were made: each is removed at the start
// with one debug line instead of being replayed, and the good rows come back.
TEST_F(PositionQueries, StoredTasksThatAreRefusedAtTheStartAreRemovedAndTheGoodOnesReplayed) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    pConfig->addTask(2, AppendNmeaChecksum("$PQDUQ,GSV,255,4294967300"), 1);
    pConfig->addTask(3, AppendNmeaChecksum("$PQDUQ,GSV,0,+1"), 5);
    pConfig->addTask(4, AppendNmeaChecksum("$PQDUQ,POS,0,1 "), 1);
    pConfig->addTask(5, AppendNmeaChecksum("$PQDUQ,TPV,0,1,0,\x7f"), 5);
    pConfig->addTask(6, "$PQDUQ,GSV,0,1*", 1);  // cut at a NUL, no checksum left
    pConfig->addTask(7, Sentence("PQDUQ,POS,0,004"), 5);
    pConfig->addTask(8, "$PQDUQ,GLL,0,1,\x7f*78\r\n", 5);
    pConfig->addTask(9, Sentence("PQDUQ,GSV,0,4"), 1);
    pConfig->addTask(10, "$P", 1);
    // Refused for the state of the device (CTM needs a rover on a caster), not for its text: kept.
    pConfig->addTask(11, Sentence("PQDUQ,CTM,0,201"), 1);
    const std::vector<std::string> vRows = StoredTasks();
    ASSERT_EQ(vRows.size(), 10u);

    m_pHandler->recoveryTasks();
    Advance(4000);
    const std::vector<std::string> vKept = {vRows[5], vRows[7], vRows[9]};
    EXPECT_EQ(StoredTasks(), vKept);
    const std::string sDebug = m_oDebug.Text();
    for (const int nSerialNumber : {2, 3, 4, 5, 6, 8, 10}) {
        EXPECT_EQ(Count(sDebug, "stored task " + std::to_string(nSerialNumber) + " removed"), 1u) << nSerialNumber;
    }
    EXPECT_EQ(Count(sDebug, " removed, its text is refused"), 7u);
    const std::string sBT = Received(LINK_BT);
    const std::string sUART = Received(LINK_UART);
    EXPECT_EQ(Count(sBT + sUART, "$PQDUR,ACK"), 0u) << "replays are not acknowledged";
    EXPECT_GE(Count(sBT, "#BESTPOSA,"), 3u);
    EXPECT_GE(Count(sUART, "$GPGSV"), 3u);
    // The next start replays the good rows alone.
    m_pHandler->recoveryTasks();
    Advance(1000);
    EXPECT_EQ(StoredTasks(), vKept);
    EXPECT_EQ(Count(m_oDebug.Text(), " removed, its text is refused"), 7u);
}

// Covers a restart with three saved subscriptions: they resume on the right links without
// acknowledgements, keep their row numbers, and can later be ended like fresh ones.
TEST_F(PositionQueries, StoredSubscriptionsComeBackMutedOnTheirLinksWithTheirRows) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    // The last argument is the link the query came from: 5 for Bluetooth and 1 for the cable. The
    // row numbers have gaps, so a replay that renumbered them would be noticed.
    pConfig->addTask(7, Sentence("PQDUQ,POS,0,4"), 5);
    pConfig->addTask(9, Sentence("PQDUQ,GSV,0,4"), 1);
    pConfig->addTask(12, Sentence("PQDUQ,ZDA,1,4"), 5);
    const std::vector<std::string> vRows = StoredTasks();
    ASSERT_EQ(vRows.size(), 3u);

    m_pHandler->recoveryTasks();
    const std::string sDebug = m_oDebug.Text();
    EXPECT_NE(sDebug.find("recoveryTasks............\n"), std::string::npos);
    // The command queue's consumer handles the replays, one board batch after the other.
    Advance(1000);
    // Start-up adds its own internal subscriptions to the stored ones. POS and ZDA are wanted by
    // both, yet each log is requested from the board once.
    EXPECT_EQ(BoardCommands(),
              (std::vector<std::string>{"log GPZDA ontime 1", "log bestposa ontime 1", "log GPGGA ontime 1",
                                        "log psrdopa onchanged", "log GPGSV ontime 1"}));
    Advance(3000);
    const std::string sBT = Received(LINK_BT);
    const std::string sUART = Received(LINK_UART);
    EXPECT_EQ(Count(sBT + sUART, "$PQDUR,ACK"), 0u) << "replays are not acknowledged";
    EXPECT_GE(Count(sBT, "#BESTPOSA,"), 3u);
    EXPECT_EQ(Count(sBT, "$GPZDA"), 0u);
    EXPECT_GE(Count(sUART, "$GPGSV"), 3u);
    EXPECT_GE(Count(sUART, "$GPZDA"), 3u) << "stored from the Bluetooth link, output to the cable";
    // The internal subscriptions keep the caches current and reach no link.
    EXPECT_EQ(Count(sBT + sUART, "$GPGGA") + Count(sBT + sUART, "$PQDUR,"), 0u);
    EXPECT_FALSE(m_pHandler->getLastPOS().empty());
    EXPECT_FALSE(m_pHandler->getLastZDA().empty());
    EXPECT_FALSE(m_pHandler->getLastGGA().empty());

    EXPECT_EQ(StoredTasks(), vRows) << "nothing stored again";
    struct KeptT {
        uint32_t nId;
        int32_t nSerialNumber;
    };
    // Pairs the task id of each query type with its stored row: POS is 1 with row 7, GSV 9 with
    // row 9, ZDA 5 with row 12. A lost number would leave the row undeletable when the client
    // unsubscribes.
    for (const KeptT& k : {KeptT{1, 7}, KeptT{9, 9}, KeptT{5, 12}}) {
        std::vector<CmdTaskT> vTasks;
        ASSERT_EQ(m_pHandler->findTasksByKey(k.nId, 'Q', vTasks), 1) << k.nId;
        EXPECT_EQ(vTasks[0].nSerialNumber, k.nSerialNumber) << k.nId;
    }
    // New subscriptions are numbered after the highest stored row; ending a replayed one deletes
    // its own row.
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,DOP,0,201"))), Ack("DOP", 0));
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,POS,0,0"))), Ack("POS", 0));
    // Row 7 is gone with the POS subscription, and the new one is 13, one above the highest stored
    // 12, not the freed 7.
    EXPECT_EQ(StoredTasks(),
              (std::vector<std::string>{vRows[1], vRows[2], "13|" + Sentence("PQDUQ,DOP,0,201") + "|1"}));
}

namespace {

// The board replays a recording from another receiver.
class ReplayedBoard : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The recording has to be in place before the board starts. If it is refused, the
        // assertion leaves SetUp() and the test body does not run.
        ASSERT_TRUE(m_pBoard->SetReplay(druvtest::ReadTestData("nmea-polarx2.nmea")));
        StartLinks();
        StartBoard();
    }
};

}  // namespace

TEST_F(ReplayedBoard, FiveDecimalLatitudesReachGgaLongSubscribersOnly) {
    // Every GGA sentence of the recording, as the subscriber must receive it.
    std::vector<std::string> vLogGga;
    std::istringstream oLog(druvtest::ReadTestData("nmea-polarx2.nmea"));
    for (std::string sLine; std::getline(oLog, sLine);) {
        if (sLine.starts_with("$GPGGA,")) {
            // getline() splits at LF and leaves the CR, which is cut here because the received
            // lines are compared without their line ends.
            vLogGga.push_back(sLine.substr(0, sLine.find_last_not_of('\r') + 1));
        }
    }
    // Fixes the expected number, so that an empty or changed recording cannot let the later
    // comparisons pass with nothing to compare.
    ASSERT_EQ(vLogGga.size(), 5u);
    EXPECT_EQ(FirstLine(Exchange(LINK_UART, Sentence("PQDUQ,GGALONG,0,4"))), Ack("GGALONG", 0));
    EXPECT_EQ(FirstLine(Exchange(LINK_BT, Sentence("PQDUQ,GGA,0,4"))), Ack("GGA", 0));
    (void)Received(LINK_UART);
    Advance(30000);
    const std::vector<std::string> vGot = LinesStartingWith(Received(LINK_UART), "$GPGGA,");
    // The same sentence may be delivered more than once in 30 s, so the total is only a lower
    // bound. The loop below collects the distinct ones.
    EXPECT_GE(vGot.size(), vLogGga.size());
    std::vector<std::string> vSeen;
    for (const std::string& sLine : vGot) {
        // Each line must equal a recorded sentence character for character, so digits lost or
        // reformatted on the way to the client would fail here.
        EXPECT_NE(std::find(vLogGga.begin(), vLogGga.end(), sLine), vLogGga.end()) << sLine;
        if (std::find(vSeen.begin(), vSeen.end(), sLine) == vSeen.end()) {
            vSeen.push_back(sLine);
        }
    }
    EXPECT_EQ(vSeen.size(), vLogGga.size()) << "every fix of the recording arrives";
    // The plain GGA subscription was acknowledged with 0, yet these sentences are withheld from
    // it: the same input reaches one kind of subscriber and not the other.
    EXPECT_EQ(Count(Received(LINK_BT), "$GPGGA"), 0u);
}
