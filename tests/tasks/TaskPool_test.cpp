// The task records and their rows in HCX_Task: which subscriptions overwrite each other, which
// removals find their task, what is stored, and the pool of 100 records with removed records
// held back until the next board line.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "TasksFixture.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"

using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

class TaskPool : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        StartLinks();
    }
    std::vector<CmdTaskT> Active(uint32_t nId, char cLetter = 'Q') {
        std::vector<CmdTaskT> v;
        (void)m_pHandler->findTasksByKey(nId, cLetter, v);
        return v;
    }
    std::string Row(int nSN, const std::string& sBody, int nPort) {
        return std::to_string(nSN) + "|" + Sentence(sBody) + "|" + std::to_string(nPort);
    }
};

}  // namespace

TEST_F(TaskPool, SelectorZeroKeepsOneTaskPerLinkAnOutputLinkOnlyOne) {
    // Answer on the requesting link: one task and one row per link.
    (void)m_pHandler->addTask(Task("PQDUQ,POS,0,4", LINK_BT));
    (void)m_pHandler->addTask(Task("PQDUQ,POS,0,4", LINK_UART));
    EXPECT_EQ(Active(1).size(), 2u);
    EXPECT_EQ(StoredTasks(), (std::vector<std::string>{Row(1, "PQDUQ,POS,0,4", 5), Row(2, "PQDUQ,POS,0,4", 1)}));
    // A named output link: the second query overwrites the first and its row.
    (void)m_pHandler->addTask(Task("PQDUQ,GSV,5,4", LINK_BT));
    (void)m_pHandler->addTask(Task("PQDUQ,GSV,5,12", LINK_UART));
    const std::vector<CmdTaskT> vGsv = Active(9);
    ASSERT_EQ(vGsv.size(), 1u);
    EXPECT_EQ(vGsv[0].nRate, 12);
    EXPECT_EQ(vGsv[0].nSerialNumber, 3);
    EXPECT_EQ(StoredTasks().back(), Row(3, "PQDUQ,GSV,5,12", 5));
    // GGA, GGALONG and one-shot tasks are never stored.
    (void)m_pHandler->addTask(Task("PQDUQ,GGA,0,4", LINK_BT));
    (void)m_pHandler->addTask(Task("PQDUQ,GGALONG,0,4", LINK_BT));
    (void)m_pHandler->addTask(Task("PQDUQ,ZDA,0,200", LINK_BT));
    EXPECT_EQ(Active(3).size(), 1u);
    EXPECT_EQ(Active(5, 'I').size(), 1u);
    EXPECT_EQ(StoredTasks().size(), 3u);
}

TEST_F(TaskPool, RemovalFindsATaskOfAnOutputLinkFromAnyLink) {
    (void)m_pHandler->addTask(Task("PQDUQ,POS,5,4", LINK_BT));
    (void)m_pHandler->addTask(Task("PQDUQ,DOP,0,201", LINK_BT));
    // Another link overwrote the selector-5 task; the first link can still end it.
    (void)m_pHandler->addTask(Task("PQDUQ,POS,5,2", LINK_UART));
    (void)m_pHandler->addTask(Task("PQDUQ,POS,5,0", LINK_BT));
    EXPECT_TRUE(Active(1).empty());
    // An answer-on-the-source task belongs to its link alone.
    (void)m_pHandler->addTask(Task("PQDUQ,DOP,0,0", LINK_UART));
    EXPECT_EQ(Active(18).size(), 1u);
    EXPECT_EQ(StoredTasks(), std::vector<std::string>{Row(2, "PQDUQ,DOP,0,201", 5)});
    // Ending a subscription that does not exist changes nothing.
    (void)m_pHandler->removeTask(Task("PQDUQ,GSV,0,0", LINK_BT));
    EXPECT_EQ(Active(18).size(), 1u);
    EXPECT_EQ(StoredTasks().size(), 1u);
    (void)m_pHandler->addTask(Task("PQDUQ,DOP,0,0", LINK_BT));
    EXPECT_TRUE(Active(18).empty());
    EXPECT_TRUE(StoredTasks().empty());
}

TEST_F(TaskPool, AFullPoolRegistersAndStoresNothingUntilABoardLineFreesARecord) {
    // GGA tasks are not stored, so the table stays empty while the pool fills.
    for (int nSelector = 1000; nSelector < 1100; ++nSelector) {
        (void)m_pHandler->addTask(Task("PQDUQ,GGA," + std::to_string(nSelector) + ",4", LINK_UART));
    }
    ASSERT_EQ(Active(3).size(), 100u);
    const CmdTaskT oNew = Task("PQDUQ,POS,0,4", LINK_BT);
    EXPECT_FALSE(m_pHandler->canRegister(oNew));
    EXPECT_TRUE(m_pHandler->canRegister(Task("PQDUQ,GGA,1007,12", LINK_BT))) << "it would overwrite";
    (void)m_pHandler->addTask(oNew);
    EXPECT_TRUE(Active(1).empty());
    EXPECT_TRUE(StoredTasks().empty()) << "no row for a task that got no record";
    // A removed record waits among the released ones until the next board line.
    (void)m_pHandler->removeTask(Task("PQDUQ,GGA,1007,0", LINK_BT));
    EXPECT_FALSE(m_pHandler->canRegister(oNew));
    (void)m_pHandler->handleGPSResponse("$GPZDA,123456.00,24,12,2009,00,00*6F");
    EXPECT_TRUE(m_pHandler->canRegister(oNew));
    (void)m_pHandler->addTask(oNew);
    EXPECT_EQ(Active(1).size(), 1u);
    EXPECT_EQ(StoredTasks(), std::vector<std::string>{Row(1, "PQDUQ,POS,0,4", 5)});
}

TEST_F(TaskPool, FoundTasksAreCopiesThatStayWholeWhileOtherThreadsRecycleTheRecords) {
    // One thread registers and removes subscriptions, one recycles records as board lines come
    // in, one reads the tasks as the status reports do.
    std::atomic<bool> bStop{false};
    std::atomic<int> nTorn{0};
    platform::Thread oWriter;
    platform::Thread oPackager;
    ASSERT_TRUE(oWriter.Start([&] {
        for (int n = 0; !bStop.load(); n = (n + 1) % 50) {
            const std::string sSelector = std::to_string(1000 + n);
            (void)m_pHandler->addTask(Task("PQDUQ,GGA," + sSelector + ",4", LINK_UART));
            (void)m_pHandler->removeTask(Task("PQDUQ,GGA," + sSelector + ",0", LINK_UART));
        }
    }));
    ASSERT_TRUE(oPackager.Start([&] {
        while (!bStop.load()) {
            (void)m_pHandler->handleGPSResponse("$GPZDA,123456.00,24,12,2009,00,00*6F");
        }
    }));
    for (int nRound = 0; nRound < 2000; ++nRound) {
        std::vector<CmdTaskT> vTasks;
        (void)m_pHandler->findTasksByKey(3, 'Q', vTasks);
        for (const CmdTaskT& o : vTasks) {
            if (o.sText != Sentence("PQDUQ,GGA," + std::to_string(o.nSelector) + ",4")) {
                ++nTorn;
            }
        }
    }
    bStop.store(true);
    EXPECT_TRUE(oWriter.Join(10000));
    EXPECT_TRUE(oPackager.Join(10000));
    EXPECT_EQ(nTorn.load(), 0);
}
