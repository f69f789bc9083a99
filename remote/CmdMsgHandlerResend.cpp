// The board's periodic logs sent again after the board firmware loader silenced the board but
// could not reset its loader.

#include "common/CriticalSectionC.h"
#include "remote/CmdMsgHandler.h"

void CmdMsgHandler::resendLogCommands() {
    ScopedLockC lock(&m_csBatch);
    for (const auto& [sLog, sCommand] : m_mapLogCommands) {
        (void)sendGPSCommand(sCommand.c_str(), static_cast<int>(sCommand.size()));
    }
}
