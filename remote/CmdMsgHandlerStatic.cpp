// The static recording handlers: the LOG query and setting, the end of the raw logs, and the
// static key action.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ProtocolText.h"
#include "common/RateCode.h"
#include "common/TimeStamp.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/ProtocolCodes.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/BuzzerMgr.h"
#include "system/DisplayMgr.h"
#include "system/SystemMgrC.h"

namespace {

constexpr uint32_t kIdLog = 16;
// Works out as 83 + 16 * 256 = 4179. endStaticLog() puts the same value in the task it builds, so
// the two must stay in step for the recording's task to be found.
constexpr uint32_t kLogSettingKey = 'S' + kIdLog * 256;
// Fields 0 to 5 must be present because a start reads the job name at index 5. A stop reads only
// the rate and is handled before this count is checked.
constexpr size_t kStartFields = 6;
constexpr int kRateLastPeriod = 19;
constexpr int kRate20Hz = 150;
constexpr uint32_t kSdCardNoCard = 4;
constexpr uint32_t kKeyBeepPauseMs = 150;
constexpr int kBeepStarted = 3;
constexpr int kBeepStopped = 4;

// Kept in ascending order, since SegmentSeconds() takes the first step that is large enough.
constexpr uint32_t kSegmentSteps[] = {300, 600, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

// Each sentence carries its checksum ready made, so a changed field needs a new one. The CUT and
// CFG lines run through the ordinary setters and so also overwrite the stored settings: cut-off 0,
// and mask 17 = 1 + 16, which turns GLONASS and BeiDou on and Galileo off. Both stand before LOG
// so that they are handled before the recording begins.
const char* const kStartList[] = {
    "$PQDUS,CUT,0*31\r\n",
    "$PQDUS,CFG,64,17*29\r\n",
    "$PQDUQ,GSA,0,8*30\r\n",
    "$PQDUS,LOG,4,0,0,0,0,default_job,0,0,0*50\r\n",
    "$PQDUS,POB,*1E\r\n",
    "$PQDUQ,GSA,0,0*38\r\n",
};
const char* const kStopList[] = {
    "$PQDUQ,GSA,0,8*30\r\n",
    "$PQDUS,POE,default_job,0.0000,0*64\r\n",
    "$PQDUS,LOG,0,0,0,0,0,default_job,0,0,0*54\r\n",
    "$PQDUQ,GSA,0,0*38\r\n",
};

// The key's own state: it follows the presses, not recordings started or ended by clients.
std::atomic<bool> g_bStaticKey{false};

// The requested segment length raised to the next allowed one: 0, 60, 300, ... 86400.
int32_t SegmentSeconds(const StringC& sField) {
    // Text without a leading number gives 0. A small negative number such as -5 wraps to a huge
    // unsigned one and ends at 86400.
    const auto nRequested = static_cast<uint32_t>(std::strtol(sField.c_str(), nullptr, 10));
    if (nRequested == 0) {
        return 0;
    }
    if (nRequested <= 60) {
        return 60;
    }
    // Rounds up and not to the nearest: 61 becomes 300, 601 becomes 1800, and an exact 3600 stays.
    for (const uint32_t nStep : kSegmentSteps) {
        if (nRequested <= nStep) {
            return static_cast<int32_t>(nStep);
        }
    }
    return 86400;
}

// Only queues the sentences, in list order; the handlers run later on the command consumer, so a
// return from here says nothing about their outcome.
void Queue(const char* const* ppList, size_t nCount) {
    HCXCmdDispatcherC* pDispatcher = HCXCmdDispatcherC::getInstance();
    for (size_t i = 0; i < nCount; ++i) {
        (void)pDispatcher->pushToBuffer(ppList[i], nullptr, static_cast<int32_t>(std::char_traits<char>::length(ppList[i])));
    }
}

}  // namespace

//   $PQDUQ,LOG,0,200*hh
int CmdMsgHandler::queryLOG(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 2)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    // The answer is read from the static configuration and not from the recorder, so it does not
    // tell whether a recording is running.
    const StaticConfigC& oStatic = ConfigDatabaseC::getInstance()->getStaticConfig();
    // An over-long job name is cut at 127 characters in total. The checksum is added afterwards,
    // so it matches the text as sent.
    char sz[128];
    std::snprintf(sz, sizeof sz, "$PQDUR,LOG,%d,0,0,0,%ld,%s,0,0.0,0", oStatic.getLogRate(),
                  static_cast<long>(oStatic.getLogSegment()), oStatic.getJobName().c_str());
    (void)sendToPort(*pTask, AppendNmeaChecksum(sz).c_str(), -1);
    return 0;
}

//   $PQDUS,LOG,<rate>,0,0,0,<segment s>,<job>,0,0,0*hh    rate 0 ends the recording
int CmdMsgHandler::setLOG(CmdTaskT* pTask) {
    if (pTask->vFields.empty()) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    // Rate 0 ends the recording: the rate is a strict number, so text or a wrapped value is
    // refused as an unknown rate instead of read as 0.
    const int nRate = pTask->code(0);
    StaticHandlerC* pRecorder = StaticHandlerC::GetInstance();
    ScopedLockC lock(&m_csStaticSetting);
    if (nRate == 0) {
        SystemMgrC::getInstance()->SetStaticLed(1);
        (void)endStaticLog();
        (void)pRecorder->StopRecord();
        sendAck(*pTask, ACK_OK);
        return 0;
    }
    if (pTask->vFields.size() < kStartFields) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    if (gbSDCardReady.load() == 0) {
        DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, kSdCardNoCard);
    }
    StaticConfigC& oStored = ConfigDatabaseC::getInstance()->getStaticConfig();
    StaticConfigC oNew;
    oNew = oStored;
    oNew.setLogRate(nRate);
    const std::string sJobName = pTask->vFields[5].str();
    // The job name becomes part of a file path: a name the file system would read as a path, or
    // one too long for the header's field, is refused before anything changes.
    if (!((nRate >= 1 && nRate <= kRateLastPeriod) || nRate == kRate20Hz) || !StaticHandlerC::IsValidJobName(sJobName)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    float fSeconds = 0.0f;
    (void)RateCodeToSeconds(static_cast<uint32_t>(nRate), fSeconds);
    oNew.setLogSegment(SegmentSeconds(pTask->vFields[4]));
    oNew.setJobName(sJobName);
    // A setting that replaces a running recording first ends that recording's subscription of the
    // raw logs, so that the board keeps one subscriber of them and a later stop unlogs them.
    if (hasLogSettingTask()) {
        (void)endStaticLog();
    }
    (void)pRecorder->StopRecord();
    if (SendNovatelStaticLog(fSeconds) != 1) {
        sendAck(*pTask, ACK_BOARD_ERROR);
        (void)SendNovatelStaticUnlog();
        return 0;
    }
    oNew.setCurrentSegmentNum(0);
    const int nStarted = pRecorder->StartStatic(oNew);
    if (nStarted != 0) {
        // A recording whose settings could not be saved runs, but says so: it would not be
        // resumed after a restart.
        (void)addTask(*pTask);
        sendAck(*pTask, settingAck(1, nStarted == 1 ? 1 : 0));
    } else {
        sendAck(*pTask, ACK_DEVICE_ERROR);
        (void)SendNovatelStaticUnlog();
    }
    return 0;
}

bool CmdMsgHandler::hasLogSettingTask() {
    std::vector<CmdTaskT> vTasks;
    return findTasksByKey(kIdLog, 'S', vTasks) > 0;
}

// Ends the task, then the recorder's feed, then the board's logs. Returns the result of the board
// batch, where 1 means it was taken.
int CmdMsgHandler::endStaticLog() {
    CmdTaskT oTask;
    oTask.nId = kIdLog;
    oTask.nKey = kLogSettingKey;
    oTask.cLetter = 'S';
    (void)removeTask(oTask);
    StaticHandlerC::GetInstance()->FeedEnded();
    return writeGPSComm(StaticHandlerC::GetUnlogCommands());
}

void CmdMsgHandler::startStatic() {
    Queue(kStartList, std::size(kStartList));
    platform::DebugPrintf("%s---CmdMsgHandler::startStatic\n", FormatTimeStamp());
}

void CmdMsgHandler::stopStatic() {
    Queue(kStopList, std::size(kStopList));
    platform::DebugPrintf("%s---CmdMsgHandler::stopStatic\n", FormatTimeStamp());
}

void CmdMsgHandler::toggleStatic() {
    // The first press after start-up starts. The state flips even if the queued start is refused
    // later, so the next press then sends the stop list. Load and store are separate steps, which
    // expects one caller at a time.
    const bool bOn = !g_bStaticKey.load();
    g_bStaticKey.store(bOn);
    if (bOn) {
        startStatic();
    } else {
        stopStatic();
    }
    platform::Sleep(kKeyBeepPauseMs);
    (void)BuzzerMgr::getInstance()->Beep(bOn ? kBeepStarted : kBeepStopped);
}
