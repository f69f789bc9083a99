// The settings handlers of the receiver itself: antenna height (AHT), elevation cut-off (CUT),
// satellites and systems in use (CFG), antenna model (AMG), almanac and factory resets (INT),
// module switch mode (SWI), the static-recording state (DYN), pausing a client's outputs (STP)
// and correction data from the controller to the board (TRR). They run on a command consumer.

#include <cstdio>
#include <string>
#include <vector>

#include "common/ProtocolText.h"
#include "gnss/GPSDataCom2C.h"
#include "gnss/GnssEnvironmentC.h"
#include "gnss/WorkModeHandlerC.h"
#include "platform/Clock.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

namespace {

constexpr uint32_t kIdLog = 16;
constexpr uint32_t kIdRaw = 17;
constexpr uint32_t kLogSettingKey = 'S' + kIdLog * 256;
constexpr int kLinkController = 0;
constexpr float kMaxAntennaHeight = 99.0f;
constexpr float kMaxCutoff = 89.0f;
constexpr float kCutoffSlack = 0.001f;
constexpr int kCfgOneSatellite = 2;
constexpr int kCfgSystems = 64;
constexpr int kIntAlmanac = 3;
constexpr int kIntFactory = 4;
constexpr int kSwitchResetInterfaces = 6;
// "$PQDUS,TRR,": the comma that ends the length field is at or after this index.
constexpr size_t kTrrLengthStart = 12;
// "*hh\r\n" after the payload.
constexpr size_t kTrrTail = 5;

// One satellite system of the CFG mask: its bit, board name and record flag.
struct SatelliteSystemT {
    uint32_t nBit;
    const char* pszName;
    int32_t (SatelliteConfigC::*pfnGet)() const;
    void (SatelliteConfigC::*pfnSet)(int32_t);
};

constexpr SatelliteSystemT kSystems[] = {
    {1u, "GLONASS", &SatelliteConfigC::getGlonass, &SatelliteConfigC::setGlonass},
    {2u, "GALILEO", &SatelliteConfigC::getGalileo, &SatelliteConfigC::setGalileo},
    {16u, "BEIDOU", &SatelliteConfigC::getBeidou, &SatelliteConfigC::setBeidou},
};

std::string WithValue(const char* pszFormat, double dValue) {
    char acText[64];
    std::snprintf(acText, sizeof(acText), pszFormat, dValue);
    return acText;
}

}  // namespace

int CmdMsgHandler::queryAHT(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 2)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const float fHeight = static_cast<float>(ConfigDatabaseC::getInstance()->getStaticConfig().getAntennaHeight());
    const std::string sAnswer = AppendNmeaChecksum(WithValue("$PQDUR,AHT,0,%.3f,0", static_cast<double>(fHeight)));
    (void)sendToPort(*pTask, sAnswer.c_str(), -1);
    return 0;
}

//   $PQDUS,AHT,0,1.520*hh    field 1 the antenna height in metres, 0 to 99
int CmdMsgHandler::setAHT(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const float fHeight = static_cast<float>(pTask->vFields[1].toDouble());
    if (!(fHeight >= 0.0f && fHeight <= kMaxAntennaHeight)) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    StaticConfigC& oStatic = ConfigDatabaseC::getInstance()->getStaticConfig();
    oStatic.setAntennaHeight(static_cast<double>(fHeight));
    sendAck(*pTask, settingAck(1, oStatic.saveAntennaHeight()));
    return 0;
}

int CmdMsgHandler::queryCUT(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 2)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const double dCutoff = ConfigDatabaseC::getInstance()->getGeneralConfig().getCutoffAngle();
    (void)sendToPort(*pTask, AppendNmeaChecksum(WithValue("$PQDUR,CUT,%.1f", dCutoff)).c_str(), -1);
    return 0;
}

//   $PQDUS,CUT,15.6*hh    field 0 the elevation cut-off in degrees, 0 to 89
int CmdMsgHandler::setCUT(CmdTaskT* pTask) {
    if (pTask->vFields.empty()) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const float fCutoff = static_cast<float>(pTask->vFields[0].toDouble());
    if (!(fCutoff >= 0.0f) || fCutoff - kMaxCutoff > kCutoffSlack) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const double d = static_cast<double>(fCutoff);
    const int nResult = writeGPSComm({WithValue("elevationcutoff %.f\r\n", d), WithValue("gloecutoff %.f\r\n", d),
                                      WithValue("sbasecutoff %.f\r\n", d), "saveconfig\r\n"});
    GeneralConfigC& oGeneral = ConfigDatabaseC::getInstance()->getGeneralConfig();
    oGeneral.setCutoffAngle(d);
    sendAck(*pTask, settingAck(nResult, oGeneral.saveCutoffAngle()));
    return 0;
}

//   $PQDUS,CFG,2,1,5,1*hh    one satellite: system (0 GPS, 1 GLONASS), number, 1 lock out / 0 use
//   $PQDUS,CFG,64,17*hh      systems in use: bit 0 GLONASS, bit 1 Galileo, bit 4 BeiDou
int CmdMsgHandler::setCFG(CmdTaskT* pTask) {
    // Each field read here is a decimal number, or the setting is refused.
    int32_t nKind = 0;
    int32_t nSystem = 0;
    int32_t nNumber = 0;
    int32_t nLockOut = 0;
    if (pTask->readNumber(0, kCfgOneSatellite, kCfgOneSatellite, nKind) && pTask->vFields.size() >= 4) {
        if (!pTask->readNumber(1, 0, 1, nSystem) || !pTask->readNumber(2, 1, nSystem == 1 ? 24 : 32, nNumber) ||
            !pTask->readNumber(3, INT32_MIN, INT32_MAX, nLockOut)) {
            sendAck(*pTask, ACK_FORMAT_ERROR);
            return 0;
        }
        // GLONASS slots 1 to 24 are the board's PRNs 38 to 61.
        const int nPrn = nSystem == 1 ? nNumber + 37 : nNumber;
        const std::string sCommand = (nLockOut != 0 ? "lockout " : "unlockout ") + std::to_string(nPrn) + "\r\n";
        sendAck(*pTask, writeGPSComm({sCommand, "saveconfig\r\n"}) == 1 ? ACK_OK : ACK_BOARD_ERROR);
        return 0;
    }
    int32_t nMaskField = 0;
    if (!pTask->readNumber(0, kCfgSystems, kCfgSystems, nKind) || !pTask->readNumber(1, 0, INT32_MAX, nMaskField)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const uint32_t nMask = static_cast<uint32_t>(nMaskField);
    SatelliteConfigC& oSatellites = ConfigDatabaseC::getInstance()->getSatelliteConfig();
    bool bAllTaken = true;
    for (const SatelliteSystemT& st : kSystems) {
        const bool bUse = (nMask & st.nBit) != 0;
        const std::string sName = st.pszName;
        const std::vector<std::string> vBatch =
            bUse ? std::vector<std::string>{"unlockoutsystem " + sName + "\r\n", "assignall " + sName + " auto\r\n"}
                 : std::vector<std::string>{"lockoutsystem " + sName + "\r\n", "assignall " + sName + " idle\r\n"};
        if (writeGPSComm(vBatch) == 1) {
            (oSatellites.*st.pfnSet)(bUse ? 1 : 0);
        } else {
            bAllTaken = false;
        }
    }
    bAllTaken = writeGPSComm({"saveconfig\r\n"}) == 1 && bAllTaken;
    sendAck(*pTask, settingAck(bAllTaken ? 1 : 0, oSatellites.save()));
    return 0;
}

//   $PQDUS,INT,4*hh    3 almanac and ephemeris reset, 4 factory reset; any other kind unanswered
int CmdMsgHandler::setINT(CmdTaskT* pTask) {
    // Any other kind, a field that is not a decimal number included, gets no answer.
    int32_t nKind = 0;
    if (!pTask->readNumber(0, INT32_MIN, INT32_MAX, nKind)) {
        return 0;
    }
    if (nKind == kIntAlmanac) {
        resetAlmanacEphemeris();
        sendAck(*pTask, ACK_OK);
    } else if (nKind == kIntFactory) {
        const int nSaved = ConfigDatabaseC::getInstance()->resetAll();
        sendAck(*pTask, settingAck(sendCommandList("freset\r\n"), nSaved));
    }
    return 0;
}

int CmdMsgHandler::queryAMG(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 3) || pTask->vFields[2].toInt() != 0) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const std::string sName = ConfigDatabaseC::getInstance()->getGeneralConfig().getAntennaName();
    (void)sendToPort(*pTask, AppendNmeaChecksum("$PQDUR,AMG,0," + sName).c_str(), -1);
    return 0;
}

//   $PQDUS,AMG,0,VTRHALCOR15*hh    field 1 an antenna model of TAB_ANTENNA
int CmdMsgHandler::setAMG(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2 || pTask->vFields[0].str() != "0") {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    GeneralConfigC& oGeneral = ConfigDatabaseC::getInstance()->getGeneralConfig();
    const std::string& sName = pTask->vFields[1].str();
    const int nSaved = oGeneral.setAntennaName(sName);
    // A model the table has is taken in memory even when its write fails.
    const bool bKnown = nSaved != 0 || oGeneral.getAntennaName() == sName;
    sendAck(*pTask, bKnown ? settingAck(1, nSaved) : ACK_BAD_PARAM);
    return 0;
}

//   $PQDUS,SWI,2*hh    the module switch mode 0 to 6 (6: reset the board's interfaces, then 5)
int CmdMsgHandler::setSWI(CmdTaskT* pTask) {
    if (pTask->vFields.empty()) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    int32_t nMode = 0;
    if (!pTask->readNumber(0, 0, kSwitchResetInterfaces, nMode)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    if (nMode == kSwitchResetInterfaces) {
        std::vector<std::string> vList;
        WorkModeHandlerC::buildInterfaceResetCommands(vList);
        (void)writeGPSComm(vList);
        nMode = 5;
    }
    SwitchC* pSwitch = SwitchC::getInstance();
    (void)pSwitch->switchOFFUHF();
    platform::Sleep(2000);
    (void)pSwitch->switchONUHF();
    platform::Sleep(2000);
    sendAck(*pTask, pSwitch->switchModeSet(static_cast<uint32_t>(nMode)) ? ACK_OK : ACK_DEVICE_ERROR);
    return 0;
}

int CmdMsgHandler::queryDYN(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 2)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const char* pszAnswer = GnssEnvironmentC::Bound().IsRecording() ? "$PQDUR,DYN,1" : "$PQDUR,DYN,2";
    (void)sendToPort(*pTask, AppendNmeaChecksum(pszAnswer).c_str(), -1);
    return 0;
}

//   $PQDUS,STP,0,1*hh    field 1: 1 pauses the sender's periodic outputs, 0 resumes them
int CmdMsgHandler::setSTP(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2 || pTask->vFields[1].str().empty()) {
        return 0;
    }
    const int nState = pTask->vFields[1].str()[0] - '0';
    const int nSender = getPortId(pTask->pSource);
    if (nSender != PORT_BT && nSender != PORT_UART && nSender != PORT_NTRIP) {
        return 0;
    }
    std::vector<CmdTaskT> vResumed;
    {
        ScopedLockC lock(&m_csTaskList);
        for (int32_t nSlot : m_lstActiveTasks) {
            CmdTaskT& o = m_pTaskPool[nSlot];
            if (o.nKey == kLogSettingKey || o.nId == kIdRaw || o.cLetter == 'I') {
                continue;
            }
            if (o.nSelector == nSender || (o.nSelector == PORT_SOURCE && o.pSource == pTask->pSource)) {
                o.nOutputState = nState;
                if (nState == 0) {
                    vResumed.push_back(o);
                }
            }
        }
    }
    // Each resumed query asks the board again as a query that replaces its own subscription.
    for (const CmdTaskT& oTask : vResumed) {
        (void)runTaskQuery(oTask);
    }
    return 0;
}

//   $PQDUS,TRR,L,<L bytes of correction data>*hh    rover with link 0 only; never answered
int CmdMsgHandler::setTRR(CmdTaskT* pTask) {
    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    if (pDB->getGeneralConfig().getWorkMode() != kWorkModeRover ||
        pDB->getWorkModeConfig(kWorkModeRover).getRtkConfig().getRtkPort() != kLinkController || pTask->vFields.empty()) {
        return 0;
    }
    const std::string& sText = pTask->sText;
    const size_t nComma = sText.find(',', kTrrLengthStart);
    if (nComma == std::string::npos) {
        return 0;
    }
    // Only bytes that arrived are written: the count must fit between the comma and "*hh\r\n".
    const int nCount = pTask->vFields[0].toInt();
    const size_t nAfter = sText.size() - (nComma + 1);
    if (nCount < 0 || nAfter < kTrrTail || static_cast<size_t>(nCount) > nAfter - kTrrTail) {
        return 0;
    }
    (void)GPSDataCom2C::GetInstance()->Write(sText.data() + nComma + 1, nCount);
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_ROVER, 6);
    return 0;
}
