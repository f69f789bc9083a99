/*
 * Brings the packet-data link up in stages: the APN is checked, the module powered, registration
 * polled over the serial port, and the dial handed to m_oDialer. The AT traffic runs through
 * SendATCommand, which gathers bytes until enough line ends have come; its callers then look for
 * the echo and scan what follows. Init has to run first, because it creates the port object that
 * Start and the registration wait use. That wait closes the port and clears m_bStarted, so a
 * serial number or revision query after it needs a new Start.
 */
#include "links/RasDialerMgr.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/SerialPortC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Wait.h"
#include "system/SwitchC.h"

namespace {

constexpr uint32_t kModemBaud = 9600;
constexpr uint32_t kReadTimeoutMs = 200;
constexpr uint32_t kStartPauseMs = 2000;
constexpr uint32_t kPowerUpPauseMs = 10000;
constexpr uint32_t kPollPauseMs = 5000;
constexpr int kExchangeReads = 10;
constexpr uint32_t kExchangePauseMs = 20;
constexpr uint32_t kReadBytes = 511;
constexpr int kReportSwitchTries = 3;
constexpr int kStatusHome = 1;
constexpr int kStatusRoaming = 5;
// Differs from both registered states, so an answer that the pattern cannot read counts as not
// registered.
constexpr int kNoValue = 10;  // n and stat before a poll answers
// Below the 108 characters that WriteDevConfig can place in the dial modifier, so an APN accepted
// here fits there too.
constexpr size_t kMaxApnChars = 100;
// The scan patterns repeat this number as %127s, and both must change together, or a word could
// outgrow ScanWord's buffer.
constexpr size_t kWordChars = 127;  // one word of an answer, as the reply buffers hold it

constexpr std::string_view kDisableReports = "AT+CREG=0\r\n";
constexpr std::string_view kDisableReportsReply = "AT+CREG=0\r\r\nOK\r\n";
constexpr std::string_view kPollRegistration = "AT+CREG?\r\n";
constexpr std::string_view kSignalQuality = "AT+CSQ\r\n";
constexpr std::string_view kSerialNumber = "AT+CGSN\r\n";
constexpr std::string_view kRevision = "AT+CGMR\r\n";

// The entry, device and number of the packet-data connection.
constexpr std::wstring_view kModemDevice = L"ZTE MF627 Modem";
constexpr std::wstring_view kEntryName = L"Wireless Terminal";
constexpr std::wstring_view kPacketDataNumber = L"*99#";

// The reply from the first occurrence of sEcho on, or empty when it holds none.
std::string FromEcho(const std::string& sReply, std::string_view sEcho) {
    // Bytes left over from earlier traffic may stand ahead of the echo; the scan patterns begin
    // with the echo and would fail on them.
    const size_t n = sReply.find(sEcho);
    return n == std::string::npos ? std::string() : sReply.substr(n);
}

// The first word (at most kWordChars characters) that pszPattern's %127s reads from sText.
bool ScanWord(const std::string& sText, const char* pszPattern, std::string& sWord) {
    char acWord[kWordChars + 1] = {};
    if (std::sscanf(sText.c_str(), pszPattern, acWord) < 1) {
        return false;
    }
    sWord = acWord;
    return true;
}

}  // namespace

bool IsSafeApn(std::string_view sApn) {
    if (sApn.size() > kMaxApnChars) {
        return false;
    }
    for (const char c : sApn) {
        const bool bLetterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!bLetterOrDigit && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

RasDialerMgr* RasDialerMgr::Instance() {
    static RasDialerMgr* const s_pInstance = new RasDialerMgr();
    return s_pInstance;
}

RasDialerMgr::~RasDialerMgr() { (void)RasDialerMgr::Stop(); }

bool RasDialerMgr::Init() {
    if (m_bInitialised.load()) {
        return true;
    }
    OnInit();
    SerialSettingsT stSettings;
    stSettings.nBaudRate = kModemBaud;
    platform::SerialTimeoutsT stTimeouts;
    stTimeouts.nReadTotalConstantMs = kReadTimeoutMs;
    m_pCommPort = std::make_unique<SerialPortC>(L"COM2:", stSettings, stTimeouts);
    // Set last, so a thread that sees the flag also finds m_pCommPort built.
    m_bInitialised.store(true);
    return true;
}

bool RasDialerMgr::Start() {
    if (!m_bInitialised.load()) {
        return false;
    }
    if (m_bStarted.load()) {
        return true;
    }
    (void)SwitchC::getInstance()->switchONGSM();
    platform::Sleep(kStartPauseMs);
    m_bStarted.store(m_pCommPort->Open() == 1);
    return m_bStarted.load();
}

bool RasDialerMgr::Stop() {
    if (m_bInitialised.load() && m_bStarted.load()) {
        m_bStarted.store(false);
        (void)SerialLinkC::Stop();
    }
    return true;
}

bool RasDialerMgr::Pause(uint32_t nMs, platform::Waitable* pStop) {
    if (pStop == nullptr) {
        platform::Sleep(nMs);
        return true;
    }
    return !platform::WaitOne(*pStop, nMs);
}

bool RasDialerMgr::Dialer(const std::wstring& sApn, platform::Waitable* pStop) {
    // The APN goes into the modem's dial string: anything but letters, digits, '.' and '-'
    // (a quote or ';' would append commands of its own) never reaches the modem.
    std::string sNarrow;
    bool bNarrow = true;
    for (const wchar_t wc : sApn) {
        // Checked before the cast, which could cut a wide character down to an allowed one: 0x0141
        // would become 0x41, 'A', while sApn itself still goes to the dialer.
        bNarrow = bNarrow && wc > 0 && wc < 0x80;
        sNarrow.push_back(static_cast<char>(wc));
    }
    if (!bNarrow || !IsSafeApn(sNarrow)) {
        platform::DebugPrintf("RasDialerMgr::Dialer, APN refused: only letters, digits, '.' and '-', at most %d\n",
                              static_cast<int>(kMaxApnChars));
        return false;
    }
    SwitchC* pSwitch = SwitchC::getInstance();
    if (!pSwitch->GetGSMPowerStatus()) {
        (void)pSwitch->switchONGSM();
        platform::DebugPrintf("RasDialerMgr::Dialer() SwitchC::getInstance()->switchONGSM() m_bGSMPowerStatus=%d\n",
                              pSwitch->GetGSMPowerStatus() ? 1 : 0);
        if (!pSwitch->GetGSMPowerStatus()) {
            return false;
        }
        // The order matters: a stop during the pause returns before the wait opens the port.
        if (!Pause(kPowerUpPauseMs, pStop) || !WaitNetworkRegistration(pStop)) {
            return false;
        }
    }
    RasEntryParamsT stParams;
    stParams.sDeviceName = kModemDevice;
    stParams.sEntryName = kEntryName;
    stParams.sPhoneNumber = kPacketDataNumber;
    stParams.sApn = sApn;
    return m_oDialer.Connect(stParams);
}

bool RasDialerMgr::HangUp() { return m_oDialer.HangUp(); }

std::string RasDialerMgr::GetConnectStatusText(uint32_t& nState, uint32_t& nError) {
    m_oDialer.GetStatus(nState, nError);
    // The longest text, "state 0xFFFFFFFF, error 4294967295", takes 34 characters and the
    // terminator, so 48 hold it.
    char acText[48];
    std::snprintf(acText, sizeof(acText), "state 0x%X, error %u", nState, nError);
    return acText;
}

int RasDialerMgr::CountCRLF(std::string_view sText) {
    int n = 0;
    // The search resumes behind both characters of a match. "AT\r\r\nOK\r\n" gives 2, as the first
    // CR alone matches nothing.
    for (size_t i = sText.find("\r\n"); i != std::string_view::npos; i = sText.find("\r\n", i + 2)) {
        ++n;
    }
    return n;
}

bool RasDialerMgr::SendATCommand(std::string_view sCommand, int nWantCrLf, std::string& sReply, size_t nCapacity) {
    uint32_t nWritten = 0;
    if (WritePort(sCommand.data(), static_cast<uint32_t>(sCommand.size()), &nWritten) == 0 ||
        nWritten < sCommand.size()) {
        return false;
    }
    // The reply is kept to nCapacity - 1 characters; what comes behind is dropped. A full reply
    // without the wanted line ends cannot become complete: the exchange fails at once.
    const size_t nKeep = nCapacity > 0 ? nCapacity - 1 : 0;
    std::string sCollected;
    char acBuffer[kReadBytes + 1];
    for (int nPass = 0; nPass < kExchangeReads; ++nPass) {
        platform::Sleep(kExchangePauseMs);
        std::memset(acBuffer, 0, sizeof(acBuffer));
        uint32_t nRead = 0;
        // A failed read only costs one pass; a successful read of no bytes, further down, ends the
        // exchange.
        if (ReadPort(acBuffer, kReadBytes, &nRead) == 0) {
            continue;
        }
        // Takes no more than the room left: with nCapacity 128 and 120 characters held, a read of
        // 20 adds 7. The inner min keeps the subtraction from wrapping.
        sCollected.append(acBuffer, std::min<size_t>(nRead, nKeep - std::min(nKeep, sCollected.size())));
        // Counted over the whole text, since a pair may be split between two reads.
        if (CountCRLF(sCollected) >= nWantCrLf) {
            sReply = sCollected;
            return true;
        }
        // Silence ends the exchange early, for example after an error answer with fewer line ends
        // than wanted; the caller gets the partial text.
        if (nRead == 0) {
            sReply = sCollected;
            return false;
        }
        if (sCollected.size() >= nKeep) {
            return false;
        }
    }
    return false;
}

bool RasDialerMgr::DisableRegistrationReports() {
    for (int nTry = 0; nTry < kReportSwitchTries; ++nTry) {
        std::string sReply;
        if (SendATCommand(kDisableReports, 2, sReply, kRegistrationReplyBytes) && sReply == kDisableReportsReply) {
            return true;
        }
    }
    return false;
}

bool RasDialerMgr::WaitNetworkRegistration(platform::Waitable* pStop) {
    if (m_pCommPort->IsOpen() == 0) {
        m_bStarted.store(m_pCommPort->Open() == 1);
    }
    (void)DisableRegistrationReports();
    bool bRegistered = false;
    bool bStopped = false;
    // Counts 30 down to 0: 31 polls with 30 pauses between them, so up to 150 s of pauses plus the
    // exchanges.
    for (int nLeft = kRegistrationPolls - 1; nLeft >= 0; --nLeft) {
        int n = kNoValue;
        int nStat = kNoValue;
        std::string sReply;
        // Four pairs make a full answer: behind the echo, behind "+CREG: 0,1", the empty line and
        // behind OK.
        const bool bAnswered = SendATCommand(kPollRegistration, 4, sReply, kRegistrationReplyBytes);
        const std::string sAnswer = FromEcho(sReply, "AT+CREG");
        if (!bAnswered || sAnswer.empty()) {
            platform::DebugPrintf("RasDialerMgr::dialer %d GetCREG() return FALSE\n", nLeft);
        } else {
            (void)std::sscanf(sAnswer.c_str(), "AT+CREG?\r\r\n+CREG: %d,%d\r\n\r\nOK\r\n", &n, &nStat);
            platform::DebugPrintf("RasDialerMgr::dialer %d GetCREG() n=%d, status=%d\n", nLeft, n, nStat);
            if (nStat == kStatusHome || nStat == kStatusRoaming) {
                bRegistered = true;
                break;
            }
        }
        if (nLeft > 0 && !Pause(kPollPauseMs, pStop)) {
            bStopped = true;
            break;
        }
    }
    // The signal quality is only logged and has no bearing on the result; a stop skips it and
    // returns sooner.
    if (!bStopped) {
        std::string sReply;
        if (SendATCommand(kSignalQuality, 4, sReply, kRegistrationReplyBytes) &&
            sReply.find("AT+CSQ") != std::string::npos) {
            int nRssi = 0;
            int nBer = 0;
            (void)std::sscanf(sReply.c_str() + sReply.find("AT+CSQ"), "AT+CSQ\r\n+CSQ: %d,%d\r\n\r\nOK\r\n", &nRssi,
                              &nBer);
            platform::DebugPrintf("NtripHandlerC::Dial GetCSQ() rssi=%d, ber=%d\n", nRssi, nBer);
        }
    }
    // Without this, Start would return true at once although the port is closed.
    m_bStarted.store(false);
    (void)m_pCommPort->Close();
    return bRegistered && !bStopped;
}

bool RasDialerMgr::GetCGSN(std::string& sOut) {
    std::string sReply;
    if (!SendATCommand(kSerialNumber, 4, sReply, kReplyBytes)) {
        return false;
    }
    const std::string sAnswer = FromEcho(sReply, "AT+CGSN");
    // White space in a pattern matches any run of it, even none, so the number of CRs behind the
    // echo does not matter. A mismatch behind the word does not change the count ScanWord tests.
    return !sAnswer.empty() && ScanWord(sAnswer, "AT+CGSN\r\n%127s\r\n\r\nOK\r\n", sOut);
}

bool RasDialerMgr::GetCGMR(std::string& sOut) {
    std::string sReply;
    if (!SendATCommand(kRevision, 4, sReply, kReplyBytes)) {
        return false;
    }
    const std::string sAnswer = FromEcho(sReply, "AT+CGMR");
    // The prefixed form is tried first, because the bare pattern would also match it and return
    // "+CGMR:" as the word.
    if (sAnswer.empty()) {
        return false;
    }
    // "+CGMR: REV1.2" or the bare revision behind the echo.
    return ScanWord(sAnswer, "AT+CGMR\r\r\n+CGMR: %127sOK\r\n", sOut) ||
           ScanWord(sAnswer, "AT+CGMR\r\n%127s\r\n\r\nOK\r\n", sOut);
}
