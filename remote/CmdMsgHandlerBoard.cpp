// The board-command engine of the command handler (commands to the GNSS board, batches with
// retries, log subscriptions merged by period, one-shot queries, version and position), and the
// active-task list with the routing of board output that the engine's subscriptions feed.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/ProtocolText.h"
#include "common/RateCode.h"
#include "common/ResultCodes.h"
#include "common/TimeStamp.h"
#include "gnss/BestPosParserC.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/WorkModeHandlerC.h"
#include "links/NtripCommC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Wait.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgBoardOutputC.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "remote/StaticHandlerC.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"

namespace {

// Longest wait for the board's acknowledgement of one command. A silent board costs this time for
// each attempt, so the retries multiply it.
constexpr uint32_t kCommandWaitMs = 3000;
constexpr uint32_t kVersionWaitMs = 4000;
constexpr uint32_t kAnswerWaitMs = 10000;
// Attempts after the first one. With the first attempt and a silent board, one command can hold
// its batch for 7 x 3 s = 21 s.
constexpr int kCommandRetries = 6;
// Together with kPositionPauseMs this bounds the search for a position in base mode to 5 x 1.2 s =
// 6 s, plus the commands around it.
constexpr int kPositionPasses = 5;
constexpr uint32_t kPositionPauseMs = 1200;
// Periods are computed floats, so two that differ by no more than a millisecond count as the same
// and cause no new command to the board.
constexpr float kPeriodEpsilon = 0.001f;
constexpr float kMinMergedPeriod = 0.04f;  // a current period above this is merged by GCD
// Periods are stored as 32-bit floats but computed in double, so that 0.2 s reads back as 20
// hundredths (0.2f x 100 in float arithmetic truncates to 19).
constexpr double kRounding = 0.000005;
// Rate code of a one-shot query. addTask turns a 'Q' task with this rate into an 'I' task.
constexpr int32_t kRateOnce = 200;
constexpr uint32_t kIdPos = 1;
constexpr uint32_t kIdGga = 3;
constexpr uint32_t kIdGgaLong = 4;
constexpr uint32_t kIdZda = 5;
constexpr uint32_t kIdLog = 16;
constexpr uint32_t kIdRtp = 54;
// Task keys are the letter plus the id times 256, here 83 + 16 x 256 = 4179. Tasks with this key
// are matched by the key alone when they are removed.
constexpr uint32_t kLogSettingKey = 'S' + kIdLog * 256;

// The word "freset" matters beyond the board: sendWithRetries looks for it and sends such a
// command a single time.
constexpr const char* kResetCommands[] = {
    "freset gpsalmanac\r\n",    "freset gpsephem\r\n",     "freset gloalmanac\r\n",  "freset gloephem\r\n",
    "freset bdsalmanac\r\n",    "freset bdsephemeris\r\n", "freset sbasalmanac\r\n", "freset galfnav_eph\r\n",
    "freset galinav_eph\r\n",   "freset galfnav_alm\r\n",  "freset galinav_alm\r\n", "freset qzssalmanac\r\n",
    "freset qzssephemeris\r\n",
};

// The words of a command without its CR and LF, cut at blanks.
std::vector<std::string> CommandWords(const std::string& sCommand) {
    // The result holds at least one word, even for an empty command, so callers may read word 0
    // unchecked. Two blanks in a row give an empty word between them. "log versiona once\r\n"
    // gives "log", "versiona", "once".
    std::vector<std::string> vWords;
    std::string sWord;
    for (char c : sCommand) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == ' ') {
            vWords.push_back(sWord);
            sWord.clear();
        } else {
            sWord += c;
        }
    }
    vWords.push_back(sWord);
    return vWords;
}

// "log <name> ontime <period>\r\n": whole seconds above 0.9 s, else hundredths.
std::string OntimeCommand(const std::string& sLog, float fPeriod) {
    char acCommand[128];
    if (fPeriod > 0.9f) {
        std::snprintf(acCommand, sizeof(acCommand), "log %s ontime %d\r\n", sLog.c_str(), static_cast<int>(fPeriod));
    } else {
        std::snprintf(acCommand, sizeof(acCommand), "log %s ontime %.2f\r\n", sLog.c_str(),
                      static_cast<double>(fPeriod) + kRounding);
    }
    return acCommand;
}

// The common period of two periods, by the GCD of their hundredths of a second.
float MergedPeriod(float fA, float fB) {
    // The GCD needs whole numbers. Periods of 0.2 s and 0.5 s become 20 and 50, their GCD is 10,
    // and the merged period is 0.1 s, from which both can be served by skipping lines.
    const uint32_t nA = static_cast<uint32_t>(static_cast<double>(fA) * 100.0);
    const uint32_t nB = static_cast<uint32_t>(static_cast<double>(fB) * 100.0);
    return static_cast<float>(Gcd(nA, nB) * 0.01);
}

// How many board lines make one line for the task. For a 1 s task on a 0.2 s log the plain
// quotient is slightly below 5, because 0.2f is a little above 0.2, and would be cut to 4; the
// rounding term lifts it to 5. A log period of 0 gives 1, so no line is skipped.
int32_t Decimation(float fTaskPeriod, float fLogPeriod) {
    return fLogPeriod > 0.0f ? static_cast<int32_t>((fTaskPeriod + kRounding) / static_cast<double>(fLogPeriod)) : 1;
}

// A periodic subscription of a board log: a query whose rate is a period.
bool IsPeriodicTask(const CmdTaskT& oTask) { return oTask.cLetter == 'Q' && oTask.fPeriod > 0.0f; }

// The active task that oTask overwrites or removes: the same key and selector, and the same
// source unless the selector names an output link of its own (any selector other than 0).
bool SameSubscription(const CmdTaskT& oActive, const CmdTaskT& oTask, bool bAnySource) {
    // With PORT_SOURCE the output returns to the link that asked, so two links may hold the same
    // query side by side. With a named output link the asking link does not matter, and a second
    // request replaces the first.
    return oActive.nKey == oTask.nKey && oActive.nSelector == oTask.nSelector &&
           (bAnySource || oActive.pSource == oTask.pSource || oTask.nSelector != PORT_SOURCE);
}

// The first aPieces.size() pieces of a text split at "," as StringC::split makes them (a "," at
// the very end adds no piece); returns how many there are, up to that size.
size_t LeadingPieces(std::string_view sText, std::array<std::string_view, 3>& aPieces) {
    // The pieces are views into sText and copy nothing, so the text must outlive them. "$GPGGA,,"
    // gives two pieces, the head and an empty one, since the last comma ends the text. An empty
    // text gives one empty piece.
    size_t nCount = 0;
    size_t nPos = 0;
    while (nCount < aPieces.size()) {
        const size_t nComma = sText.find(',', nPos);
        if (nComma == std::string_view::npos) {
            if (nPos < sText.size() || sText.empty()) {
                aPieces[nCount++] = sText.substr(nPos);
            }
            break;
        }
        aPieces[nCount++] = sText.substr(nPos, nComma - nPos);
        nPos = nComma + 1;
        if (nPos >= sText.size()) {
            break;
        }
    }
    return nCount;
}

}  // namespace

// The link may be null. Code that writes to the board loads the pointer once into a local variable
// and tests that copy, so a change in between cannot slip past the test.
void CmdMsgHandler::setCommGPS(GPSDataComC* pLink) { m_pCommGPS.store(pLink); }

void CmdMsgHandler::setCommGPS2(GPSDataCom2C* pLink) { m_pCommGPS2.store(pLink); }

BoardOutputSinkC* CmdMsgHandler::getBoardOutputSink() {
    // Built at the first call and kept until the program ends, bound to the handler that made this
    // call.
    static CmdMsgBoardOutputC s_oSink(*this);
    return &s_oSink;
}

// Sends one command and returns the board's acknowledgement code. A negative nLength means the
// text ends at its zero byte. A null text, a missing link or a failed write gives NVT_ACK_ERROR
// without waiting.
uint32_t CmdMsgHandler::sendGPSCommand(const char* pszCommand, int nLength) {
    if (pszCommand == nullptr) {
        return NVT_ACK_ERROR;
    }
    // There is a single acknowledgement code and a single event for all commands, so the lock is
    // kept until the answer or the timeout. Otherwise two senders could take each other's answer.
    ScopedLockC lock(&m_csCommand);
    // Code and event are cleared before the write. Done after it, a fast answer could be wiped
    // out; not done at all, the answer to the previous command could count for this one.
    geNvtAck.store(NVT_ACK_NONE);
    m_hNvtAck->Reset();
    const std::string sCommand =
        nLength < 0 ? std::string(pszCommand) : std::string(pszCommand, static_cast<size_t>(nLength));
    platform::DebugPrintf("[%s]m_pCommGPS->write(%s)", FormatTimeStamp(), sCommand.c_str());
    GPSDataComC* pLink = m_pCommGPS.load();
    if (pLink == nullptr || pLink->Write(pszCommand, nLength) != RESULT_SUCCESS) {
        return NVT_ACK_ERROR;
    }
    // A timeout has no return path of its own: the code stays NVT_ACK_NONE unless an answer has
    // stored another value by the time it is read.
    if (!platform::WaitOne(*m_hNvtAck, kCommandWaitMs)) {
        platform::DebugPrintf("[%s]+++++Send TIMEOUT: %s\n", FormatTimeStamp(), sCommand.c_str());
    }
    return geNvtAck.load();
}

std::string CmdMsgHandler::getVersion() {
    // The version is asked for until one has been received; from then on the stored text is
    // returned without using the link.
    if (!gszNvtVer.empty()) {
        return gszNvtVer.get();
    }
    GPSDataComC* pLink = m_pCommGPS.load();
    if (pLink == nullptr || pLink->Write("log versiona once\r\n", -1) != RESULT_SUCCESS) {
        platform::DebugPrintf("[%s]CmdMsgHandler::getVersion() write('log versiona once')  failed!\n",
                              FormatTimeStamp());
        return gszNvtVer.get();
    }
    const bool bSignalled = platform::WaitOne(*m_hNvtGetVerAck, kVersionWaitMs);
    const std::string sVersion = gszNvtVer.get();
    // The text is read after the wait and decides together with the event: a version that is there
    // counts as success even if the event was not signalled in time. After a real timeout the
    // result is an empty string.
    if (!bSignalled && sVersion.empty()) {
        platform::DebugPrintf("[%s]+++++Send TIMEOUT: log versiona once:%s\n", FormatTimeStamp(), sVersion.c_str());
    } else {
        platform::DebugPrintf("[%s]+++++GetVersion OK: %s\n", FormatTimeStamp(), sVersion.c_str());
    }
    return sVersion;
}

// Writes without waiting for an acknowledgement, and leaves the subscriber counts and stored
// commands of writeBatch as they are.
int CmdMsgHandler::unlogAll() {
    GPSDataComC* pLink = m_pCommGPS.load();
    return pLink != nullptr ? pLink->Write("unlogall\r\n", -1) : RESULT_NO_RESPONSE;
}

// Returns the code of the last attempt. An error answer and a timeout are treated alike, both lead
// to the retries.
uint32_t CmdMsgHandler::sendWithRetries(const std::string& sCommand) {
    uint32_t nCode = sendGPSCommand(sCommand.c_str(), static_cast<int>(sCommand.size()));
    if (nCode == NVT_ACK_OK) {
        platform::DebugPrintf("<< OK\r\n");
        return nCode;
    }
    platform::DebugPrintf(nCode == NVT_ACK_ERROR ? "<< ERROR\r\n" : "<< Timeout\r\n");
    // A reset is not repeated, whatever the board answered; the first code goes back to the
    // caller.
    if (sCommand.find("freset") != std::string::npos) {
        return nCode;
    }
    for (int nRetry = 0; nRetry < kCommandRetries; ++nRetry) {
        nCode = sendGPSCommand(sCommand.c_str(), static_cast<int>(sCommand.size()));
        platform::DebugPrintf("<<<retry %d: %d\r\n", nRetry, static_cast<int>(nCode));
        if (nCode == NVT_ACK_OK) {
            break;
        }
    }
    return nCode;
}

// Here each "log" or "unlog" command stands for one subscriber, so writeBatch does the counting
// itself.
int CmdMsgHandler::writeGPSComm(const std::vector<std::string>& vCommands) {
    return writeBatch(vCommands, true, "", 0);
}

// For lists made by addLogRate and updateLogRate. One merged command may serve several tasks, so
// the commands say nothing about the number of subscribers and the list carries the change.
int CmdMsgHandler::writeGPSComm(const LogRateListT& oList) {
    return writeBatch(oList.vCommands, false, oList.sBoardLog, oList.nSubscriberChange);
}

// Works in two passes: the first decides which commands the board really needs, the second sends
// them and records what was acknowledged. Returns 1 when all sent commands were acknowledged or
// none was needed, else the code of the last one that failed.
int CmdMsgHandler::writeBatch(const std::vector<std::string>& vCommands, bool bCount, const std::string& sBoardLog,
                              int32_t nSubscriberChange) {
    if (vCommands.empty() && nSubscriberChange == 0) {
        return 1;
    }
    // Held across all sends and waits, so that the counts match what the board was told and two
    // batches do not mix. sendGPSCommand takes m_csCommand inside it; other code that needs both
    // must keep this order.
    ScopedLockC lock(&m_csBatch);
    // What a command does to the counts and stored commands once the board acknowledged it.
    enum COMMAND_KIND { COMMAND_PLAIN, COMMAND_PERIODIC, COMMAND_UNLOG };
    struct SelectedT {
        // Points into vCommands, which outlives the selection; no command text is copied.
        const std::string* pCommand;
        COMMAND_KIND eKind;
        std::string sLog;
    };
    std::vector<SelectedT> vSelected;
    std::vector<std::string> vResend;
    for (const std::string& sCommand : vCommands) {
        const std::vector<std::string> vWords = CommandWords(sCommand);
        const std::string& sVerb = vWords[0];
        const std::string sTarget = vWords.size() > 1 ? vWords[1] : std::string();
        // The second word is a port here and not a log name, so such a command is passed on
        // without touching the counts.
        if (sVerb == "log" && (sTarget == "com1" || sTarget == "com2")) {
            vSelected.push_back({&sCommand, COMMAND_PLAIN, ""});
        } else if (sVerb == "log" && vWords.size() > 2 && vWords[2] == "once") {
            vSelected.push_back({&sCommand, COMMAND_PLAIN, ""});
            const auto itStored = m_mapLogCommands.find(sTarget);
            // If the log also runs periodically, its stored command is sent again after the batch,
            // so that the periodic output goes on after the single one.
            if (m_mapLogSubscribers[sTarget] > 0 && itStored != m_mapLogCommands.end()) {
                vResend.push_back(itStored->second);
            }
        } else if (sVerb == "log") {
            const auto itStored = m_mapLogCommands.find(sTarget);
            // An identical command that was acknowledged in an earlier batch is not sent again,
            // just counted. The same log with another period differs in its text and does go to
            // the board.
            if (itStored != m_mapLogCommands.end() && itStored->second == sCommand) {
                if (bCount) {
                    ++m_mapLogSubscribers[sTarget];
                }
            } else {
                vSelected.push_back({&sCommand, COMMAND_PERIODIC, sTarget});
            }
        } else if (sVerb == "unlog") {
            int32_t& nCount = m_mapLogSubscribers[sTarget];
            // The board keeps the log while others use it. With three subscribers the first two
            // "unlog" commands lower the count to 2 and 1, and the third is sent. A count of 0
            // also sends the command, and without counting it is sent in any case.
            if (bCount && nCount > 1) {
                --nCount;
            } else {
                vSelected.push_back({&sCommand, COMMAND_UNLOG, sTarget});
            }
        } else {
            vSelected.push_back({&sCommand, COMMAND_PLAIN, ""});
        }
    }

    int nResult = 1;
    for (const SelectedT& oSelected : vSelected) {
        const uint32_t nCode = sendWithRetries(*oSelected.pCommand);
        // A failed command does not stop the rest of the batch.
        if (nCode != NVT_ACK_OK) {
            nResult = static_cast<int>(nCode);
            continue;
        }
        // Stored after the acknowledgement and not at selection. A command the board refused would
        // otherwise look as if it were running, and the next identical request would be skipped.
        if (oSelected.eKind == COMMAND_PERIODIC) {
            m_mapLogCommands[oSelected.sLog] = *oSelected.pCommand;
            if (bCount) {
                ++m_mapLogSubscribers[oSelected.sLog];
            }
        } else if (oSelected.eKind == COMMAND_UNLOG) {
            m_mapLogCommands.erase(oSelected.sLog);
            if (bCount) {
                m_mapLogSubscribers[oSelected.sLog] = 0;
            }
        }
    }
    // These go last so that they follow the "once" requests. They get one attempt, and a failure
    // does not change the result.
    for (const std::string& sCommand : vResend) {
        (void)sendGPSCommand(sCommand.c_str(), static_cast<int>(sCommand.size()));
    }
    // Applied when nothing failed, which includes an empty command list: a second task at the
    // period already running sends nothing but still adds a subscriber. The count is kept from
    // falling below 0.
    if (nResult == 1 && nSubscriberChange != 0) {
        int32_t& nCount = m_mapLogSubscribers[sBoardLog];
        nCount = std::max(0, nCount + nSubscriberChange);
    }
    return nResult;
}

int CmdMsgHandler::sendCommandList(const std::string& sCommand) {
    // An empty command gives 2, which sets it apart from the 1 of a successful batch.
    if (sCommand.empty()) {
        return 2;
    }
    return writeGPSComm(std::vector<std::string>{sCommand});
}

float& CmdMsgHandler::logPeriodCell(const char* pszBoardLog) {
    ScopedLockC lock(&m_csTaskList);
    // A name not seen before gets a cell with period 0, which stands for a log that is not
    // running. A null name shares the cell of the empty name.
    return m_mapLogPeriods[pszBoardLog != nullptr ? pszBoardLog : ""];
}

// The caller must hold m_csTaskList. When the board period of a log changes, the tasks already
// using it must skip a different number of lines: a 1 s task goes from 1 to 2 when the log goes
// from 1 s to 0.5 s.
void CmdMsgHandler::setLogDecimationsLocked(const char* pszBoardLog, float fPeriod) {
    for (int32_t nSlot : m_lstActiveTasks) {
        CmdTaskT& oTask = m_pTaskPool[nSlot];
        if (IsPeriodicTask(oTask) && std::strcmp(oTask.pszBoardLog, pszBoardLog) == 0) {
            oTask.nDecimation = Decimation(oTask.fPeriod, fPeriod);
        }
    }
}

// Fits a new periodic task into the board log it needs and fills oList for writeGPSComm; adding
// the task is left to the caller. Returns 0 for a rate without a period, else 1. With the log at
// 0.2 s and a new task at 0.5 s, the log goes to 0.1 s, the old task takes each second line and
// the new one each fifth.
int CmdMsgHandler::addLogRate(CmdTaskT& oTask, float& fCurrent, LogRateListT& oList) {
    float fSeconds = 0.0f;
    if (oTask.nRate < 0 || RateCodeToSeconds(static_cast<uint32_t>(oTask.nRate), fSeconds) == 0) {
        return 0;
    }
    oTask.fPeriod = fSeconds;
    oList.sBoardLog = oTask.pszBoardLog;
    ScopedLockC lock(&m_csTaskList);
    // A current period of 0 means that the log is not running, so there is nothing to merge with
    // and the task's own period is used.
    const float fNew = fCurrent > kMinMergedPeriod ? MergedPeriod(fCurrent, fSeconds) : fSeconds;
    if (std::fabs(fCurrent - fNew) > kPeriodEpsilon) {
        oList.vCommands.push_back(OntimeCommand(oList.sBoardLog, fNew));
        fCurrent = fNew;
        setLogDecimationsLocked(oTask.pszBoardLog, fNew);
    }
    // A query that overwrites its own earlier subscription is no new subscriber.
    oList.nSubscriberChange = findActiveLocked(oTask, false) == nullptr ? 1 : 0;
    // The new task is not in the active list yet, so setLogDecimationsLocked has not reached it
    // and its value is set here.
    oTask.nDecimation = Decimation(oTask.fPeriod, fCurrent);
    return 1;
}

// Counterpart of addLogRate: removes the task and derives the log period anew from the tasks that
// remain. Returns the number of commands for the board, 0 if the period can stay.
int CmdMsgHandler::updateLogRate(CmdTaskT& oTask, float& fCurrent, LogRateListT& oList) {
    oList.sBoardLog = oTask.pszBoardLog;
    {
        ScopedLockC lock(&m_csTaskList);
        // Looked up before removeTask, since afterwards the task can no longer be found. A task
        // that was not active must not lower the count.
        oList.nSubscriberChange = findActiveLocked(oTask, false) != nullptr ? -1 : 0;
    }
    (void)removeTask(oTask);
    ScopedLockC lock(&m_csTaskList);
    float fCommon = 0.0f;
    for (int32_t nSlot : m_lstActiveTasks) {
        const CmdTaskT& o = m_pTaskPool[nSlot];
        if (IsPeriodicTask(o) && std::strcmp(o.pszBoardLog, oTask.pszBoardLog) == 0) {
            // 0 marks that no task has been met yet, so the first one gives its period unmerged.
            // Remaining periods of 0.2 s and 1 s give 20 and 100 hundredths and so 0.2 s.
            fCommon = fCommon == 0.0f ? o.fPeriod : MergedPeriod(fCommon, o.fPeriod);
        }
    }
    if (fCommon != 0.0f) {
        if (std::fabs(fCurrent - fCommon) > kPeriodEpsilon) {
            oList.vCommands.push_back(OntimeCommand(oList.sBoardLog, fCommon));
            fCurrent = fCommon;
            setLogDecimationsLocked(oTask.pszBoardLog, fCommon);
        }
    } else {
        // No periodic task uses the log any more. The period goes back to 0, so that the next
        // addLogRate starts the log afresh.
        oList.vCommands.push_back("unlog " + oList.sBoardLog + "\r\n");
        fCurrent = 0.0f;
    }
    return static_cast<int>(oList.vCommands.size());
}

// Ids without an event of their own share m_hGpsAck. The waiting side and the side that delivers
// the answer must use the same event for an id.
platform::Event* CmdMsgHandler::getAckEvent(uint32_t nId) {
    switch (nId) {
        case kIdPos:
            return m_hGpsAckPos.get();
        case kIdGga:
            return m_hGpsAckGga.get();
        case kIdZda:
            return m_hGpsAckZda.get();
        default:
            return m_hGpsAck.get();
    }
}

// Places a one-shot task, sends the commands that make the board answer, and waits until
// deliverToTasks has passed the answer on and set the event. Returns 0 in all cases; a failure
// reaches the asking link through sendAck.
int CmdMsgHandler::waitImmediateResponse(const CmdTaskT& oTask, const std::vector<std::string>& vCommands) {
    // The event is reset before the task exists, so that no earlier answer counts for this one.
    platform::Event* pAnswer = getAckEvent(oTask.nId);
    pAnswer->Reset();
    CmdTaskT oOneShot = oTask;
    oOneShot.nRate = kRateOnce;
    (void)addTask(oOneShot);
    if (writeGPSComm(vCommands) != 1) {
        platform::DebugPrintf("waitImmediateResponse writeGPSComm Failed!\n");
        sendAck(oTask, ACK_DEVICE_ERROR);
    } else if (!platform::WaitOne(*pAnswer, kAnswerWaitMs)) {
        platform::DebugPrintf("waitImmediateResponse wait response timeout!\n");
        sendAck(oTask, ACK_TIMEOUT);
    }
    // addTask rewrote letter and key in its own copy, so this one still has the key of a query.
    // Without the same rewriting removeTask would look for the periodic subscription and leave the
    // unanswered one-shot active. After an answer the one-shot is already gone.
    oOneShot.cLetter = 'I';
    oOneShot.nKey = 'I' + oOneShot.nId * 256;
    (void)removeTask(oOneShot);
    return 0;
}

int CmdMsgHandler::SendNovatelStaticLog(float fInterval) {
    return writeGPSComm(StaticHandlerC::GetLogCommands(fInterval));
}

int CmdMsgHandler::SendNovatelStaticUnlog() { return writeGPSComm(StaticHandlerC::GetUnlogCommands()); }

void CmdMsgHandler::resetAlmanacEphemeris() {
    // The display state is cleared before the commands go out, as the batch can be slow: 13 resets
    // with one attempt each take up to 39 s on a silent board.
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_POS, 0);
    (void)writeGPSComm(std::vector<std::string>(std::begin(kResetCommands), std::end(kResetCommands)));
}

int CmdMsgHandler::getPosition(double& dLatitude, double& dLongitude, double& dHeight) {
    return getPositionInto(dLatitude, dLongitude, dHeight, false);
}

int CmdMsgHandler::getPositionInto(double& dLatitude, double& dLongitude, double& dHeight, bool bIntoBase) {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    RtkConfigC& oBase = pConfig->getWorkModeConfig(kWorkModeBase).getRtkConfig();
    const bool bBase = pConfig->getGeneralConfig().getWorkMode() == kWorkModeBase;
    if (bBase) {
        const uint32_t nAck = sendGPSCommand("fix none\r\n", -1);
        platform::DebugPrintf("getPosition switch to ROVER temp eAck=%d\n", static_cast<int>(nAck));
    }
    int nResult = 0;
    for (int nPass = 0; nPass < kPositionPasses; ++nPass) {
        BestPosParserC oParser;
        const bool bParsed = oParser.parse(GPSSentenceC(getLastPOS()));
        if (!bBase || (bParsed && oParser.getQuality() == POS_QUALITY_SINGLE)) {
            dLatitude = oParser.getLatitude();
            dLongitude = oParser.getLongitude();
            dHeight = oParser.getHeight();
            nResult = dLatitude != 0.0 || dLongitude != 0.0 || dHeight != 0.0 ? 1 : 0;
            if (bIntoBase && nResult == 1) {
                oBase.setBaseLatitude(dLatitude);
                oBase.setBaseLongitude(dLongitude);
                oBase.setBaseHeight(dHeight);
            }
            break;
        }
        platform::Sleep(kPositionPauseMs);
    }
    std::string sFix;
    if (bBase && WorkModeHandlerC::buildFixPositionCommand(oBase.getBaseLatitude(), oBase.getBaseLongitude(),
                                                           oBase.getBaseHeight(), sFix)) {
        const uint32_t nAck = sendGPSCommand(sFix.c_str(), -1);
        platform::DebugPrintf("getPosition switch back to BASE eAck=%d\n", static_cast<int>(nAck));
    }
    return nResult;
}

void CmdMsgHandler::fixPosition() {
    RtkConfigC& oBase = ConfigDatabaseC::getInstance()->getWorkModeConfig(kWorkModeBase).getRtkConfig();
    double dLatitude = 0.0;
    double dLongitude = 0.0;
    double dHeight = 0.0;
    if (getPositionInto(dLatitude, dLongitude, dHeight, true) != 1) {
        return;
    }
    std::string sFix;
    if (WorkModeHandlerC::buildFixPositionCommand(oBase.getBaseLatitude(), oBase.getBaseLongitude(),
                                                  oBase.getBaseHeight(), sFix)) {
        (void)sendGPSCommand(sFix.c_str(), -1);
    }
    (void)oBase.save();
}

// The caller must hold m_csTaskList and may use the returned pointer only that long, since it
// points into the shared task pool.
CmdTaskT* CmdMsgHandler::findActiveLocked(const CmdTaskT& oTask, bool bAnySource) {
    for (int32_t nSlot : m_lstActiveTasks) {
        if (SameSubscription(m_pTaskPool[nSlot], oTask, bAnySource)) {
            return &m_pTaskPool[nSlot];
        }
    }
    return nullptr;
}

// Returns 0 for a task that is not kept in the list, else 1, also when the pool had no record
// left. A matching active task is overwritten in place, so repeating a query does not add a second
// one.
int CmdMsgHandler::addTask(const CmdTaskT& oTask) {
    if (oTask.nId == kIdLog && oTask.cLetter == 'Q') {
        return 0;
    }
    CmdTaskT oCopy = oTask;
    if (oCopy.cLetter != 'Q' && oCopy.nKey != kLogSettingKey) {
        return 0;
    }
    const bool bOneShot = oCopy.cLetter == 'Q' && oCopy.nRate == kRateOnce;
    // The separate letter gives the one-shot its own key, so it can be active beside a periodic
    // subscription of the same id without overwriting it.
    if (bOneShot) {
        oCopy.cLetter = 'I';
        oCopy.nKey = 'I' + oCopy.nId * 256;
    } else if (oCopy.cLetter == 'Q' && oCopy.nRate == 0) {
        return removeTask(oTask);
    }
    // Tasks that get no row in the database: one-shots, both GGA ids and the log setting.
    const bool bUnstored = bOneShot || oCopy.nId == kIdGga || oCopy.nId == kIdGgaLong || oCopy.nId == kIdLog;
    ScopedLockC lock(&m_csTaskList);
    CmdTaskT* pFound = findActiveLocked(oCopy, false);
    // A replayed stored task comes with the serial number of its row and keeps it.
    const bool bReplayed = oCopy.nSerialNumber != 0;
    if (pFound == nullptr) {
        // An internal task (no source) is never stored and takes no number of the stored rows.
        const bool bNewNumber = !bUnstored && !bReplayed && oCopy.pSource != nullptr;
        // The number is only tentative here. With 7 as the last number the task gets 8, and the
        // counter follows once the task has a record.
        if (bNewNumber) {
            oCopy.nSerialNumber = m_nLastSerialNumber + 1;
        }
        // Only a task that got a record takes its number and is stored: with the pool full
        // nothing is kept.
        if (activateTask(oCopy) && !bUnstored) {
            m_nLastSerialNumber += bNewNumber ? 1 : 0;
            saveTask(oCopy);
        }
    } else {
        // The overwritten task's number is carried over because it identifies the database row
        // that updateTask changes below.
        if (!bReplayed) {
            oCopy.nSerialNumber = pFound->nSerialNumber;
        }
        *pFound = oCopy;
        if (!bUnstored && !s_bMute && oCopy.pSource != m_pNtripComm.load()) {
            ConfigDatabaseC::getInstance()->updateTask(oCopy.nSerialNumber, oCopy.sText);
        }
    }
    return 1;
}

void CmdMsgHandler::saveTask(const CmdTaskT& oTask) {
    // While muted nothing is written. One-shots, internal tasks and tasks from the NTRIP link are
    // not kept as rows either.
    if (s_bMute || oTask.cLetter == 'I' || oTask.pSource == nullptr || oTask.pSource == m_pNtripComm.load()) {
        return;
    }
    // The row holds a port id in place of the source pointer, which would mean nothing after a
    // restart.
    ConfigDatabaseC::getInstance()->addTask(oTask.nSerialNumber, oTask.sText, getPortId(oTask.pSource));
}

// Removes the first matching task. Returns 1 also when none matched, so a caller cannot tell the
// two apart.
int CmdMsgHandler::removeTask(const CmdTaskT& oTask) {
    // deliverToTasks calls in with this lock already held, so it must be one that the same thread
    // can take again.
    ScopedLockC lock(&m_csTaskList);
    const bool bLogSetting = oTask.nKey == kLogSettingKey;
    for (auto it = m_lstActiveTasks.begin(); it != m_lstActiveTasks.end(); ++it) {
        const CmdTaskT& o = m_pTaskPool[*it];
        if (bLogSetting ? o.nKey != oTask.nKey : !SameSubscription(o, oTask, false)) {
            continue;
        }
        // The excluded tasks are the ones addTask does not store, so they have no row to delete.
        if (!bLogSetting && o.cLetter != 'I' && o.nId != kIdGga && o.nId != kIdGgaLong) {
            ConfigDatabaseC::getInstance()->deleteTask(o.nSerialNumber);
        }
        {
            ScopedLockC lockReleased(&m_csReleasedSlots);
            // The slot waits in the released list and cannot be given out again until
            // recycleReleasedSlots moves it. It has to be read before the erase, which makes the
            // iterator invalid.
            m_vReleasedSlots.push_back(*it);
        }
        m_lstActiveTasks.erase(it);
        break;
    }
    return 1;
}

int CmdMsgHandler::findTasksByKey(uint32_t nId, char cLetter, std::vector<CmdTaskT>& vOut) {
    vOut.clear();
    // The cast keeps a char above 127 from turning into a large value by sign extension. 'Q' with
    // id 5 gives 81 + 1280 = 1361.
    const uint32_t nKey = static_cast<uint32_t>(static_cast<unsigned char>(cLetter)) + nId * 256;
    ScopedLockC lock(&m_csTaskList);
    for (int32_t nSlot : m_lstActiveTasks) {
        const CmdTaskT& o = m_pTaskPool[nSlot];
        // Tasks of the handler itself are left out of the result, except when one-shots are asked
        // for.
        if (o.nKey == nKey && (o.nSelector != PORT_INTERNAL || cLetter == 'I')) {
            vOut.push_back(o);
        }
    }
    return static_cast<int>(vOut.size());
}

int CmdMsgHandler::outputToTasks(uint32_t nId, const char* pszText, platform::Event* pEvent) {
    return deliverToTasks(nId, pszText, -1, pEvent);
}

int CmdMsgHandler::deliverToTasks(uint32_t nId, const char* pData, int nLength, platform::Event* pEvent) {
    std::vector<CmdTaskT> vDeliver;
    bool bAnswered = false;
    {
        ScopedLockC lock(&m_csTaskList);
        const uint32_t nOneShotKey = 'I' + nId * 256;
        for (int32_t nSlot : m_lstActiveTasks) {
            if (m_pTaskPool[nSlot].nKey == nOneShotKey) {
                vDeliver.push_back(m_pTaskPool[nSlot]);
                bAnswered = true;
                break;
            }
        }
        if (bAnswered) {
            (void)removeTask(vDeliver.front());
        } else {
            const uint32_t nKey = 'Q' + nId * 256;
            for (int32_t nSlot : m_lstActiveTasks) {
                CmdTaskT& o = m_pTaskPool[nSlot];
                if (o.nKey != nKey) {
                    continue;
                }
                if (o.nDecimation != 1 && ++o.nCounter < o.nDecimation) {
                    continue;
                }
                o.nCounter = 0;
                vDeliver.push_back(o);
            }
        }
    }
    if (bAnswered && nId == kIdRtp && nLength < 0 && pData != nullptr) {
        ScopedLockC lock(&m_csHeldRtp);
        endRefStationWaitLocked(vDeliver.front());
        if (m_bHoldRtp) {
            m_sHeldRtp = pData;
            vDeliver.clear();
        }
    }
    for (const CmdTaskT& o : vDeliver) {
        (void)sendToPort(o, pData, nLength);
    }
    if (bAnswered && pEvent != nullptr) {
        pEvent->Set();
    }
    return 0;
}

int CmdMsgHandler::sendToPort(const CmdTaskT& oTask, const char* pData, int nLength) {
    // An output state of 1 silences the task while it stays active.
    if (pData == nullptr || oTask.nOutputState == 1) {
        return 0;
    }
    void* pTarget = nullptr;
    switch (oTask.nSelector) {
        case PORT_SOURCE:
            pTarget = oTask.pSource;
            break;
        case PORT_UART:
            pTarget = uartSource();
            break;
        case PORT_BT:
            pTarget = btSource();
            break;
        // Other selectors leave the target null, and nothing is written for them unless the
        // selector is PORT_NTRIP.
        default:
            break;
    }
    if (oTask.nSelector == PORT_NTRIP) {
        auto* pNtrip = static_cast<NtripCommC*>(m_pNtripComm.load());
        if (pNtrip != nullptr) {
            (void)pNtrip->SendToCaster(nLength < 0 ? std::string_view(pData) : std::string_view(pData, static_cast<size_t>(nLength)));
        }
        return 0;
    }
    BTComm* pBT = m_pBTComm.load();
    UARTComm* pUART = m_pUARTComm.load();
    // Compared through the SerialLinkC base, since the address of a base part can differ from that
    // of the whole object. The source pointer is only compared and not followed, so a link that no
    // longer exists matches nothing.
    if (pTarget != nullptr && pBT != nullptr && pTarget == static_cast<SerialLinkC*>(pBT)) {
        if (pBT->isConnected()) {
            (void)pBT->Write(pData, nLength);
        }
    } else if (pTarget != nullptr && pUART != nullptr && pTarget == static_cast<SerialLinkC*>(pUART)) {
        (void)pUART->Write(pData, nLength);
    }
    return 0;
}

// Makes the slots freed by removeTask available again. The released list is locked before the free
// list, an order other code must keep if it takes both.
void CmdMsgHandler::recycleReleasedSlots() {
    ScopedLockC lockReleased(&m_csReleasedSlots);
    if (m_vReleasedSlots.empty()) {
        return;
    }
    ScopedLockC lockFree(&m_csFreeSlots);
    m_vFreeSlots.insert(m_vFreeSlots.end(), m_vReleasedSlots.begin(), m_vReleasedSlots.end());
    m_vReleasedSlots.clear();
}

// Takes one line from the board, derives its type, and hands it to the output function of that
// type. Returns 0 for a line that is dropped or whose output function returned 0, else 1, also for
// a type nothing is done with.
int CmdMsgHandler::handleGPSResponse(const char* pszText) {
    recycleReleasedSlots();
    if (pszText == nullptr) {
        return 0;
    }
    const std::string_view sText(pszText);
    std::string_view sType;
    // Owns the characters that sType views for GGA lines, so it must live until the type has been
    // looked up.
    std::string sGgaType;
    const char* pszDelivered = pszText;
    if (sText.starts_with("$PQDUR,")) {
        const std::string_view sRest = sText.substr(7);
        // The type is the field after the prefix. If no comma follows, the whole rest is the type.
        sType = sRest.substr(0, sRest.find(','));
    } else if (sText.starts_with("#BESTPOSA,")) {
        // The general rule below takes the last three letters of the head, which would give "OSA"
        // here.
        sType = "POS";
    } else {
        // The pieces of the text split at "," that the type needs: the head, and for GGA the
        // time and latitude fields.
        std::array<std::string_view, 3> aPieces;
        const size_t nPieces = LeadingPieces(sText, aPieces);
        const std::string_view sHead = aPieces[0];
        // A talker sentence has a head of six characters, such as "$GPZDA". A shorter one has no
        // type to look up.
        if (sHead.size() < 6) {
            return 0;
        }
        // Leaving out the talker lets "$GPZDA" and "$GNZDA" share one type.
        sType = sHead.substr(sHead.size() - 3);
        if (sType == "GGA") {
            if (nPieces < 3) {
                return 0;
            }
            sGgaType = ggaType(aPieces[1], aPieces[2]);
            if (sGgaType.empty()) {
                return 0;
            }
            sType = sGgaType;
        } else if (sType == "GSV") {
            // For a satellite system switched off in the configuration, the line is replaced by a
            // sentence that reports no satellites, so receivers see an empty list and not an
            // outdated one.
            const SatelliteConfigC& oSatellites = ConfigDatabaseC::getInstance()->getSatelliteConfig();
            const std::string_view sTalker = sHead.substr(1, 2);
            if (sTalker == "GL" && oSatellites.getGlonass() == 0) {
                pszDelivered = "$GLGSV,1,1,00,,,,*65";
            } else if (sTalker == "GA" && oSatellites.getGalileo() == 0) {
                pszDelivered = "$GAGSV,1,1,00,,,,*68";
            } else if (sTalker == "BD" && oSatellites.getBeidou() == 0) {
                pszDelivered = "$BDGSV,1,1,00,,,,*68";
            }
        }
    }
    const CmdEntryT* pEntry = findCmdByType(sType);
    if (pEntry == nullptr || pEntry->pfnOutput == nullptr) {
        return 1;
    }
    return pEntry->pfnOutput(this, pszDelivered, -1) != 0 ? 1 : 0;
}

std::string CmdMsgHandler::ggaType(std::string_view sTime, std::string_view sLatitude) {
    // The two kinds differ in the decimals of the latitude. The count includes the point, so
    // "3109.1234" gives 5 and is GGA, while "3109.1234567" gives 8 and is GGALONG.
    if (!sLatitude.empty()) {
        const size_t nDot = sLatitude.find('.');
        const bool bLong = nDot != std::string_view::npos ? sLatitude.size() - nDot > 5 : sLatitude.size() >= 5;
        return bLong ? "GGALONG" : "GGA";
    }
    // Without a fix the GPGGA and GPGGALONG logs of one epoch are alike: the first line of the
    // epoch goes to GGA, a second to GGALONG, any further one nowhere.
    if (sTime.empty() || sTime != m_sNoFixGgaTime) {
        m_sNoFixGgaTime = sTime;
        return "GGA";
    }
    if (sTime != m_sNoFixGgaLongTime) {
        m_sNoFixGgaLongTime = sTime;
        return "GGALONG";
    }
    return "";
}

std::string CmdMsgHandler::getLastPOS() {
    // The text is copied while the lock is held, so a reader does not see a line that setLastPOS
    // is just replacing.
    ScopedLockC lock(&m_csPos);
    return m_sLastPos;
}

std::string CmdMsgHandler::getLastZDA() {
    ScopedLockC lock(&m_csZda);
    return m_sLastZda;
}

void CmdMsgHandler::setLastPOS(const std::string& sLine) {
    // getPositionInto parses what is stored here, so in base mode a new line is what ends its
    // waiting.
    ScopedLockC lock(&m_csPos);
    m_sLastPos = sLine;
}

void CmdMsgHandler::setLastZDA(const std::string& sSentence) {
    ScopedLockC lock(&m_csZda);
    m_sLastZda = sSentence;
}
