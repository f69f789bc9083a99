/*
 * Plays the client's side of the device: sentences go in on simulated lines, virtual time is moved
 * by hand, and whatever the links wrote is read back as text. SetUp lays down the device root,
 * port map and clock before it fetches the process-wide objects; StartLinks and StartBoard build
 * on those and are called afterwards. Task and StoredTasks go past the lines, straight to the
 * handler's parser and the database.
 */
#include "TasksFixture.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/ProtocolText.h"
#include "gnss/GPSDataComC.h"
#include "platform/Thread.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"
#include "store/TaskRecordT.h"

namespace taskstest {

std::string Sentence(const std::string& sBody) { return AppendNmeaChecksum("$" + sBody); }

std::string Ack(const std::string& sType, int nCode) {
    return AppendNmeaChecksum("$PQDUR,ACK," + sType + "," + std::to_string(nCode));
}


// The text is copied and then cleared, so call it while the engine is at rest: output captured
// between the two steps would be in neither this result nor the next.
std::vector<std::string> BoardCommands(platform::DebugCapture& oDebug) {
    std::vector<std::string> vCommands;
    const std::string sText = oDebug.Text();
    oDebug.Clear();
    const std::string sHead = "m_pCommGPS->write(";
    for (size_t i = sText.find(sHead); i != std::string::npos; i = sText.find(sHead, i + 1)) {
        const size_t nStart = i + sHead.size();
        // A command ends at the CR LF in front of the closing bracket, so a bracket inside the
        // command does not cut it short.
        vCommands.push_back(sText.substr(nStart, sText.find("\r\n)", nStart) - nStart));
    }
    return vCommands;
}

std::vector<std::string> LinesStartingWith(const std::string& sText, const std::string& sPrefix) {
    std::vector<std::string> vLines;
    size_t nStart = 0;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find("\r\n", nStart);
        if (nEnd == std::string::npos) {
            nEnd = sText.size();
        }
        const std::string sLine = sText.substr(nStart, nEnd - nStart);
        // With position 0, rfind tests only the start of the line; an empty prefix matches every
        // line.
        if (sLine.rfind(sPrefix, 0) == 0) {
            vLines.push_back(sLine);
        }
        // Skips the CR LF. For "A\r\nB" the start goes 0, 3, 6: the unterminated last line is
        // still taken, and 6 lies past the size of 4, which ends the loop.
        nStart = nEnd + 2;
    }
    return vLines;
}

void TasksFixture::SetUp() {
    // GTEST_SKIP returns from this function only, so a derived SetUp must test IsSkipped before it
    // uses the pointers set below.
    if (druvtest::RanInOwnProcess()) {
        GTEST_SKIP() << "run in a process of its own";
    }
    std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
    // The temporary stream closes at the end of the statement, so the port map is complete on disk
    // before the links are fetched.
    std::ofstream(m_oRoot.Path() + "/ports.conf")
        << "TTY2: sim:testboard\nTTY4: sim:testboard\nCOM8: sim:bt\nTTY3: sim:cable\n";
    // Kept for the life of the process: the packager's and the command queue's threads wait on it.
    static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
    m_pClock = s_pClock;
    (void)ConfigDatabaseC::getInstance();
    m_pHandler = CmdMsgHandler::getInstance();
    m_pBT = BTComm::getInstance();
    m_pUART = UARTComm::getInstance();
    m_pBoard = std::make_unique<sim::GnssBoardSimC>();
}

void TasksFixture::TearDown() {
    // Stop runs on a second thread while this one advances the clock; a wait on virtual time would
    // otherwise never end. The flag also keeps a skipped test from touching the null m_pBoard.
    if (m_bBoardStarted) {
        RunAdvancing([this] {
            EXPECT_TRUE(GPSDataComC::GetInstance()->Stop());
            m_pBoard->Stop();
        });
    }
}

void TasksFixture::StartLinks() {
    ASSERT_TRUE(m_pBT->Init());
    ASSERT_TRUE(m_pUART->Init());
    ASSERT_TRUE(m_pBT->Start());
    ASSERT_TRUE(m_pUART->Start());
    ASSERT_TRUE(m_pClock->Settle());
    // A remote device connects: the carrier drops and rises again.
    m_pBTLine->SetCarrier(false);
    // Settling after each carrier change lets the link see the drop and the rise as two events.
    ASSERT_TRUE(m_pClock->Settle());
    m_pBTLine->SetCarrier(true);
    ASSERT_TRUE(m_pClock->Settle());
    ASSERT_TRUE(m_pBT->isConnected());
}

void TasksFixture::StartBoard() {
    // The name must equal the one after "sim:" in ports.conf, and the peer is registered before
    // the link opens its ports.
    ASSERT_EQ(platform::RegisterSimSerialPeer("testboard", *m_pBoard), platform::kSerialOpenOk);
    ASSERT_TRUE(m_pBoard->Start());
    GPSDataComC* pLink = GPSDataComC::GetInstance();
    ASSERT_TRUE(pLink->Init());
    ASSERT_TRUE(pLink->Start());
    m_bBoardStarted = true;
    Advance(100);
}

void TasksFixture::Send(CLIENT_LINK eLink, const std::string& sSentence) {
    (void)(eLink == LINK_BT ? m_pBTLine : m_pUARTLine)->Write(sSentence);
}

// Drops what arrived earlier, so that the result holds only output that came after the send.
std::string TasksFixture::Exchange(CLIENT_LINK eLink, const std::string& sSentence, uint64_t nMs) {
    (void)Received(eLink);
    Send(eLink, sSentence);
    Advance(nMs);
    return Received(eLink);
}

void TasksFixture::Advance(uint64_t nMs) { m_pClock->Advance(nMs); }

std::string TasksFixture::Received(CLIENT_LINK eLink) {
    return (eLink == LINK_BT ? m_pBTLine : m_pUARTLine)->TakeAll();
}

void TasksFixture::RunAdvancing(const std::function<void()>& fn, uint64_t nLimitMs) {
    std::atomic<bool> bDone{false};
    platform::Thread oThread;
    ASSERT_TRUE(oThread.Start([&] {
        fn();
        bDone.store(true);
    }));
    const uint64_t nStart = m_pClock->Now();
    (void)m_pClock->Settle();
    // The limit counts virtual milliseconds in steps of 10, so the default of 120000 allows about
    // 12000 steps, however long they really take.
    while (!bDone.load() && m_pClock->Now() - nStart < nLimitMs) {
        m_pClock->Advance(10);
    }
    EXPECT_TRUE(bDone.load()) << "still running after " << nLimitMs << " ms";
    (void)oThread.JoinOrDetach(bDone.load() ? platform::kInfinite : 0);
}

void* TasksFixture::Source(CLIENT_LINK eLink) const {
    // The cast to the base comes before the conversion to void*: a base's address can differ from
    // the object's, and sources are told apart by the bare pointer.
    return eLink == LINK_BT ? static_cast<SerialLinkC*>(m_pBT) : static_cast<SerialLinkC*>(m_pUART);
}

CmdTaskT TasksFixture::Task(const std::string& sBody, CLIENT_LINK eLink) const {
    CmdTaskT oTask;
    oTask.sText = Sentence(sBody);
    EXPECT_TRUE(CmdMsgHandler::ParseMsg(oTask.sText, oTask.cLetter, oTask.sType, oTask.vFields)) << sBody;
    const CmdEntryT* pEntry = CmdMsgHandler::findCmdByType(oTask.sType.c_str());
    EXPECT_NE(pEntry, nullptr) << sBody;
    if (pEntry == nullptr) {
        return oTask;
    }
    oTask.nId = pEntry->nId;
    oTask.pszBoardLog = pEntry->pszBoardLog;
    // Letter in the low byte, command id above it: 'Q' (81) with id 1 gives 81 + 256 = 337.
    oTask.nKey = static_cast<uint32_t>(oTask.cLetter) + pEntry->nId * 256;
    const bool bQuery = oTask.cLetter == 'Q';
    // "PQDUQ,POS,5,4" gives selector 5 and rate 4. A query needs at least one field, since the
    // first is read unchecked; a missing rate becomes 0, and other letters get selector 255.
    oTask.nSelector = bQuery ? oTask.vFields[0].toInt() : 255;
    oTask.nRate = bQuery && oTask.vFields.size() >= 2 ? oTask.vFields[1].toInt() : 0;
    oTask.pSource = Source(eLink);
    return oTask;
}

std::vector<std::string> TasksFixture::StoredTasks() const {
    std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY> aRows;
    (void)ConfigDatabaseC::getInstance()->loadTasks(aRows);
    std::vector<std::string> vRows;
    for (const TaskRecordT& o : aRows) {
        // A serial number of -1 marks the first unused row; a full table ends with the array
        // instead.
        if (o.SN == -1) {
            break;
        }
        vRows.push_back(std::to_string(o.SN) + "|" + o.TaskMsg + "|" + std::to_string(o.SourcePort));
    }
    return vRows;
}

}  // namespace taskstest
