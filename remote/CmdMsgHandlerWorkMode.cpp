// The settings handlers of the work mode and its correction link: CNF (base or rover) and RTK
// (the link, format, station id and base position of the current mode). Both reconfigure the
// GNSS board through the work-mode configurator and block their command consumer while it runs.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/NmeaDegrees.h"
#include "common/ProtocolText.h"
#include "common/TrafficCounters.h"
#include "gnss/WorkModeHandlerC.h"
#include "links/NtripHandlerC.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/ProtocolCodes.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"

// True while setCNF() applies a mode: set once the mode word has been accepted and cleared after
// the acknowledgement. There is no return between the two, so the flag cannot stay set. setRTK()
// does not touch it.
std::atomic<bool> gbCnfSetting{false};

namespace {

constexpr int kSwitchOff = 2;
constexpr int kLinkController = 0;
constexpr int kLinkUhf = 2;
constexpr int kLinkUhfCaster = 10;
constexpr int kLinkExtRadioCaster = 11;
constexpr int kLinkCaster = 100;
constexpr int kLinkAll = 254;
constexpr int kLinkNone = 255;
constexpr int kFormatRtcm = 10;
constexpr int kFormatRtcm3 = 13;
constexpr double kPositionEpsilon = 1e-12;
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;
constexpr double kMinBaseHeight = -1000.0;
constexpr double kMaxBaseHeight = 20000.0;
// Passes isSettingsQuery() and so reaches the answer in queryCNF(). The checksum is part of the
// text and must follow any change to it.
constexpr const char* kCnfQuery = "$PQDUQ,CNF,0,200*24\r\n";

// A base position as the store and the board take it: degrees, degrees, metres.
struct BasePositionT {
    double dLatitude = 0.0;
    double dLongitude = 0.0;
    double dHeight = 0.0;
};

// The base position of an RTK setting: fields 9 and 10 (ddmm.mmmm) and 11 (metres). False for a
// position the board cannot be given: a value that is not finite, a latitude beyond 90 degrees
// either way, a longitude beyond 180 or a height outside -1000 to 20000 m.
bool ReadBasePosition(const std::vector<StringC>& v, BasePositionT& oPosition) {
    oPosition.dLatitude = NmeaToDegrees(v[9]);
    oPosition.dLongitude = NmeaToDegrees(v[10]);
    oPosition.dHeight = v[11].toDouble();
    return std::isfinite(oPosition.dLatitude) && std::isfinite(oPosition.dLongitude) &&
           std::isfinite(oPosition.dHeight) && std::fabs(oPosition.dLatitude) <= kMaxLatitude &&
           std::fabs(oPosition.dLongitude) <= kMaxLongitude && oPosition.dHeight >= kMinBaseHeight &&
           oPosition.dHeight <= kMaxBaseHeight;
}

bool UsesCaster(int nLink) { return nLink == kLinkCaster || nLink == kLinkUhfCaster || nLink == kLinkExtRadioCaster; }

// The BASE and ROVER LEDs while a mode is being applied, and once it is.
void ShowSwitching(int nWorkMode) {
    // The LED of the mode not in use gets state 5 at once; that of the chosen mode gets 3 here and
    // 0 in ShowApplied(). Callers use the two as a pair around the board's configuration.
    DisplayMgr* pDisplay = DisplayMgr::getInstance();
    if (nWorkMode == kWorkModeRover) {
        pDisplay->SetState(DISPLAY_LED_BASE, 5);
        pDisplay->SetState(DISPLAY_LED_ROVER, 3);
    } else {
        pDisplay->SetState(DISPLAY_LED_ROVER, 5);
        pDisplay->SetState(DISPLAY_LED_BASE, 3);
    }
}

void ShowApplied(int nWorkMode) {
    DisplayMgr* pDisplay = DisplayMgr::getInstance();
    if (nWorkMode == kWorkModeRover) {
        pDisplay->SetState(DISPLAY_LED_BASE, 5);
        pDisplay->SetState(DISPLAY_LED_ROVER, 0);
    } else {
        pDisplay->SetState(DISPLAY_LED_ROVER, 5);
        pDisplay->SetState(DISPLAY_LED_BASE, 0);
    }
}

std::string Lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 127 can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

// Zero is not in the list, and setRTK() relies on that: it passes 0 when the command is too short
// to hold a format.
bool IsDataFormat(int nFormat) {
    return nFormat == 1 || nFormat == 9 || nFormat == kFormatRtcm || nFormat == 12 || nFormat == kFormatRtcm3 ||
           nFormat == 17;
}

// Link codes an RTK setting of kind nKind (0 base, 1 rover, 2 switch off) may name.
bool IsAcceptedLink(int nLink, int nKind) {
    // Examples: link 0 passes for a rover or a switch-off but not for a base, links 10 and 11 pass
    // for a base or a switch-off, and 254 passes only with kind 2. Code 255, the stored mark for
    // no link, is refused.
    switch (nLink) {
        case 1:
        case kLinkUhf:
        case kLinkCaster:
            return true;
        case kLinkController:
            return nKind != kWorkModeBase;
        case kLinkUhfCaster:
        case kLinkExtRadioCaster:
            return nKind != kWorkModeRover;
        case kLinkAll:
            return nKind == kSwitchOff;
        default:
            return false;
    }
}

}  // namespace

// nMinFields must be at least 2, since fields 0 and 1 are read once the size test has passed. The
// test comes first so that a short command is refused without reading past the end.
bool CmdMsgHandler::isSettingsQuery(const CmdTaskT& oTask, size_t nMinFields) {
    return oTask.vFields.size() >= nMinFields && oTask.vFields[0].toInt() == 0 && oTask.vFields[1].toInt() == 200;
}

int CmdMsgHandler::settingAck(int nBoardResult, int nSaved) {
    if (nBoardResult != 1) {
        return ACK_BOARD_ERROR;
    }
    return nSaved == 1 ? ACK_OK : ACK_DEVICE_ERROR;
}

int CmdMsgHandler::queryCNF(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 2)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    // Any stored mode other than rover is answered as Base. Both answers are complete sentences
    // with fixed checksums, so no checksum is added here.
    const bool bRover = ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode() == kWorkModeRover;
    const char* pszAnswer = bRover ? "$PQDUR,CNF,Rover*55\r\n" : "$PQDUR,CNF,Base*3C\r\n";
    (void)sendToPort(*pTask, pszAnswer, -1);
    return 0;
}

//   $PQDUS,CNF,rover,1*69    field 0 the mode word (any case), field 1 not 0: full switch
int CmdMsgHandler::setCNF(CmdTaskT* pTask) {
    const std::vector<StringC>& v = pTask->vFields;
    platform::DebugPrintf("===>setCNF  bykey=%d\n", v.size() > 1 ? 1 : 0);
    if (v.empty()) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const std::string sWord = Lower(v[0].str());
    if (sWord != "rover" && sWord != "base") {
        sendAck(*pTask, ACK_UNSUPPORTED);
        return 0;
    }
    const int nMode = sWord == "rover" ? kWorkModeRover : kWorkModeBase;
    ResetBaseNtripBytes();
    ResetBaseRadioBytes();
    ResetRoverNtripBytes();
    ResetRoverRadioBytes();
    gbCnfSetting.store(true);
    ShowSwitching(nMode);

    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    GeneralConfigC& oGeneral = pDB->getGeneralConfig();
    const int nPrevious = oGeneral.getWorkMode();
    oGeneral.setWorkMode(nMode);
    const int nSaved = oGeneral.saveWorkMode();

    RtkConfigC& oRtk = pDB->getWorkModeConfig(nMode).getRtkConfig();
    WorkModeHandlerC oWorkMode;
    int nResult = oWorkMode.setBasePosition(nMode == kWorkModeRover, oRtk.getBaseLatitude(), oRtk.getBaseLongitude(),
                                            oRtk.getBaseHeight() + oGeneral.getPhaseCenterHeight());
    if (v.size() == 2 && v[1].toInt() != 0) {
        const int nPreviousLink = pDB->getWorkModeConfig(nPrevious).getRtkConfig().getRtkPort();
        // A full switch succeeds only when the position and the work mode were both taken.
        const int nApplied = oWorkMode.applyWorkMode(nPreviousLink, nMode, oRtk);
        nResult = nResult == 1 ? nApplied : nResult;
        if (UsesCaster(oRtk.getRtkPort())) {
            if (pDB->getWorkModeConfig(nMode).getNetConfig().getAutoConnect() != 0) {
                NtripHandlerC::GetInstance()->Start(NM_Reconnect, false);
            } else if (UsesCaster(nPreviousLink)) {
                (void)NtripHandlerC::GetInstance()->Close(false);
            }
        }
        // The Bluetooth client learns the new mode from the CNF answer.
        (void)HCXCmdDispatcherC::getInstance()->pushToBuffer(kCnfQuery, getPortById(PORT_BT),
                                                             static_cast<int32_t>(std::char_traits<char>::length(kCnfQuery)));
    }
    ShowApplied(nMode);
    sendAck(*pTask, settingAck(nResult, nSaved));
    platform::DebugPrintf("<--setCNF\n");
    gbCnfSetting.store(false);
    return 0;
}

//   $PQDUQ,RTK,0,200,100*hh   field 2: the link asked about (254: is any link stored)
int CmdMsgHandler::queryRTK(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 3)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    const int nMode = pDB->getGeneralConfig().getWorkMode();
    // A copy, so that the whole answer is built from one set of values.
    RtkConfigC oRtk;
    oRtk = pDB->getWorkModeConfig(nMode).getRtkConfig();
    const int nAsked = pTask->vFields[2].toInt();
    // The one case answered without a stored link: asking for 254 returns "$PQDUR,RTK,2,0,254".
    if (nAsked == kLinkAll && oRtk.getRtkPort() == kLinkNone) {
        (void)sendToPort(*pTask, AppendNmeaChecksum("$PQDUR,RTK,2,0," + pTask->vFields[2].str()).c_str(), -1);
        return 0;
    }
    // With link 100 stored, asking for 100 or 254 gets the settings, while asking for 2 gets a
    // format error.
    if (nAsked != kLinkAll && nAsked != oRtk.getRtkPort()) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    char acHead[96];
    // An active base on link 100 with format 13 begins "$PQDUR,RTK,0,1,100,13,1,".
    std::snprintf(acHead, sizeof(acHead), "$PQDUR,RTK,%d,%d,%d,%d,1,", nMode, oRtk.getPortActive(), oRtk.getRtkPort(),
                  oRtk.getDataFormat());
    std::string sAnswer = acHead;
    // A rover leaves the point id empty but keeps its comma, so the fields after it hold their
    // positions.
    if (nMode == kWorkModeBase) {
        sAnswer += oRtk.getPointId();
    }
    sAnswer += ",0,";
    // A stored version other than 5 is reported as 4. Formats other than 10 and 13 have no version
    // and get zeros.
    if (oRtk.getDataFormat() == kFormatRtcm3) {
        sAnswer += oRtk.getRtcmVersion() == 5 ? "6,5," : "6,4,";
    } else if (oRtk.getDataFormat() == kFormatRtcm) {
        sAnswer += "6,3,";
    } else {
        sAnswer += "0,0,";
    }
    if (nMode == kWorkModeBase) {
        char acHeight[48];
        std::snprintf(acHeight, sizeof(acHeight), "%.4lf", oRtk.getBaseHeight());
        sAnswer += DegreesToNmea(oRtk.getBaseLatitude()) + "," + DegreesToNmea(oRtk.getBaseLongitude()) + "," + acHeight;
    } else {
        sAnswer += "0,0";
    }
    (void)sendToPort(*pTask, AppendNmeaChecksum(sAnswer).c_str(), -1);
    return 0;
}

//   $PQDUS,RTK,0,1,100,13,0,12,0,0,5,3030.0,11400.0,10.0*hh
//   field 0 kind (0 base, 1 rover, 2 off), 1 active, 2 link, 3 format, 5 point id, 8 RTCM 3
//   version, 9 and 10 base latitude and longitude (ddmm.mmmm), 11 base height (m)
int CmdMsgHandler::setRTK(CmdTaskT* pTask) {
    const std::vector<StringC>& v = pTask->vFields;
    // The kind, flag, link, format and version are decimal numbers; -1 stands for one that is not.
    const int nKind = v.size() >= 3 ? pTask->code(0) : -1;
    if (nKind != kWorkModeBase && nKind != kWorkModeRover && nKind != kSwitchOff) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    const int nMode = pDB->getGeneralConfig().getWorkMode();
    if ((nKind == kWorkModeBase && nMode == kWorkModeRover) || (nKind == kWorkModeRover && nMode == kWorkModeBase)) {
        sendAck(*pTask, ACK_FAILED);
        return 0;
    }
    int32_t nActive = 0;
    const bool bFlag = pTask->readNumber(1, INT32_MIN, INT32_MAX, nActive);
    const bool bActive = nActive != 0;
    const int nLink = pTask->code(2);
    // The point id and the base position go into board commands and the store: an id of other
    // than letters and digits, or a position the board cannot be given, is refused before
    // anything is released, stored or sent.
    BasePositionT oPosition;
    const bool bBasePosition = nKind == kWorkModeBase && bActive && v.size() >= 12;
    if (!bFlag || !IsAcceptedLink(nLink, nKind) ||
        (nKind == kWorkModeBase && v.size() > 5 && !WorkModeHandlerC::IsValidPointId(v[5].str())) ||
        (bBasePosition && !ReadBasePosition(v, oPosition))) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    RtkConfigC& oRtk = pDB->getWorkModeConfig(nMode).getRtkConfig();
    WorkModeHandlerC oWorkMode;
    std::vector<std::string> vList;
    const auto resetInterfaces = [&](int nSaved) {
        WorkModeHandlerC::buildInterfaceResetCommands(vList);
        sendAck(*pTask, settingAck(writeGPSComm(vList), nSaved));
    };
    if (nLink == kLinkAll) {
        oWorkMode.releaseLink(kLinkAll);
        resetInterfaces(oRtk.reset());
        return 0;
    }
    if (nLink != kLinkUhf && nLink != kLinkUhfCaster) {
        oWorkMode.releaseLink(kLinkUhf);
    }
    const bool bSwitchOff = nKind == kSwitchOff || !bActive;
    if (nLink == oRtk.getRtkPort() && bSwitchOff) {
        oRtk.setPortActive(0);
        int nSaved = 0;
        if (nKind == kSwitchOff) {
            oWorkMode.releaseLink(nLink);
            nSaved = oRtk.reset();
        } else {
            nSaved = oRtk.save();
        }
        resetInterfaces(nSaved);
        return 0;
    }
    if (bSwitchOff) {
        sendAck(*pTask, ACK_OK);
        return 0;
    }
    const int nFormat = v.size() >= 9 ? pTask->code(3) : 0;
    const int nVersion = v.size() >= 9 ? pTask->code(8) : 0;
    if (!IsDataFormat(nFormat) || (nFormat == kFormatRtcm3 && nVersion != 4 && nVersion != 5) ||
        (nKind == kWorkModeBase && v.size() < 12)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    RtkConfigC oNew;
    oNew.setRtkPort(nLink);
    oNew.setPortActive(1);
    oNew.setDataFormat(nFormat);
    oNew.setRtcmVersion(nVersion);
    if (nKind == kWorkModeBase) {
        oNew.setPointId(v[5].str());
        oNew.setBaseLatitude(oPosition.dLatitude);
        oNew.setBaseLongitude(oPosition.dLongitude);
        oNew.setBaseHeight(oPosition.dHeight);
        if (std::fabs(oNew.getBaseLatitude() - oRtk.getBaseLatitude()) > kPositionEpsilon ||
            std::fabs(oNew.getBaseLongitude() - oRtk.getBaseLongitude()) > kPositionEpsilon ||
            std::fabs(oNew.getBaseHeight() - oRtk.getBaseHeight()) > kPositionEpsilon) {
            (void)oWorkMode.setBasePosition(nMode == kWorkModeRover, oNew.getBaseLatitude(), oNew.getBaseLongitude(),
                                            oNew.getBaseHeight() + pDB->getGeneralConfig().getPhaseCenterHeight());
        }
    }
    ShowSwitching(nMode);
    const int nResult = oWorkMode.applyWorkMode(oRtk.getRtkPort(), nMode, oNew);
    oRtk = oNew;
    sendAck(*pTask, settingAck(nResult, oRtk.save()));
    ShowApplied(nMode);
    return 0;
}
