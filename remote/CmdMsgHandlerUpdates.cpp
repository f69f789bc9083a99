// The update handlers: installing an upload file (LOD), the GNSS board's firmware upgrade from an
// S-record file or the preparation of an upgrade from outside (PRE), and the deletion of the
// settings, the card's format or the clearing of the settings tables (FMT). Each that changes the
// device ends by restarting it or switching it off, which the platform records.

#include <string>
#include <vector>

#include "SystemUtility/SystemUtilityC.h"
#include "common/ClientPath.h"
#include "gnss/OemUpgradeC.h"
#include "platform/Clock.h"
#include "platform/DevicePath.h"
#include "platform/File.h"
#include "platform/Power.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "store/ConfigDatabaseC.h"
#include "system/BuzzerMgr.h"

namespace {

constexpr uint32_t kRestartPauseMs = 1000;
constexpr uint8_t kUpgradeBatteryPercent = 50;
constexpr int kPrepareBeep = 4;
constexpr int32_t kDriveCard = 4;
constexpr int32_t kLoadPackage = 1;
constexpr int kFormatSettings = 2;
constexpr int kFormatCard = 4;
constexpr int kFormatTables = 18;
constexpr const char* kUpdateFolder = "\\Storage Card\\System\\";

// True for a file name that stays inside the update folder, links included.
bool IsUpdateFileName(const std::string& sName) {
    return IsNameInsideFolder(sName) && platform::ResolvesInside(kUpdateFolder + sName, kUpdateFolder);
}

}  // namespace

int CmdMsgHandler::setLOD(CmdTaskT* pTask) {
    // $PQDUS,LOD,4,1,update.lod*hh
    //   0 drive (4, the card), 1 kind (1 update package), 2 file name in
    //   "\Storage Card\System\"
    const std::vector<StringC>& v = pTask->vFields;
    int32_t nDrive = 0;
    int32_t nKind = 0;
    if (v.size() < 3 || !pTask->readNumber(0, kDriveCard, kDriveCard, nDrive) ||
        !pTask->readNumber(1, kLoadPackage, kLoadPackage, nKind) || !IsUpdateFileName(v[2].str())) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    (void)unlogAll();
    gbUpgrading.store(1);
    const std::string sPath = kUpdateFolder + v[2].str();
    const bool bLoaded = SystemUtilityC::getInstance()->UploadFromFile(sPath.c_str()) == 1;
    sendAck(*pTask, bLoaded ? ACK_OK : ACK_DEVICE_ERROR);
    // The device restarts whatever the outcome.
    platform::Sleep(kRestartPauseMs);
    platform::RequestReset();
    return 0;
}

int CmdMsgHandler::setPRE(CmdTaskT* pTask) {
    // $PQDUS,PRE,1,board.shex*hh
    //   0 kind (0 prepares an upgrade from outside; a number above 0 upgrades from the file),
    //   1 S-record file in "\Storage Card\System\"
    const std::vector<StringC>& v = pTask->vFields;
    int32_t nKind = 0;
    if (v.empty() || !pTask->readNumber(0, 0, INT32_MAX, nKind)) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    if (nKind == 0) {
        platform::File oFlag;
        if (!oFlag.Open(L"Internal Memory\\UploadFlag.txt", platform::File::Mode::kReadWriteKeep)) {
            sendAck(*pTask, ACK_DEVICE_ERROR);
            return 0;
        }
        oFlag.Close();
        (void)sendGPSCommand("interfacemode com2 novatel novatel on\r\n", -1);
        (void)sendGPSCommand("serialconfig com2 115200 n 8 1 n off\r\n", -1);
        sendAck(*pTask, ACK_FORMAT_ERROR);
        platform::Sleep(kRestartPauseMs);
        (void)BuzzerMgr::getInstance()->Beep(kPrepareBeep);
        platform::RequestPowerOff();
        return 0;
    }
    if (v.size() < 2) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const SystemUtilityC* poUtility = SystemUtilityC::getInstance();
    if (!poUtility->IsOnExternalPower() && poUtility->GetLastBatteryPercent() < kUpgradeBatteryPercent) {
        sendAck(*pTask, ACK_FAILED);
        return 0;
    }
    if (!IsUpdateFileName(v[1].str())) {
        sendAck(*pTask, ACK_FILE_ERROR);
        return 0;
    }
    OemUpgradeC* poUpgrade = OemUpgradeC::getInstance();
    const int nResult = poUpgrade->openFile(v[1].c_str());
    sendAck(*pTask, nResult);
    if (nResult == 0) {
        (void)poUpgrade->run();
        platform::RequestReset();
    } else if (nResult == ACK_BOARD_ERROR && poUpgrade->prepared()) {
        // The preparation halted the board's readers and unlogged its logs: only a restart
        // brings positions back. A 13 for a running upload prepared nothing.
        platform::Sleep(kRestartPauseMs);
        platform::RequestReset();
    }
    return 0;
}

int CmdMsgHandler::setFMT(CmdTaskT* pTask) {
    // $PQDUS,FMT,4,0*hh
    //   0 kind (2 deletes the settings database, 4 formats the card, 18 clears the settings
    //   tables), 1 not read
    const std::vector<StringC>& v = pTask->vFields;
    if (v.size() < 2) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    const int32_t nKind = pTask->code(0);  // -1, no kind, when not a decimal number
    bool bDone = false;
    switch (nKind) {
        case kFormatSettings:
            bDone = ConfigDatabaseC::getInstance()->deleteDatabaseFile() == 1;
            break;
        case kFormatCard:
            bDone = SystemUtilityC::getInstance()->FormatStorageCard() == 0;
            break;
        case kFormatTables:
            bDone = ConfigDatabaseC::getInstance()->clearTables() == 1;
            break;
        default:
            sendAck(*pTask, ACK_BAD_PARAM);
            return 0;
    }
    if (!bDone) {
        sendAck(*pTask, ACK_FAILED);
        return 0;
    }
    sendAck(*pTask, ACK_OK);
    platform::Sleep(kRestartPauseMs);
    platform::RequestReset();
    return 0;
}
