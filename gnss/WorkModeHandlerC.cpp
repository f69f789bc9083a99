/*
 * Moves the GNSS board and its radios from one correction link and work mode to another.
 * applyWorkMode drives the change: it resets both board ports, releases what the previous link
 * used and the new one does not, sets up the new radio, then sends the input commands of a rover
 * or the output commands of a base. The build functions only fill lists of board commands; writing
 * them goes through CmdMsgHandler. Because each list ends with saveconfig, the settings sent
 * before it are also stored by the board.
 */
#include "gnss/WorkModeHandlerC.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "gnss/BoardLinkState.h"
#include "links/NtripHandlerC.h"
#include "links/RadioMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "store/PortConfigC.h"
#include "store/RtkConfigC.h"
#include "system/SwitchC.h"

namespace {

// Codes 10 and 11 pair a radio with the caster, so both parts must be handled when they are set up
// or released. 255 matches no case in releaseLink or setupRadio, and the builders answer it with
// saveconfig alone.
constexpr int kLinkController = 0;
constexpr int kLinkExtRadio = 1;
constexpr int kLinkUhf = 2;
constexpr int kLinkUhfCaster = 10;
constexpr int kLinkExtRadioCaster = 11;
constexpr int kLinkCaster = 100;
constexpr int kLinkAll = 254;
constexpr int kNone = 255;
constexpr uint32_t kSwitchModeOff = 0;
constexpr uint32_t kSwitchModeExtRadio = 3;
constexpr uint32_t kSwitchModeUhfBase = 1;
constexpr uint32_t kSwitchModeUhfRover = 2;
// Attempts and tries multiply: up to three power cycles of the radio, and within each one up to
// three tries of every step.
constexpr int kRadioAttempts = 3;
constexpr int kRadioTries = 3;
constexpr size_t kPointIdMax = 15;
constexpr const char* kSaveConfig = "saveconfig\r\n";
constexpr const char* kRadioBoardPort = "com2";

// The base output commands of one data format.
struct BaseFormatT {
    // Together with nRtcmVersion the key of the table; several rows may share a format.
    int nFormat;
    int nRtcmVersion;  // 0: any version
    // The tails start with a space and end with CR LF because they are appended directly to a
    // command word and port name.
    const char* pszInterfaceTail;
    std::vector<const char*> vLogTails;
    const char* pszStationIdPrefix;  // null: no station id command
};

const std::vector<BaseFormatT>& BaseFormats() {
    // Rows are searched from the top and the first match wins, so {13, 0} must stay below {13, 4}
    // and {13, 5}. With format 13 and version 3 it is the row found: the interface mode and
    // station id are sent, but no logs.
    static const std::vector<BaseFormatT> s_vFormats = {
        {1, 0, " none rtca off\r\n",
         {" rtcaobs2 ontime 1\r\n", " rtcaref ontime 10\r\n", " rtca1 ontime 5\r\n", " rtcaephem ontime 10 1\r\n"},
         "dgpstxid rtca "},
        {9, 0, " none cmr off\r\n",
         {" cmrobs ontime 1\r\n", " cmrgloobs ontime 1\r\n", " cmrref ontime 10\r\n", " cmrdesc ontime 10 1\r\n"},
         "dgpstxid cmr "},
        {10, 0, " none rtcm off\r\n",
         {" rtcm3 ontime 10\r\n", " rtcm22 ontime 10,1\r\n", " rtcm32 ontime 10,2\r\n", " rtcm1819 ontime 1\r\n"},
         "dgpstxid rtcm "},
        {12, 0, " none cmr off\r\n", {" cmrobs ontime 1\r\n", " cmrgloobs ontime 1\r\n", " cmrplus ontime 1\r\n"},
         "dgpstxid cmr "},
        {13, 4, " none rtcmv3 off\r\n",
         {" rtcm1004 ontime 1\r\n", " rtcm1012 ontime 1\r\n", " rtcm1006 ontime 10\r\n", " rtcm1033 ontime 10\r\n",
          " rtcm1019 ontime 120\r\n", " rtcm1020 ontime 120\r\n"},
         "dgpstxid rtcmv3 "},
        {13, 5, " none rtcmv3 off\r\n",
         {" rtcm1074 ontime 1\r\n", " rtcm1084 ontime 1\r\n", " rtcm1124 ontime 1\r\n", " rtcm1005 ontime 10\r\n",
          " rtcm1033 ontime 10\r\n"},
         "dgpstxid rtcmv3 "},
        {13, 0, " none rtcmv3 off\r\n", {}, "dgpstxid rtcmv3 "},
        {17, 0, " none novatelx off\r\n", {" novatelxobs ontime 1\r\n"}, nullptr},
    };
    return s_vFormats;
}

// The pointer refers to the static table and stays valid until the process ends; null means the
// format has no output commands.
const BaseFormatT* FindBaseFormat(int nFormat, int nRtcmVersion) {
    for (const BaseFormatT& st : BaseFormats()) {
        if (st.nFormat == nFormat && (st.nRtcmVersion == 0 || st.nRtcmVersion == nRtcmVersion)) {
            return &st;
        }
    }
    return nullptr;
}

// The mirror image of the base tails: interfacemode takes the receive type first and the transmit
// type second, so a rover has "cmr none" where a base has "none cmr". Null leaves the interface
// mode as the reset set it.
const char* RoverInputTail(int nFormat) {
    switch (nFormat) {
        case 1:
            return " rtca none off\r\n";
        case 9:
        case 12:
            return " cmr none off\r\n";
        case 10:
            return " rtcm none off\r\n";
        case 13:
            return " rtcmv3 none off\r\n";
        case 17:
            return " novatelx none off\r\n";
        default:
            return nullptr;
    }
}

// The result is dropped on purpose of order: a failed close does not keep releaseLink from its
// remaining steps.
void CloseCaster() { (void)NtripHandlerC::GetInstance()->Close(true); }

void SwitchUhfOff() { (void)SwitchC::getInstance()->switchOFFUHF(); }

}  // namespace

// Everything but the controller and the caster maps to com2, even 255, so the builders test for
// kNone before they ask for a port.
const char* WorkModeHandlerC::getPortName(int nLink) {
    return nLink == kLinkController || nLink == kLinkCaster ? "com1" : "com2";
}

// An empty id passes and is later sent as "any". Only ASCII letters and digits are accepted, since
// the id is pasted into a command line where a space or CR LF would change or end the command.
bool WorkModeHandlerC::IsValidPointId(const std::string& sPointId) {
    if (sPointId.size() > kPointIdMax) {
        return false;
    }
    for (char c : sPointId) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can have; hence
        // the conversion first.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > 0x7F || std::isalnum(u) == 0) {
            return false;
        }
    }
    return true;
}

void WorkModeHandlerC::buildInterfaceResetCommands(std::vector<std::string>& oList) {
    oList.clear();
    for (const char* pszPort : {"com1", "com2"}) {
        oList.push_back(std::string("interfacemode ") + pszPort + " novatel novatel on\r\n");
    }
    for (const char* pszPort : {"com1", "com2"}) {
        oList.push_back(std::string("unlogall ") + pszPort + "\r\n");
    }
    oList.emplace_back(kSaveConfig);
}

// Example: link 2, format 12 and an empty point id give "interfacemode com2 none cmr off", three
// "log com2 ..." lines, "dgpstxid cmr any" and saveconfig. An unknown format gives saveconfig
// alone.
void WorkModeHandlerC::buildBaseOutputCommands(const RtkConfigC& oRtk, std::vector<std::string>& oList) {
    oList.clear();
    const int nLink = oRtk.getRtkPort();
    const int nFormat = oRtk.getDataFormat();
    const BaseFormatT* pFormat = nLink != kNone && nFormat != kNone ? FindBaseFormat(nFormat, oRtk.getRtcmVersion()) : nullptr;
    if (pFormat != nullptr) {
        const std::string sPort = getPortName(nLink);
        oList.push_back("interfacemode " + sPort + pFormat->pszInterfaceTail);
        for (const char* pszTail : pFormat->vLogTails) {
            oList.push_back("log " + sPort + pszTail);
        }
        if (pFormat->pszStationIdPrefix != nullptr) {
            std::string sId = oRtk.getPointId();
            if (!IsValidPointId(sId)) {
                // An id stored by an older setting may carry anything; the board gets none of it.
                platform::DebugPrintf("WorkModeHandlerC::buildBaseOutputCommands: stored point id refused, sent as any\r\n");
                sId.clear();
            }
            oList.push_back(pFormat->pszStationIdPrefix + (sId.empty() ? std::string("any") : sId) + "\r\n");
        }
    }
    oList.emplace_back(kSaveConfig);
}

void WorkModeHandlerC::buildRoverInputCommands(int nFormat, int nLink, std::vector<std::string>& oList) {
    oList.clear();
    const char* pszTail = nFormat != kNone && nLink != kNone ? RoverInputTail(nFormat) : nullptr;
    if (pszTail != nullptr) {
        oList.push_back(std::string("interfacemode ") + getPortName(nLink) + pszTail);
    }
    oList.emplace_back(kSaveConfig);
}

void WorkModeHandlerC::buildRoverPositionCommands(std::vector<std::string>& oList) {
    oList = {"posave off\r\n", "fix none\r\n", kSaveConfig};
}

// sOut is written only on success.
bool WorkModeHandlerC::buildFixPositionCommand(double dLatitude, double dLongitude, double dHeight,
                                               std::string& sOut) {
    // "fix position -90.00000000000 -180.00000000000 -1000.00000000000\r\n" and the antenna's
    // height on top take about 70 characters.
    if (!std::isfinite(dLatitude) || !std::isfinite(dLongitude) || !std::isfinite(dHeight)) {
        return false;
    }
    char acFix[160];
    const int n = std::snprintf(acFix, sizeof(acFix), "fix position %.11lf %.11lf %.11lf\r\n", dLatitude,
                                dLongitude, dHeight);
    // The fixed notation prints every digit of a huge value: a height of 1e200 needs over 200
    // characters. snprintf returns the full length needed, so a cut command is detected here and
    // not sent.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(acFix)) {
        return false;
    }
    sOut.assign(acFix, static_cast<size_t>(n));
    return true;
}

// On false the list is left empty, without even saveconfig.
bool WorkModeHandlerC::buildBasePositionCommands(double dLatitude, double dLongitude, double dHeight,
                                                 std::vector<std::string>& oList) {
    oList.clear();
    // All three values exactly zero stand for "no position given" and start the board's own
    // position averaging; 0, 0, 5 is still sent as a fixed position.
    if (dLatitude == 0.0 && dLongitude == 0.0 && dHeight == 0.0) {
        oList.emplace_back("posave 0.01\r\n");
    } else {
        std::string sFix;
        if (!buildFixPositionCommand(dLatitude, dLongitude, dHeight, sFix)) {
            return false;
        }
        oList.push_back(sFix);
    }
    oList.emplace_back(kSaveConfig);
    return true;
}

// For a rover the coordinates are ignored. A refused base position returns NVT_ACK_ERROR before
// anything is written to the board.
int WorkModeHandlerC::setBasePosition(bool bRover, double dLatitude, double dLongitude, double dHeight) {
    std::vector<std::string> vList;
    if (bRover) {
        buildRoverPositionCommands(vList);
    } else if (!buildBasePositionCommands(dLatitude, dLongitude, dHeight, vList)) {
        platform::DebugPrintf("WorkModeHandlerC::setBasePosition, the position does not fit a board command\n");
        return NVT_ACK_ERROR;
    }
    return CmdMsgHandler::getInstance()->writeGPSComm(vList);
}

// | code | released, in order |
// | 1    | switch mode 0; com2 back to 115200 |
// | 2    | UHF radio off |
// | 10   | UHF radio off; caster closed, GSM module off |
// | 11   | caster closed, GSM module off; switch mode 0; com2 back to 115200 |
// | 100  | caster closed, GSM module off |
// | 254  | caster closed, GSM module off; UHF radio off; switch mode 0; com2 back to 115200 |
void WorkModeHandlerC::releaseLink(int nLink) {
    const auto releaseExtRadio = [this] {
        (void)SwitchC::getInstance()->switchModeSet(kSwitchModeOff);
        (void)configRadioPort(nullptr);
    };
    switch (nLink) {
        case kLinkExtRadio:
            releaseExtRadio();
            break;
        case kLinkUhf:
            SwitchUhfOff();
            break;
        case kLinkUhfCaster:
            SwitchUhfOff();
            CloseCaster();
            break;
        case kLinkExtRadioCaster:
            CloseCaster();
            releaseExtRadio();
            break;
        case kLinkCaster:
            CloseCaster();
            break;
        case kLinkAll:
            CloseCaster();
            SwitchUhfOff();
            releaseExtRadio();
            break;
        // The controller link (0) and kNone (255) hold nothing to release.
        default:
            break;
    }
}

void WorkModeHandlerC::setupRadio(int nLink) {
    if (nLink == kLinkExtRadio || nLink == kLinkExtRadioCaster) {
        setupExternalRadio();
    } else if (nLink == kLinkUhf || nLink == kLinkUhfCaster) {
        setupInternalRadio();
    }
}

void WorkModeHandlerC::setupExternalRadio() {
    (void)SwitchC::getInstance()->switchModeSet(kSwitchModeExtRadio);
    PortConfigC oPort(ConfigDatabaseC::getInstance()->getDBMgr());
    // Without a stored "EXT_RADIO" record the port falls back to the default settings of
    // configRadioPort.
    const bool bFound = oPort.load("EXT_RADIO") == 1;
    (void)configRadioPort(bFound ? &oPort : nullptr);
}

void WorkModeHandlerC::setupInternalRadio() {
    // OemUpgradeC::run sets this flag while it loads firmware; the serial command and the radio
    // power cycles below must not run during that time.
    if (gbUpgrading.load() != 0) {
        return;
    }
    (void)configRadioPort(nullptr);
    // Each attempt begins with a power cycle, so a failed step is retried on a freshly started
    // radio. After the third failure the method returns without telling its caller.
    for (int nAttempt = 0; nAttempt < kRadioAttempts; ++nAttempt) {
        if (programRadio(nAttempt)) {
            break;
        }
    }
    platform::Sleep(100);
}

// Restarts the radio, enters command mode, sets the channel, leaves command mode and selects the
// switch mode for base or rover. False asks the caller for another attempt; a failed power switch
// or exit from command mode is only logged.
bool WorkModeHandlerC::programRadio(int nAttempt) {
    SwitchC* pSwitch = SwitchC::getInstance();
    RadioMgr* pRadio = RadioMgr::GetInstance();
    if (!pSwitch->switchOFFUHF()) {
        platform::DebugPrintf("=======switchOFFUHF failed!!\n");
    }
    platform::Sleep(2000);
    if (!pSwitch->switchONUHF()) {
        platform::DebugPrintf("=======switchONUHF failed!!\n");
    }
    platform::Sleep(1000);
    // The mode change is made inside the trace's argument, so removing the trace would remove the
    // step.
    platform::DebugPrintf("=======SwitchC::getInstance()->switchModeSet=%d\n", pSwitch->switchModeSet(kSwitchModeOff) ? 1 : 0);
    platform::Sleep(1000);

    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    const bool bRover = pDB->getGeneralConfig().getWorkMode() == kWorkModeRover;
    // Only the low byte is used: 258 would become channel 2.
    const int nChannel = pDB->getWorkModeConfig(bRover ? kWorkModeRover : 0).getRadioConfig().getChannel() & 0xFF;

    // Command mode; a radio left at 9600 baud is found there and set back to 115200 (S102 = 1).
    int nTry = 0;
    bool bCommand = false;
    for (; nTry < kRadioTries; ++nTry) {
        bCommand = pRadio->EnterCommandMode();
        // The port returns to 115200 whether or not the radio answered at 9600, so the next try
        // starts from the normal rate again.
        if (!bCommand) {
            (void)pRadio->SetBaudRate(9600);
            bCommand = pRadio->EnterCommandMode();
            if (bCommand) {
                (void)pRadio->SetS102(1);
            }
            (void)pRadio->SetBaudRate(115200);
        }
        if (bCommand) {
            break;
        }
        platform::Sleep(200);
    }
    if (!bCommand) {
        platform::DebugPrintf("EnterCommandMode failed, reboot radio!! ----%d\n", nAttempt);
        return false;
    }
    platform::DebugPrintf("=======RadioMgr::GetInstance()->EnterCommandMode()=%d  ----%d\n", 1, nTry);

    bool bChannel = false;
    for (nTry = 0; nTry < kRadioTries; ++nTry) {
        // A rover receives on the channel and a base transmits on it.
        bChannel = bRover ? pRadio->SetRxFrequency(nChannel) : pRadio->SetTxFrequency(nChannel);
        if (bChannel) {
            break;
        }
        platform::Sleep(200);
    }
    if (!bChannel) {
        platform::DebugPrintf("set Frequency failed, reboot radio!! ----%d\n", nAttempt);
        return false;
    }
    if (bRover) {
        platform::DebugPrintf("=======RadioMgr::GetInstance()->SetRxFrequency=%d  ----%d\n", 1, nTry);
    } else {
        platform::DebugPrintf("=======RadioMgr::GetInstance()->SetTxFrequency=%d    ----%d\n", 1, nTry);
    }

    platform::Sleep(1000);
    for (nTry = 0; nTry < kRadioTries; ++nTry) {
        const bool bExit = pRadio->ExitCommandMode();
        platform::DebugPrintf("=======RadioMgr::GetInstance()->ExitCommandMode()=%d    ----%d\n", bExit ? 1 : 0, nTry);
        if (bExit) {
            break;
        }
        platform::Sleep(200);
    }

    // Selected last, because the steps above talk to the radio with the switch in mode 0.
    const uint32_t nMode = bRover ? kSwitchModeUhfRover : kSwitchModeUhfBase;
    for (nTry = 0; nTry < kRadioTries; ++nTry) {
        if (pSwitch->switchModeSet(nMode)) {
            platform::DebugPrintf("=======SwitchC::getInstance()->switchModeSet=%d    ----%d\n", 1, nTry);
            return true;
        }
        platform::Sleep(200);
    }
    platform::DebugPrintf("switchModeSet failed, reboot radio!! ----%d\n", nAttempt);
    return false;
}

// Null restores the default 115200 n 8 1 that releaseLink and the internal radio rely on.
int WorkModeHandlerC::configRadioPort(const PortConfigC* pPort) {
    if (pPort == nullptr) {
        return CmdMsgHandler::getInstance()->sendCommandList(std::string("serialconfig ") + kRadioBoardPort +
                                                            " 115200 n 8 1 n off\r\n");
    }
    const int nParity = pPort->getParity();
    // 1 is even, 2 is odd, anything else none: 38400 baud, parity 1, 8 data bits and 1 stop bit
    // give "serialconfig com2 38400 E 8 1 n off".
    const char* pszParity = nParity == 1 ? "E" : nParity == 2 ? "O" : "N";
    char acCommand[96];
    std::snprintf(acCommand, sizeof(acCommand), "serialconfig %s %d %s %d %d n off\r\n", kRadioBoardPort,
                  pPort->getBaudRate(), pszParity, pPort->getDataBit(), pPort->getStopBit());
    return CmdMsgHandler::getInstance()->sendCommandList(acCommand);
}

// The returned code is that of the last list written; results of the reset, the release, the radio
// setup and a radio base's com1 list are not reported.
int WorkModeHandlerC::applyWorkMode(int nPreviousLink, int nWorkMode, const RtkConfigC& oRtk) {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    std::vector<std::string> vList;
    // Comes first so that logs of the previous mode stop before ports and radios change.
    buildInterfaceResetCommands(vList);
    (void)pHandler->writeGPSComm(vList);

    // Work on a copy: other threads read the shared record while the lists are built.
    RtkConfigC oCopy;
    oCopy = oRtk;
    const int nLink = oCopy.getRtkPort();
    // With an unchanged link nothing is released, yet setupRadio still runs and programs the radio
    // again.
    if (nPreviousLink != nLink) {
        int nRelease = nPreviousLink;
        // A caster used by both links stays open: from 10 to 100 only the UHF radio goes off, from
        // 11 to 10 only the external radio is released, and from 100 to 10 nothing is.
        if (nPreviousLink == kLinkUhfCaster && (nLink == kLinkCaster || nLink == kLinkExtRadioCaster)) {
            nRelease = kLinkUhf;
        } else if (nPreviousLink == kLinkExtRadioCaster && (nLink == kLinkCaster || nLink == kLinkUhfCaster)) {
            nRelease = kLinkExtRadio;
        } else if (nPreviousLink == kLinkCaster && (nLink == kLinkUhfCaster || nLink == kLinkExtRadioCaster)) {
            nRelease = kNone;
        }
        releaseLink(nRelease);
    }
    setupRadio(nLink);

    if (nWorkMode == kWorkModeRover) {
        buildRoverInputCommands(oCopy.getDataFormat(), nLink, vList);
        return pHandler->writeGPSComm(vList);
    }
    const bool bRadio = nLink == kLinkExtRadio || nLink == kLinkUhf || nLink == kLinkUhfCaster || nLink == kLinkExtRadioCaster;
    if (!bRadio) {
        buildBaseOutputCommands(oCopy, vList);
        return pHandler->writeGPSComm(vList);
    }
    // A radio base outputs its corrections on both ports: com1 for the caster, com2 for the radio.
    oCopy.setRtkPort(kLinkCaster);
    buildBaseOutputCommands(oCopy, vList);
    (void)pHandler->writeGPSComm(vList);
    // kLinkUhf serves here only to select com2, for the external radio as well.
    oCopy.setRtkPort(kLinkUhf);
    buildBaseOutputCommands(oCopy, vList);
    return pHandler->writeGPSComm(vList);
}
