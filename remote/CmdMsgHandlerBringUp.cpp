// The GNSS board's bring-up at system start: silence the board, wait for it to acknowledge
// (re-programming its baud rates and resetting it while it stays silent), read its version, send
// the fixed settings, replay the stored tasks, resume static recording and queue the work-mode
// setting. It runs on the thread of the system's Start. The process's stop request ends it at
// any of its waits.

#include <string>
#include <vector>

#include "common/RateCode.h"
#include "common/TimeStamp.h"
#include "gnss/GPSDataComC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/StopRequest.h"
#include "platform/Wait.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/ProtocolCodes.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

namespace {

// One silent pass of awaitBoardAck lasts this long, so the pass counts below also measure time:
// 240 passes are about 120 s, 480 about 240 s.
constexpr uint32_t kAckWaitMs = 500;
constexpr uint32_t kVersionWaitMs = 4000;
constexpr uint32_t kBaudCheckPasses = 240;
constexpr uint32_t kResetPasses = 480;
// Signalled passes that are counted before the one that ends the wait, so the board has to
// acknowledge three times in all.
constexpr int kSignalledPasses = 2;
constexpr int kVersionPasses = 5;
// How long the board has to answer the commands of the version passes that wait for no answer
// ("serialconfig"): a late "<OK" would otherwise acknowledge the next waited command.
constexpr uint32_t kUnansweredReplyMs = 100;
constexpr uint32_t kIdLog = 16;
// Letter in the low byte, message id above it: 83 + 16 * 256 = 4179.
constexpr uint32_t kLogSettingKey = 'S' + kIdLog * 256;
constexpr uint32_t kIdCtm = 60;
constexpr const char* kUnlogAll = "unlogall\r\n";
constexpr const char* kAskVersion = "log versiona once\r\n";

// Sent in this order. "saveconfig" has to stay last, because it stores the settings in force when
// the board receives it.
const char* const kBoardSettings[] = {
    "undulation user 0.0\r\n", "nmeatalker auto\r\n", "lockoutsystem qzss\r\n", "assignall qzss idle\r\n",
    "saveconfig\r\n",
};

void WriteText(GPSDataComC* pLink, const std::string& sText) {
    (void)pLink->Write(sText.c_str(), static_cast<int>(sText.size()));
}

void ShowBoardLeds(uint32_t nMode) {
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_BASE, nMode);
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_ROVER, nMode);
}

}  // namespace

// Returns true only when the event was signalled. Both a stop and a timeout return false, so the
// caller has to look at bStop, which is written on every call, to tell them apart.
bool CmdMsgHandler::waitOrStop(platform::Event& oEvent, uint32_t nTimeoutMs, bool& bStop) {
    const int nIndex = platform::WaitAny({&platform::StopRequest(), &oEvent}, nTimeoutMs);
    bStop = nIndex == 0;
    return nIndex == 1;
}

// Sends "unlogall" once per pass until three passes have been acknowledged. There is no upper
// limit on the passes: a board that stays silent holds the caller here until the stop request, the
// only case that returns false.
bool CmdMsgHandler::awaitBoardAck(GPSDataComC* pLink) {
    const uint32_t nStartMs = platform::TickCount();
    uint32_t nPass = 1;  // counts from 1; each pass adds one first
    // Not cleared by a pass that times out, so the three acknowledged passes need not follow one
    // another.
    int nSignalled = 0;
    bool bStop = false;
    for (;;) {
        if (platform::StopRequested()) {
            return false;
        }
        ++nPass;
        pLink->drainInput();
        platform::DebugPrintf("send unlogall\r\n");
        WriteText(pLink, kUnlogAll);
        if (waitOrStop(*m_hNvtStartAck, kAckWaitMs, bStop)) {
            platform::DebugPrintf("receive OK :%d\r\n", nSignalled);
            if (nSignalled == kSignalledPasses) {
                break;
            }
            ++nSignalled;
        }
        if (bStop) {
            return false;
        }
        // The first pass already has nPass 2, so 239 is reached on the 238th pass, after about 119
        // s of silence, and then again every 240 passes.
        if (nPass % kBaudCheckPasses == kBaudCheckPasses - 1) {
            ShowBoardLeds(3);
            platform::DebugPrintf("Try to checkBaudRate\r\n");
            (void)pLink->checkBaudRate(0);
        }
        // First true at nPass 479, about 239 s into the silence. 479 % 240 is 239 too, so the baud
        // rate check has just run in the same pass and the reset comes after it.
        if (nPass % kResetPasses == kResetPasses - 1) {
            platform::DebugPrintf("Try to reboot EOM\r\n");
            (void)SwitchC::getInstance()->resetNovatel();
        }
    }
    // Cleared here on success only; when the wait is stopped, startGPSBoard clears it.
    gbWaitStartAck.store(0);
    if (nPass > kBaudCheckPasses) {
        ShowBoardLeds(5);
    }
    // The unsigned subtraction stays right when the 32-bit tick count wraps once during the wait.
    platform::DebugPrintf("OEM taks %d s \r\n", static_cast<int>((platform::TickCount() - nStartMs) / 1000));
    platform::DebugPrintf("Wait OK after %d loops\r\n", static_cast<int>(nPass));
    return true;
}

// Returns false only for a stop request. True does not mean that a version was read: it also
// covers a failed write and a timeout, so callers test gszNvtVer afterwards.
bool CmdMsgHandler::askVersionOnce(GPSDataComC* pLink) {
    if (!gszNvtVer.empty()) {
        return true;
    }
    if (pLink->Write(kAskVersion, static_cast<int>(std::char_traits<char>::length(kAskVersion))) != 0) {
        platform::DebugPrintf("[%s]CmdMsgHandler::getVersion() write('log versiona once')  failed!\n", FormatTimeStamp());
        return true;
    }
    bool bStop = false;
    (void)waitOrStop(*m_hNvtGetVerAck, kVersionWaitMs, bStop);
    if (bStop) {
        return false;
    }
    // The stored text decides, not the result of the wait.
    if (gszNvtVer.empty()) {
        platform::DebugPrintf("[%s]+++++Send TIMEOUT: log versiona once:%s\n", FormatTimeStamp(), gszNvtVer.get().c_str());
    } else {
        platform::DebugPrintf("[%s]+++++GetVersion OK: %s\n", FormatTimeStamp(), gszNvtVer.get().c_str());
    }
    return true;
}

// Makes up to three requests per pass, at worst 5 * 3 * 4 s = 60 s. A missing version is shown on
// the LEDs and logged but still returns true, so the bring-up goes on without it.
bool CmdMsgHandler::readBoardVersion(GPSDataComC* pLink) {
    for (int nPass = 0; nPass < kVersionPasses; ++nPass) {
        platform::DebugPrintf("[%s]------try to getVersion %d th.......\n", FormatTimeStamp(), nPass);
        // The second request costs nothing once the first has brought the version, since
        // askVersionOnce then returns at once.
        if (!askVersionOnce(pLink) || !askVersionOnce(pLink)) {
            return false;
        }
        // Runs even when the version is already known, so both ports are sent their setting at
        // least once before the loop can end.
        for (int nCom = 1; nCom <= 2; ++nCom) {
            WriteText(pLink, "serialconfig com" + std::to_string(nCom) + " 115200 n 8 1 n off\r\n");
        }
        if (!askVersionOnce(pLink)) {
            return false;
        }
        if (!gszNvtVer.empty()) {
            break;
        }
    }
    if (!gszNvtVer.empty()) {
        platform::DebugPrintf("[%s]Version Info:%s\n", FormatTimeStamp(), gszNvtVer.get().c_str());
    }
    gbNvtEcho.store(0);
    platform::DebugPrintf("^^^^^gszNvtVer:%s, bReceivedData:%d\r\n", gszNvtVer.get().c_str(),
                          static_cast<int>(bReceivedData.load()));
    if (gszNvtVer.empty()) {
        ShowBoardLeds(3);
        platform::DebugPrintf("[%s]getVersion still failed!\n", FormatTimeStamp());
    }
    return true;
}

void CmdMsgHandler::resumeStaticRecording() {
    // The client links answer during the bring-up: a LOG setting handled before this point has
    // replaced or ended the stored recording, and one that comes later waits for the resume.
    ScopedLockC lock(&m_csStaticSetting);
    StaticConfigC& oStatic = ConfigDatabaseC::getInstance()->getStaticConfig();
    const int32_t nLogRate = oStatic.getLogRate();
    // Nothing is resumed when no rate is stored, when the system is stopping, or when a LOG
    // setting task already exists.
    if (nLogRate == 0 || platform::StopRequested() || hasLogSettingTask()) {
        return;
    }
    platform::DebugPrintf("***need to record static data\r\n");
    float fInterval = 0.0f;
    (void)RateCodeToSeconds(static_cast<uint32_t>(nLogRate), fInterval);
    // A board that did not answer (0) failed as much as one that refused (2).
    if (SendNovatelStaticLog(fInterval) != 1) {
        platform::DebugPrintf("***SendNovatelStaticLog failed!\r\n");
        (void)sendMSG("004-Static log error_log started failed");
        return;
    }
    if (platform::StopRequested()) {
        return;
    }
    // Nonzero means started here, whereas Write reports success with 0. The task is added only
    // once the recorder runs; otherwise the logs just requested from the board are withdrawn.
    if (StaticHandlerC::GetInstance()->StartStatic(oStatic) != 0) {
        CmdTaskT oTask;
        oTask.nId = kIdLog;
        oTask.cLetter = 'S';
        oTask.nKey = kLogSettingKey;
        oTask.sType = "LOG";
        oTask.nSelector = PORT_NONE;
        oTask.nRate = nLogRate;
        (void)addTask(oTask);
        (void)sendMSG("001-static log started ok");
    } else {
        // The recorder has reported the file it could not make.
        platform::DebugPrintf("***StartRecord failed!\r\n");
        (void)SendNovatelStaticUnlog();
    }
}

void CmdMsgHandler::startGPSBoard() {
    GPSDataComC* pLink = m_pCommGPS.load();
    // The fallback is used for this run only; m_pCommGPS itself stays null.
    if (pLink == nullptr) {
        pLink = GPSDataComC::GetInstance();
    }
    // Both flags go up before the first command is written, so its reply already finds them set.
    // Each return below leaves both at 0, and a new early return has to do the same.
    gbNvtEcho.store(1);
    gbWaitStartAck.store(1);
    platform::DebugPrintf("hello clear super winter\r\n");
    WriteText(pLink, kUnlogAll);
    pLink->drainInput();
    // A failed Start does not end the bring-up; awaitBoardAck still keeps trying until it succeeds
    // or is stopped.
    if (!pLink->Start()) {
        platform::DebugPrintf("GPSDataComC::GetInstance()->Start() failed\r\n");
    }
    if (!awaitBoardAck(pLink) || !readBoardVersion(pLink) || platform::StopRequested()) {
        gbWaitStartAck.store(0);
        gbNvtEcho.store(0);
        return;
    }
    platform::Sleep(kUnansweredReplyMs);
    for (const char* pszCommand : kBoardSettings) {
        (void)sendGPSCommand(pszCommand, -1);
    }
    platform::DebugPrintf("[%s]starting recovery Tasks......\n", FormatTimeStamp());
    // Has to come before the next two steps, which both look for tasks: the Ctm flag through
    // findTasksByKey, the static recording through hasLogSettingTask.
    recoveryTasks();
    std::vector<CmdTaskT> vCtm;
    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    // Written in both cases, so a 1 left from earlier falls back to 0 when no such task exists. It
    // goes to the rover configuration whatever the current work mode is.
    pDB->getWorkModeConfig(kWorkModeRover).getNetConfig().setCtmRequested(findTasksByKey(kIdCtm, 'Q', vCtm) > 0 ? 1 : 0);
    resumeStaticRecording();
    if (platform::StopRequested()) {
        gbNvtEcho.store(0);
        return;
    }
    // The checksum is part of each literal, the XOR of the characters between '$' and '*', and has
    // to be worked out again if the text changes.
    const char* pszWorkMode = pDB->getGeneralConfig().getWorkMode() == kWorkModeRover ? "$PQDUS,CNF,rover,1*69\r\n"
                                                                              : "$PQDUS,CNF,base,1*00\r\n";
    (void)HCXCmdDispatcherC::getInstance()->pushToBuffer(pszWorkMode, nullptr,
                                                         static_cast<int32_t>(std::char_traits<char>::length(pszWorkMode)));
    gbNvtEcho.store(0);
}
