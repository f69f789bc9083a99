// The query handlers whose answers come from the GNSS board's output: position (POS, TPV, RTD,
// RTP), the NMEA sentences (GGA, GGALONG, ZDA and the NMEA group), DOP and the raw logs. Each
// checks the fields of its query, asks the board for the log that feeds its row, registers or
// ends the task and acknowledges. They run on a command consumer thread and block it while the
// board acknowledges; the RTP one-shot's answer is awaited by a timer, not on that thread.

#include <cstdio>
#include <string>
#include <vector>

#include "common/ProtocolText.h"
#include "common/RateCode.h"
#include "common/TrafficCounters.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Timers.h"
#include "remote/CmdMsgHandler.h"
#include "remote/LogRateListT.h"
#include "remote/ProtocolCodes.h"
#include "remote/StaticHandlerC.h"

namespace {

constexpr int32_t kRateStop = 0;
constexpr int32_t kRateOnce = 200;
constexpr int32_t kRateOnChange = 201;
constexpr int32_t kRate20Hz = 150;
constexpr int32_t kRawLastPeriodCode = 19;
constexpr uint32_t kIdRtd = 53;
constexpr const char* kDopLog = "psrdopa";
constexpr const char* kRefStationLog = "refstationinfoa";
constexpr uint32_t kAnswerWaitMs = 10000;
// Added before formatting hundredths, so that 0.2 s is written as 0.20 and not 0.19.
constexpr double kRounding = 0.000005;

bool FieldIs(const CmdTaskT& oTask, size_t nField, const char* pszText) {
    return nField < oTask.vFields.size() && oTask.vFields[nField].str() == pszText;
}

// The seconds of a period code (1 to 26); false for any other code.
bool PeriodOf(int32_t nRate, float& fSeconds) {
    return nRate > 0 && RateCodeToSeconds(static_cast<uint32_t>(nRate), fSeconds) == 1;
}

// "log <name> ontime <seconds>\r\n": whole seconds above 0.9 s, else hundredths.
std::string OntimeCommand(const std::string& sLog, float fSeconds) {
    char acCommand[128];
    if (fSeconds > 0.9f) {
        std::snprintf(acCommand, sizeof(acCommand), "log %s ontime %d\r\n", sLog.c_str(), static_cast<int>(fSeconds));
    } else {
        std::snprintf(acCommand, sizeof(acCommand), "log %s ontime %.2f\r\n", sLog.c_str(),
                      static_cast<double>(fSeconds) + kRounding);
    }
    return acCommand;
}

// Two waits for the reference station's answer that belong to the same client's one-shot task.
bool SameRefStationWait(const CmdTaskT& oWaiting, const CmdTaskT& oOneShot) {
    return oWaiting.nSelector == oOneShot.nSelector && oWaiting.pSource == oOneShot.pSource;
}

}  // namespace

void CmdMsgHandler::addTaskAndAck(const CmdTaskT& oTask, int nBoardResult) {
    if (nBoardResult != 1) {
        sendAck(oTask, ACK_BOARD_ERROR);
        return;
    }
    sendAck(oTask, ACK_OK);
    (void)addTask(oTask);
}

bool CmdMsgHandler::canRegister(const CmdTaskT& oTask) {
    CmdTaskT oProbe = oTask;
    if (oProbe.cLetter == 'Q' && oProbe.nRate == kRateOnce) {
        oProbe.cLetter = 'I';
        oProbe.nKey = 'I' + oProbe.nId * 256;
    }
    ScopedLockC lockList(&m_csTaskList);
    if (findActiveLocked(oProbe, false) != nullptr) {
        return true;
    }
    ScopedLockC lockFree(&m_csFreeSlots);
    return !m_vFreeSlots.empty();
}

bool CmdMsgHandler::hasSubscription(const CmdTaskT& oTask) {
    ScopedLockC lock(&m_csTaskList);
    return findActiveLocked(oTask, false) != nullptr;
}

int CmdMsgHandler::writeTaskCommands(const CmdTaskT& oTask, const std::vector<std::string>& vCommands,
                                     bool bSubscribed) {
    if (oTask.nRate == kRateStop && !bSubscribed) {
        // Nothing to end: the board and the other subscribers of the log are left alone.
        return 1;
    }
    if (oTask.nRate == kRateStop || !bSubscribed) {
        return writeGPSComm(vCommands);
    }
    // The subscription it replaces was counted already.
    LogRateListT oList;
    oList.vCommands = vCommands;
    return writeGPSComm(oList);
}

void CmdMsgHandler::queryOnce(const CmdTaskT& oTask, const std::string& sBoardLog) {
    if (!canRegister(oTask)) {
        sendAck(oTask, ACK_FAILED);
        return;
    }
    (void)waitImmediateResponse(oTask, {"log " + sBoardLog + " once\r\n"});
}

void CmdMsgHandler::subscribeLogRate(CmdTaskT& oTask) {
    float& fCurrent = logPeriodCell(oTask.pszBoardLog);
    const float fBefore = fCurrent;
    LogRateListT oList;
    if (oTask.nRate == kRateStop) {
        (void)updateLogRate(oTask, fCurrent, oList);
    } else {
        float fSeconds = 0.0f;
        if (!PeriodOf(oTask.nRate, fSeconds)) {
            sendAck(oTask, ACK_FORMAT_ERROR);
            return;
        }
        if (!canRegister(oTask)) {
            sendAck(oTask, ACK_FAILED);
            return;
        }
        (void)addLogRate(oTask, fCurrent, oList);
    }
    if (oTask.nId == kIdRtd) {
        ResetBaseNtripBytes();
        ResetBaseRadioBytes();
        ResetRoverNtripBytes();
        ResetRoverRadioBytes();
    }
    const int nResult = writeGPSComm(oList);
    if (nResult != 1) {
        // The board still logs at the period it had: the cell and the decimations follow it.
        ScopedLockC lock(&m_csTaskList);
        fCurrent = fBefore;
        setLogDecimationsLocked(oTask.pszBoardLog, fBefore);
    }
    addTaskAndAck(oTask, nResult);
}

int CmdMsgHandler::queryPOS(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
    } else if (pTask->nRate == kRateOnce) {
        queryOnce(*pTask, pTask->pszBoardLog);
    } else {
        subscribeLogRate(*pTask);
    }
    return 0;
}

int CmdMsgHandler::queryTPV(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 3 || !IsValidPortCode(pTask->vFields[0]) || !FieldIs(*pTask, 2, "0")) {
        sendAck(*pTask, ACK_BAD_PARAM);
    } else if (pTask->nRate == kRateOnce) {
        std::string sTpv;
        {
            ScopedLockC lock(&m_csTpv);
            sTpv = m_sLastTpv;
        }
        (void)sendToPort(*pTask, sTpv.c_str(), -1);
    } else {
        subscribeLogRate(*pTask);
    }
    return 0;
}

int CmdMsgHandler::queryGGA(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
    } else if (pTask->nRate == kRateOnce) {
        {
            ScopedLockC lock(&m_csGga);
            m_sLastGga.clear();
        }
        queryOnce(*pTask, pTask->pszBoardLog);
    } else {
        subscribeLogRate(*pTask);
    }
    return 0;
}

// GGALONG and ZDA follow the POS scheme with the board log and period of their own row.
int CmdMsgHandler::queryGGALONG(CmdTaskT* pTask) { return queryPOS(pTask); }

int CmdMsgHandler::queryZDA(CmdTaskT* pTask) { return queryPOS(pTask); }

int CmdMsgHandler::queryNMEA(CmdTaskT* pTask) {
    CmdTaskT& oTask = *pTask;
    if (oTask.vFields.size() < 2) {
        sendAck(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const std::string sLog = oTask.pszBoardLog;
    if (oTask.nRate == kRateOnce) {
        queryOnce(oTask, sLog);
        return 0;
    }
    std::vector<std::string> vCommands;
    if (oTask.nRate == kRateStop) {
        vCommands.push_back("unlog " + sLog + "\r\n");
    } else {
        float fSeconds = 0.0f;
        if (!PeriodOf(oTask.nRate, fSeconds)) {
            sendAck(oTask, ACK_FORMAT_ERROR);
            return 0;
        }
        if (!canRegister(oTask)) {
            sendAck(oTask, ACK_FAILED);
            return 0;
        }
        oTask.fPeriod = fSeconds;
        vCommands.push_back(OntimeCommand(sLog, fSeconds));
    }
    addTaskAndAck(oTask, writeTaskCommands(oTask, vCommands, hasSubscription(oTask)));
    return 0;
}

int CmdMsgHandler::queryRAW(CmdTaskT* pTask) {
    CmdTaskT& oTask = *pTask;
    if (oTask.vFields.size() < 2 ||
        (oTask.nSelector != PORT_SOURCE && oTask.nSelector != PORT_UART && oTask.nSelector != PORT_BT)) {
        sendAck(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    int nResult = 0;
    if (oTask.nRate == kRateStop) {
        // Counted like the recorder's own lists: a recording keeps its raw logs.
        nResult = writeTaskCommands(oTask, StaticHandlerC::GetUnlogCommands(), hasSubscription(oTask));
    } else if ((oTask.nRate >= 1 && oTask.nRate <= kRawLastPeriodCode) || oTask.nRate == kRate20Hz) {
        if (!canRegister(oTask)) {
            sendAck(oTask, ACK_FAILED);
            return 0;
        }
        // Code 150 (0.05 s) is no period of the table, but its seconds are what the lists need.
        float fSeconds = 0.0f;
        (void)RateCodeToSeconds(static_cast<uint32_t>(oTask.nRate), fSeconds);
        nResult = writeTaskCommands(oTask, StaticHandlerC::GetLogCommands(fSeconds), hasSubscription(oTask));
    } else {
        sendAck(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    addTaskAndAck(oTask, nResult);
    return 0;
}

int CmdMsgHandler::queryDOP(CmdTaskT* pTask) {
    CmdTaskT& oTask = *pTask;
    if (oTask.vFields.size() < 2 || !IsValidPortCode(oTask.vFields[0])) {
        sendAck(oTask, ACK_FORMAT_ERROR);
        return 0;
    }
    std::string sCommand;
    switch (oTask.nRate) {
        case kRateOnce:
            queryOnce(oTask, kDopLog);
            return 0;
        case kRateStop:
            sCommand = std::string("unlog ") + kDopLog + "\r\n";
            break;
        case kRateOnChange:
            if (!canRegister(oTask)) {
                sendAck(oTask, ACK_FAILED);
                return 0;
            }
            sCommand = std::string("log ") + kDopLog + " onchanged\r\n";
            break;
        default:
            sendAck(oTask, ACK_FORMAT_ERROR);
            return 0;
    }
    addTaskAndAck(oTask, writeTaskCommands(oTask, {sCommand}, hasSubscription(oTask)));
    return 0;
}

int CmdMsgHandler::queryRTD(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2 || !FieldIs(*pTask, 0, "0") || FieldIs(*pTask, 1, "201")) {
        sendAck(*pTask, ACK_BAD_PARAM);
    } else if (pTask->nRate == kRateOnce) {
        std::string sRtd;
        {
            ScopedLockC lock(&m_csRtd);
            sRtd = m_sLastRtd;
        }
        (void)sendToPort(*pTask, sRtd.c_str(), -1);
    } else {
        subscribeLogRate(*pTask);
    }
    return 0;
}

int CmdMsgHandler::queryRTP(CmdTaskT* pTask) {
    CmdTaskT& oTask = *pTask;
    if (oTask.vFields.size() < 3 || !FieldIs(oTask, 0, "0") || !FieldIs(oTask, 2, "0")) {
        sendAck(oTask, ACK_BAD_PARAM);
        return 0;
    }
    const bool bSubscribed = hasSubscription(oTask);
    std::string sCommand;
    switch (oTask.nRate) {
        case kRateOnce:
            queryRefStationOnce(oTask);
            return 0;
        case kRateStop:
            (void)removeTask(oTask);
            sCommand = std::string("unlog ") + kRefStationLog + "\r\n";
            break;
        case kRateOnChange:
            oTask.nDecimation = 1;
            sCommand = std::string("log ") + kRefStationLog + " onchanged\r\n";
            break;
        default:
            sendAck(oTask, ACK_FORMAT_ERROR);
            return 0;
    }
    if (oTask.nRate != kRateStop && !canRegister(oTask)) {
        sendAck(oTask, ACK_FAILED);
        return 0;
    }
    addTaskAndAck(oTask, writeTaskCommands(oTask, {sCommand}, bSubscribed));
    return 0;
}

void CmdMsgHandler::queryRefStationOnce(const CmdTaskT& oTask) {
    if (!canRegister(oTask)) {
        sendAck(oTask, ACK_FAILED);
        return;
    }
    freeExpiredRefStationWaits();
    CmdTaskT oOneShot = oTask;
    oOneShot.cLetter = 'I';
    oOneShot.nKey = 'I' + oOneShot.nId * 256;
    // The board sends the log right after its "<OK": the one-shot task must exist before, and
    // an answer that comes before the acknowledgement is held until the acknowledgement is out.
    {
        ScopedLockC lock(&m_csHeldRtp);
        m_bHoldRtp = true;
        m_sHeldRtp.clear();
    }
    (void)addTask(oTask);
    const bool bTaken =
        writeGPSComm(std::vector<std::string>{std::string("log ") + kRefStationLog + " once\r\n"}) == 1;
    if (bTaken) {
        sendAck(oTask, ACK_OK);
    }
    std::string sHeld;
    {
        ScopedLockC lock(&m_csHeldRtp);
        m_bHoldRtp = false;
        sHeld.swap(m_sHeldRtp);
        if (bTaken && sHeld.empty()) {
            awaitRefStationLocked(oOneShot);
        }
    }
    if (!bTaken) {
        (void)removeTask(oOneShot);
        sendAck(oTask, ACK_BOARD_ERROR);
    } else if (!sHeld.empty()) {
        (void)sendToPort(oTask, sHeld.c_str(), -1);
    }
}

void CmdMsgHandler::awaitRefStationLocked(const CmdTaskT& oOneShot) {
    // A repeated query of the same client replaces its earlier wait; that timer then finds nothing.
    std::erase_if(m_vRtpWaits, [&oOneShot](const RtpWaitT& o) { return SameRefStationWait(o.oOneShot, oOneShot); });
    const uint32_t nTimer = platform::SetTimer(kAnswerWaitMs, kAnswerWaitMs, platform::TimerKind::kOneShot,
                                               [this](uint32_t nId) { freeUnansweredRefStation(nId); });
    m_vRtpWaits.push_back(RtpWaitT{nTimer, platform::NowMs(), oOneShot});
}

void CmdMsgHandler::freeExpiredRefStationWaits() {
    ScopedLockC lock(&m_csHeldRtp);
    const uint64_t nNow = platform::NowMs();
    std::erase_if(m_vRtpWaits, [this, nNow](const RtpWaitT& o) {
        if (nNow - o.nSinceMs < kAnswerWaitMs) {
            return false;
        }
        freeRefStationTask(o.oOneShot);
        return true;
    });
}

void CmdMsgHandler::freeUnansweredRefStation(uint32_t nTimerId) {
    {
        ScopedLockC lock(&m_csHeldRtp);
        std::erase_if(m_vRtpWaits, [this, nTimerId](const RtpWaitT& o) {
            if (o.nTimer != nTimerId) {
                return false;
            }
            freeRefStationTask(o.oOneShot);
            return true;
        });
    }
    (void)platform::KillTimer(nTimerId);
}

void CmdMsgHandler::freeRefStationTask(const CmdTaskT& oOneShot) {
    // A board that took the command but sent no log: the one-shot task must not stay.
    platform::DebugPrintf("queryRTP no REFSTATIONINFOA within %u ms: one-shot task freed\n",
                          static_cast<unsigned>(kAnswerWaitMs));
    (void)removeTask(oOneShot);
}

void CmdMsgHandler::endRefStationWaitLocked(const CmdTaskT& oOneShot) {
    std::erase_if(m_vRtpWaits, [&oOneShot](const RtpWaitT& o) { return SameRefStationWait(o.oOneShot, oOneShot); });
}
