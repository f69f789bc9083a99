// The handlers that report on the receiver itself or control its devices: keys (KEY), status
// LEDs (LED), memory and card space (MST), power (PWR), battery (BAT), self tests (TST), identity
// and versions (INF), the MBS number (MBS), and the three types answered with nothing (the PRT
// query, PDO and ONF). Each runs on a command consumer and blocks it while it waits.

#include <cstdio>
#include <string>

#include "SystemUtility/SystemUtilityC.h"
#include "common/ProtocolText.h"
#include "common/ResultCodes.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/VersionParserC.h"
#include "links/NtripHandlerC.h"
#include "links/RadioMgr.h"
#include "links/RasDialerMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "platform/Power.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "system/DataFlashMgr.h"
#include "system/DisplayMgr.h"
#include "system/KeyMonitorC.h"
#include "system/SwitchC.h"
#include "system/SystemMgrC.h"

namespace {

// Serves as both the upper limit given to readNumber and the size of kLedCodes, so the accepted
// codes and the table change together.
constexpr int kLedCodeMax = 13;
constexpr uint32_t kPowerAckPauseMs = 100;
constexpr uint32_t kRadioPowerPauseMs = 1000;
constexpr int kPowerOff = 0;
constexpr int kPowerReset = 4;
constexpr int kInfoSelector = 0;
constexpr int kInfoRate = 200;
constexpr int kInfoVersions = 5;
constexpr int kInfoBoardText = 20;
constexpr int kInfoModem = 21;
// Lies outside the 0 to 10 that a percentage of 0 to 100 gives, so it cannot be taken for a real
// charge.
constexpr uint8_t kBatteryUnknownTenths = 25;

// LED code -> the LED and the offset added to the value.
struct LedCodeT {
    uint32_t nLed;
    int nOffset;
};
// Codes 2n and 2n + 1 address the same LED with offsets two apart. Code 5 with value 1, for
// example, sets DISPLAY_LED_POS to mode 7 + 1 = 8.
constexpr LedCodeT kLedCodes[kLedCodeMax + 1] = {
    {DISPLAY_LED_BASE, 7},     {DISPLAY_LED_BASE, 9},     {DISPLAY_LED_ROVER, 7},  {DISPLAY_LED_ROVER, 9},
    {DISPLAY_LED_POS, 5},      {DISPLAY_LED_POS, 7},      {DISPLAY_LED_BT, 3},     {DISPLAY_LED_BT, 5},
    {DISPLAY_LED_EXTPOWER, 2}, {DISPLAY_LED_EXTPOWER, 4}, {DISPLAY_LED_POWER, 4},  {DISPLAY_LED_POWER, 6},
    {DISPLAY_LED_SDCARD, 5},   {DISPLAY_LED_SDCARD, 7},
};

// Text beyond 127 characters is cut off. snprintf returns the length the full text would have had,
// so the length is limited to the buffer before the string is built; a negative result gives an
// empty string.
std::string Format(const char* pszFormat, auto... args) {
    char ac[128];
    const int n = std::snprintf(ac, sizeof(ac), pszFormat, args...);
    return n > 0 ? std::string(ac, static_cast<size_t>(n) < sizeof(ac) ? static_cast<size_t>(n) : sizeof(ac) - 1)
                 : std::string();
}

// ",<group>,%02d,%02d" of an image version record, or nothing when it cannot be read.
std::string ImageVersion(int nKind, const char* pszGroup) {
    FwVersionT oVersion;
    if (SystemUtilityC::getInstance()->GetImageVersion(nKind, oVersion) != RESULT_SUCCESS) {
        return {};
    }
    // The group text brings its own commas: "0," with version 1.2 gives "0,01,02", and ",2," gives
    // ",2,01,02".
    return Format("%s%02d,%02d", pszGroup, oVersion.usMajor, oVersion.usMinor);
}

// The answer closed with its checksum, to the request's output selector.
int Answer(CmdMsgHandler& oHandler, const CmdTaskT& oTask, const std::string& sText) {
    const std::string sAnswer = AppendNmeaChecksum(sText);
    return oHandler.sendToPort(oTask, sAnswer.c_str(), static_cast<int>(sAnswer.size()));
}

}  // namespace

int CmdMsgHandler::queryKEY(CmdTaskT* pTask) {
    uint32_t nKeys = 0;
    KeyMonitorC::getInstance()->GetKeyState(nKeys);
    return Answer(*this, *pTask, Format("$PQDUR,KEY,%d", static_cast<int>(nKeys)));
}

int CmdMsgHandler::queryMBS(CmdTaskT* pTask) {
    // The result of the read is ignored, so if it leaves the number untouched the answer carries
    // 00000000.
    int32_t nMbs = 0;
    (void)DataFlashMgr::getInstance()->GetMbsNumber(nMbs);
    return Answer(*this, *pTask, Format("$PQDUR,MBS,%08d", static_cast<int>(nMbs)));
}

int CmdMsgHandler::setLED(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    int32_t nCode = 0;
    // The range check protects the table access below. A code out of range is answered with a
    // format error, while missing fields get a bad parameter.
    if (!pTask->readNumber(0, 0, kLedCodeMax, nCode)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const LedCodeT& o = kLedCodes[nCode];
    // The mode is the value plus the offset in 32 bits, as the driver takes it: no int overflows.
    const uint32_t nMode = static_cast<uint32_t>(pTask->value(1)) + static_cast<uint32_t>(o.nOffset);
    DisplayMgr::getInstance()->SetState(o.nLed, nMode);
    sendAck(*pTask, ACK_OK);
    return 0;
}

int CmdMsgHandler::queryMST(CmdTaskT* pTask) {
    // The field count is tested first, so the values are read only when both fields are there.
    // Only the pair 0,200 is accepted.
    if (pTask->vFields.size() < 2 || pTask->value(0) != 0 || pTask->value(1) != kInfoRate) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    uint64_t nFree = 0;
    uint64_t nTotal = 0;
    uint64_t nTotalFree = 0;
    (void)SystemMgrC::getInstance()->GetStorageCardSpace(nFree, nTotal, nTotalFree);
    const platform::MemoryStatusT oMemory = platform::GetMemoryStatus();
    // Both pairs are total and used, not total and free: an nTotal of 4096 and an nFree of 1024
    // give 4 and 3. nTotalFree is fetched with the others but not reported.
    return Answer(*this, *pTask, Format("$PQDUR,MST,80,%llu,%llu,%u,%u", static_cast<unsigned long long>(nTotal / 1024),
                                 static_cast<unsigned long long>((nTotal - nFree) / 1024), oMemory.nTotalPhys / 1024,
                                 (oMemory.nTotalPhys - oMemory.nAvailPhys) / 1024));
}

int CmdMsgHandler::setPWR(CmdTaskT* pTask) {
    if (pTask->vFields.empty()) {
        sendAck(*pTask, ACK_BAD_PARAM);
        return 0;
    }
    // The -1 matters because 0 is a real command here: an unreadable field that came back as 0
    // would switch the device off.
    const int32_t nValue = pTask->code(0);  // -1, an unknown value, when not a decimal number
    // 3 and 5 are acknowledged as valid but start nothing in this method; only 0 and 4 act after
    // the pause.
    const bool bKnown = nValue == kPowerOff || nValue == 3 || nValue == kPowerReset || nValue == 5;
    sendAck(*pTask, bKnown ? ACK_OK : ACK_BAD_PARAM);
    // The acknowledgement leaves before the device switches off or restarts.
    platform::Sleep(kPowerAckPauseMs);
    if (nValue == kPowerOff) {
        platform::RequestPowerOff();
    } else if (nValue == kPowerReset) {
        platform::RequestReset();
    }
    return 0;
}

// Only the number of fields is checked, not what they hold. In the answer just the second number
// varies; the others are fixed, with a separate fixed answer when the power status cannot be read.
int CmdMsgHandler::queryBAT(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 2) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    platform::PowerStatusT oStatus;
    if (SystemUtilityC::getInstance()->GetPowerStatus(oStatus) != RESULT_SUCCESS) {
        return Answer(*this, *pTask, "$PQDUR,BAT,0,-1,-1,-1,0,0,0");
    }
    // Integer division rounds down: 87 gives 8, 9 gives 0 and 100 gives 10. The unknown marker is
    // tested first so that it is not divided like a percentage.
    const int nTenths = oStatus.nBatteryLifePercent == platform::kBatteryPercentUnknown
                            ? kBatteryUnknownTenths
                            : oStatus.nBatteryLifePercent / 10;
    return Answer(*this, *pTask, Format("$PQDUR,BAT,%d,%d,%d,%d,%d,%d,%d", 0, nTenths, 0, 0, 0, 0, 0));
}

// Runs the test named by the first letter of the first field and answers A for passed or E for
// failed. The answers are literals that already hold their checksum and line end, so they go
// straight to sendToPort and not through Answer, which would add a checksum.
int CmdMsgHandler::queryTST(CmdTaskT* pTask) {
    // An empty field gives '\0' too, since c_str() always ends with one, and so matches no test.
    const char cTest = pTask->vFields.empty() ? '\0' : pTask->vFields[0].toStdString().c_str()[0];
    const char* pszAnswer = nullptr;
    if (cTest == 'G') {
        const bool bPass = sendGPSCommand("log versiona once\r\n", -1) == NVT_ACK_OK;
        pszAnswer = bPass ? "$PQDUR,G,A*44\r\n" : "$PQDUR,G,E*40\r\n";
    } else if (cTest == 'N') {
        pszAnswer = NtripHandlerC::GetInstance()->Dial() ? "$PQDUR,N,A*4D\r\n" : "$PQDUR,N,E*49\r\n";
    } else if (cTest == 'R') {
        bool bPass = false;
        // The pause and the command mode test run only if the radio could be switched on;
        // otherwise the answer is E at once.
        if (SwitchC::getInstance()->switchONUHF()) {
            platform::Sleep(kRadioPowerPauseMs);
            bPass = RadioMgr::GetInstance()->TestCommandMode();
        }
        pszAnswer = bPass ? "$PQDUR,R,A*51\r\n" : "$PQDUR,R,E*55\r\n";
    }
    // A missing or unknown letter sends nothing at all, not even a negative acknowledgement.
    if (pszAnswer != nullptr) {
        (void)sendToPort(*pTask, pszAnswer, static_cast<int>(std::char_traits<char>::length(pszAnswer)));
    }
    return 0;
}

// Expects four fields: 0, 200, 0 and the kind of information. The text is built up piece by piece
// and sent only at the end, so each error return leaves with an acknowledgement alone and no
// partial answer.
int CmdMsgHandler::queryINF(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 4 || pTask->value(0) != kInfoSelector || pTask->value(1) != kInfoRate) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    const int nKind = pTask->value(3);
    // %07d pads the serial number, so 1234 becomes 0001234. The prefix ends with a comma, which
    // lets each kind append its text directly.
    std::string sText = Format("$PQDUR,INF,Halcor 15,%07d,1,%d,", static_cast<int>(nSerial), nKind);
    if (pTask->value(2) != 0) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    if (nKind == kInfoVersions) {
        // An image that cannot be read drops out together with its group number, so a reader has
        // to go by the numbers 0 to 3 and not by position.
        sText += ImageVersion(FW_IMAGE_OS, "0,");
        // The board is asked only when no version text is stored yet; otherwise the stored line is
        // used again.
        const std::string sLine = gszNvtVer.empty() ? getVersion() : gszNvtVer.get();
        VersionParserC oVersion;
        // An empty line is not parsed. It ends in the same placeholder as a line that fails to
        // parse, so group 1 is present in every versions answer.
        if (!sLine.empty() && oVersion.parse(GPSSentenceC(sLine))) {
            sText += ",1," + oVersion.formatVersion().toStdString();
        } else {
            sText += ",1,**,***";
        }
        sText += ImageVersion(FW_IMAGE_BOOTLOADER, ",2,");
        sText += ImageVersion(FW_IMAGE_FIRSTBOOT, ",3,");
    } else if (nKind == kInfoBoardText) {
        // Works from the stored text alone; unlike the versions answer, it does not ask the board
        // when that text is empty.
        VersionParserC oVersion;
        (void)oVersion.parse(GPSSentenceC(gszNvtVer.get()));
        sText += oVersion.getVersionText().toStdString();
    } else if (nKind == kInfoModem) {
        RasDialerMgr* pModem = RasDialerMgr::Instance();
        if (!pModem->Start()) {
            platform::DebugPrintf("RasDialerMgr start failed!\r\n");
            sendAck(*pTask, ACK_DEVICE_ERROR);
            return 0;
        }
        // A failed read leaves its text empty.
        std::string sSerialNumber;
        std::string sRevision;
        (void)pModem->GetCGSN(sSerialNumber);
        (void)pModem->GetCGMR(sRevision);
        // The comma is added even when both reads fail, so the two places in the answer remain.
        sText += sSerialNumber + "," + sRevision;
    } else {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    return Answer(*this, *pTask, sText);
}

int CmdMsgHandler::queryPRT(CmdTaskT* /*pTask*/) { return 0; }

int CmdMsgHandler::setPDO(CmdTaskT* /*pTask*/) { return 0; }

int CmdMsgHandler::setONF(CmdTaskT* /*pTask*/) { return 0; }
