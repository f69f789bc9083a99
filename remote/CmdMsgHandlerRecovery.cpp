// The replay of the tasks at start-up: the internal subscriptions that keep the board's
// position, time, GGA and DOP logs running for the cached texts, then the client subscriptions
// stored in HCX_Task, each on the link it came from.

#include <array>
#include <string>

#include "common/ProtocolText.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "store/ConfigDatabaseC.h"
#include "store/TaskRecordT.h"

namespace {

// Selector 4: the outputs of these tasks go to no link.
constexpr const char* kInternalQueries[] = {
    "$PQDUQ,ZDA,4,4", "$PQDUQ,POS,4,4,0", "$PQDUQ,GGA,4,4", "$PQDUQ,DOP,4,201", "$PQDUQ,TPV,4,4,0",
};

}  // namespace

void CmdMsgHandler::recoveryTasks() {
    // Queued for the one consumer, which handles them after whatever waits before them and
    // before what clients send next; each item carries its mute.
    HCXCmdDispatcherC* pQueue = HCXCmdDispatcherC::getInstance();
    platform::DebugPrintf("recoveryTasks............\n");
    for (const char* pszQuery : kInternalQueries) {
        const std::string sSentence = std::string(pszQuery) + "*" + NmeaChecksumHex(pszQuery, 1) + "\r\n";
        (void)pQueue->pushToBuffer(sSentence.c_str(), nullptr, -1, true, 0);
    }
    std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY> aRows;
    const int nLastSerialNumber = ConfigDatabaseC::getInstance()->loadTasks(aRows);
    {
        ScopedLockC lock(&m_csTaskList);
        m_nLastSerialNumber = nLastSerialNumber;
    }
    for (const TaskRecordT& oRow : aRows) {
        if (oRow.SN == -1 && oRow.SourcePort == -1) {
            break;
        }
        (void)pQueue->pushToBuffer(oRow.TaskMsg.c_str(), getPortById(oRow.SourcePort), -1, true, oRow.SN);
    }
}
