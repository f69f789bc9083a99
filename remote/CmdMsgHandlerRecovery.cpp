// The replay of the tasks at start-up: the internal subscriptions that keep the board's
// position, time, GGA and DOP logs running for the cached texts, then the client subscriptions
// stored in HCX_Task, each on the link it came from.

#include <array>
#include <string>

#include "common/ProtocolText.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "store/TaskRecordT.h"

namespace {

// Selector 4: the outputs of these tasks go to no link.
constexpr const char* kInternalQueries[] = {
    "$PQDUQ,ZDA,4,4", "$PQDUQ,POS,4,4,0", "$PQDUQ,GGA,4,4", "$PQDUQ,DOP,4,201", "$PQDUQ,TPV,4,4,0",
};

}  // namespace

void CmdMsgHandler::recoveryTasks() {
    // The replays are handled here, on this thread, so that the mute covers them and nothing
    // that clients send meanwhile on the consumer thread.
    s_bMute = true;
    platform::DebugPrintf("recoveryTasks............\n");
    for (const char* pszQuery : kInternalQueries) {
        const std::string sSentence = std::string(pszQuery) + "*" + NmeaChecksumHex(pszQuery, 1) + "\r\n";
        (void)handleSentence(sSentence.c_str(), nullptr, -1, 0);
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
        (void)handleSentence(oRow.TaskMsg.c_str(), getPortById(oRow.SourcePort), -1, oRow.SN);
    }
    s_bMute = false;
}
