// The status reports of the remote protocol: the MSG query that subscribes a client to them, and
// sendMSG, through which the correction links, the static recorder, the firmware upgrade and the
// board bring-up tell every subscribed client what happened.

#include <cstdio>
#include <string>
#include <vector>

#include "common/ProtocolText.h"
#include "platform/Debug.h"
#include "platform/TimeZone.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"

namespace {

constexpr uint32_t kIdMsg = 27;
constexpr int32_t kRateStop = 0;
constexpr int32_t kRateOnChange = 201;
// The report's buffer, checksum and line end included.
constexpr size_t kReportSize = 512;
// "*hh\r\n" and the terminating NUL.
constexpr size_t kChecksumRoom = 6;

}  // namespace

int CmdMsgHandler::queryMSG(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2 || (pTask->nRate != kRateStop && pTask->nRate != kRateOnChange)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    (void)addTask(*pTask);
    sendAck(*pTask, ACK_OK);
    return 0;
}

int CmdMsgHandler::sendMSG(std::string_view sText, const void* pFailedLink) {
    const platform::SystemTimeT st = platform::LocalSystemTime();
    char acReport[kReportSize];
    const int nHead = std::snprintf(acReport, sizeof(acReport), "$PQDUR,MSG,2,1,%02d%02d%02d,%02d%02d%02d,", st.nHour,
                                    st.nMinute, st.nSecond, st.nDay, st.nMonth, st.nYear % 100);
    // A text longer than the room left is cut, so the closed report still fits the buffer.
    const size_t nRoom = sizeof(acReport) - kChecksumRoom - static_cast<size_t>(nHead);
    const std::string sReport =
        AppendNmeaChecksum(std::string(acReport, static_cast<size_t>(nHead)) + std::string(sText.substr(0, nRoom)));
    std::vector<CmdTaskT> vSubscribers;
    (void)findTasksByKey(kIdMsg, 'Q', vSubscribers);
    for (const CmdTaskT& oTask : vSubscribers) {
        const bool bOverFailedLink =
            pFailedLink != nullptr && ((oTask.nSelector == PORT_NTRIP && pFailedLink == m_pNtripComm.load()) ||
                                       (oTask.nSelector == PORT_SOURCE && pFailedLink == oTask.pSource));
        if (!bOverFailedLink) {
            (void)sendToPort(oTask, sReport.c_str(), static_cast<int>(sReport.size()));
        }
    }
    platform::DebugPrintf("%s", sReport.c_str());
    return 0;
}
