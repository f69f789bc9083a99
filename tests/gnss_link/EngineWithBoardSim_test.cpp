// The command engine and the board links against the board simulator itself on in-process
// lines: what the board logs follows what the engine asked for, on the virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "common/ProtocolText.h"
#include "gnss/GPSDataComC.h"
#include "platform/Clock.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "remote/LogRateListT.h"
#include "remote/UARTComm.h"
#include "sim/GnssBoardSimC.h"
#include "store/ConfigDatabaseC.h"

namespace {

// The output function is a plain function without captured state, so its count is global. It is
// never reset; PosLinesDuring works with differences.
std::atomic<int> g_nPosLines{0};

// The POS row's output as the remote protocol does it, counting what reaches the tasks.
int CountingPosOutput(CmdMsgHandler* pHandler, const char* pData, int /*nLength*/) {
    // Counted before outputToTasks applies the subscriptions, so the number shows what the board
    // logs and not what each subscriber receives.
    ++g_nPosLines;
    pHandler->setLastPOS(pData);
    return pHandler->outputToTasks(1, pData, pHandler->getAckEvent(1));
}

CmdTaskT PosQuery(int32_t nSelector, int32_t nRate) {
    CmdTaskT o;
    o.nId = 1;
    o.cLetter = 'Q';
    // The same key layout as a parsed query: the letter plus the id times 256, here 81 + 256 =
    // 337.
    o.nKey = 'Q' + 256;
    o.sType = "POS";
    o.pszBoardLog = "bestposa";
    o.nSelector = nSelector;
    o.nRate = nRate;
    o.sText = AppendNmeaChecksum("$PQDUQ,POS," + std::to_string(nSelector) + "," + std::to_string(nRate));
    return o;
}

class EngineWithBoardSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        // "board" is the name under which the simulator is registered below, so TTY2 and TTY4 both
        // lead to it. The file has to exist before the link is started.
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY2: sim:board\nTTY4: sim:board\nTTY3: sim:uart\n";
        (void)ConfigDatabaseC::getInstance();
        m_pHandler = CmdMsgHandler::getInstance();
        CmdMsgHandler::s_CmdTable[0].pfnOutput = CountingPosOutput;
        ASSERT_EQ(platform::RegisterSimSerialPeer("board", m_oBoard), platform::kSerialOpenOk);
        ASSERT_TRUE(m_oBoard.Start());
        m_pLink = GPSDataComC::GetInstance();
        ASSERT_TRUE(m_pLink->Init());
        ASSERT_TRUE(m_pLink->Start());
        m_oClock.Advance(100);
    }
    void TearDown() override {
        // Stopping runs while the clock advances, so that waits on virtual time can end. The link
        // goes first, while the board is still there.
        RunAdvancing([this] { EXPECT_TRUE(m_pLink->Stop()); });
        m_oBoard.Stop();
    }

    // Runs fn on a platform thread while the clock advances in 10 ms steps.
    void RunAdvancing(const std::function<void()>& fn) {
        std::atomic<bool> bDone{false};
        platform::Thread oThread;
        ASSERT_TRUE(oThread.Start([&] {
            fn();
            bDone.store(true);
        }));
        // At most 6000 steps of 10 ms, or 60 s of virtual time. A call that is still running then
        // fails the test instead of blocking it.
        for (int i = 0; i < 6000 && !bDone.load(); ++i) {
            m_oClock.Advance(10);
        }
        EXPECT_TRUE(bDone.load());
        (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
    }
    int Join(CmdTaskT& oTask) {
        int nResult = 0;
        RunAdvancing([&] {
            LogRateListT oList;
            if (m_pHandler->addLogRate(oTask, m_pHandler->logPeriodCell(oTask.pszBoardLog), oList) == 0) {
                return;
            }
            nResult = m_pHandler->writeGPSComm(oList);
            // As with a real query, the task is added after the board has accepted the batch.
            if (nResult == 1) {
                (void)m_pHandler->addTask(oTask);
            }
        });
        return nResult;
    }
    int Leave(CmdTaskT& oTask) {
        int nResult = 0;
        RunAdvancing([&] {
            LogRateListT oList;
            (void)m_pHandler->updateLogRate(oTask, m_pHandler->logPeriodCell(oTask.pszBoardLog), oList);
            nResult = m_pHandler->writeGPSComm(oList);
        });
        return nResult;
    }
    // BESTPOSA lines that reached the POS output during nMs.
    int PosLinesDuring(uint64_t nMs) {
        // The clock moves in the test's own thread here, so lines logged in exactly nMs are
        // counted.
        const int nBefore = g_nPosLines.load();
        m_oClock.Advance(nMs);
        return g_nPosLines.load() - nBefore;
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    sim::GnssBoardSimC m_oBoard;
    CmdMsgHandler* m_pHandler = nullptr;
    GPSDataComC* m_pLink = nullptr;
};

}  // namespace

// The first second after each change is left out, because it may mix lines of the old and new
// period. Then 5000 ms give 5 lines at 1 s and 25 at 0.2 s. The 25 also show that the two
// subscribers share one log, since separate logs would give 30.
TEST_F(EngineWithBoardSimTest, TheBoardLogsAtTheMergedPeriodAndStopsAtTheLastLeave) {
    CmdTaskT oSlow = PosQuery(1, 4);  // 1 s
    CmdTaskT oFast = PosQuery(2, 2);  // 0.2 s
    ASSERT_EQ(Join(oSlow), 1);
    (void)PosLinesDuring(1000);
    EXPECT_EQ(PosLinesDuring(5000), 5);
    ASSERT_EQ(Join(oFast), 1);  // the board now logs every 0.2 s
    (void)PosLinesDuring(1000);
    EXPECT_EQ(PosLinesDuring(5000), 25);
    ASSERT_EQ(Leave(oFast), 1);
    (void)PosLinesDuring(1000);
    EXPECT_EQ(PosLinesDuring(5000), 5);
    ASSERT_EQ(Leave(oSlow), 1);  // "unlog bestposa"
    (void)PosLinesDuring(1000);
    EXPECT_EQ(PosLinesDuring(5000), 0);
}

TEST_F(EngineWithBoardSimTest, ASilentBoardFailsTheBatchAfterItsRetries) {
    // The fault is set after SetUp, so the link is already running when the board falls silent.
    // Join then gives a result other than 1 and adds no task. Seven tries of 3 s take 21 s, well
    // within the 60 s of RunAdvancing.
    m_oBoard.SetFault(sim::BOARD_FAULT::FAULT_SILENT);
    CmdTaskT oSlow = PosQuery(1, 4);
    EXPECT_NE(Join(oSlow), 1);
    EXPECT_EQ(PosLinesDuring(5000), 0);
}
