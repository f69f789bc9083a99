/*
 * Switches the modem between data mode and command mode and sets it up through short text
 * exchanges over the port. EnterCommandMode parks the reader thread by resetting "radio_event",
 * the register writes and the channel dialogue follow, and ExitCommandMode lets the reader go on.
 * Single commands use SendAndExpect, which wants one fixed reply, while the channel table uses
 * SendAndRead and searches the answer for a prompt. The setters do not enter command mode
 * themselves, so their caller must do it first.
 */
#include "links/RadioMgr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/SerialPortC.h"
#include "common/TrafficCounters.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/Wait.h"
#include "store/ConfigDatabaseC.h"
#include "store/GeneralConfigC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

namespace {

constexpr uint32_t kRadioBaud = 115200;
constexpr uint32_t kFallbackBaud = 9600;
// The reader holds the command lock while it reads, so this time-out also affects how long
// EnterCommandMode waits for that lock.
constexpr uint32_t kReadTimeoutMs = 200;
constexpr uint32_t kReaderBufferBytes = 4096;
constexpr uint32_t kMinCountedBytes = 10;  // reads of this many bytes or fewer are not counted
constexpr uint32_t kReaderPauseMs = 500;
constexpr uint32_t kRoverLedReceiving = 6;

constexpr uint32_t kReplyPauseMs = 300;
constexpr uint32_t kDialoguePauseMs = 10;
constexpr size_t kReplyBufferBytes = 128;
constexpr size_t kProbeBufferBytes = 256;
// These two counts are the exact lengths of kProbeReply (8) and kEscapeReply (18). They must
// change with the texts, as the replies are compared whole.
constexpr uint32_t kProbeReplyBytes = 8;
constexpr uint32_t kEscapeReplyBytes = 18;
constexpr uint32_t kGuardMs = 1000;

constexpr std::string_view kProbe = "at\r\n";
constexpr std::string_view kProbeReply = "at\r\nOK\r\n";
constexpr std::string_view kEscape = "+++";
constexpr std::string_view kEscapeReply = "\r\nNO CARRIER\r\nOK\r\n";
constexpr std::string_view kStore = "AT&W\r\n";
constexpr std::string_view kStoreReply = "AT&W\r\nOK\r\n";
constexpr std::string_view kLeave = "ATA\r\n";
constexpr std::string_view kLeaveReply = "ATA\r\nOK\r\n";
constexpr std::string_view kEsc = "\x1b";

constexpr std::string_view kOpenTable = "ATP0=\r";
constexpr std::string_view kOpenTableReply = "ATP0=\r\n";
constexpr std::string_view kChannelPrompt = "Enter Channel Number (0 to 63)";
constexpr std::string_view kFrequencyPrompt = "Enter Frequency?(406100000 to 480000000Hz, 0 to delete)";
constexpr std::string_view kBandwidthPrompt = "Enter Bandwidth (0-6.25kHz, 1-12.5kHz, 2-25kHz)";
constexpr std::string_view kDirectionPrompt = "Enter Channel Direction (0-Rx, 1-Tx, 2-Rx&Tx)";
constexpr std::string_view kBandwidth25kHz = "2\r";
constexpr std::string_view kDirectionBoth = "2\r";
// The channel table, by channel number.
constexpr std::array<int, 16> kChannelMHz = {410, 441, 442, 443, 444, 445, 446, 447,
                                             448, 420, 430, 440, 450, 460, 470, 480};

// The access code's setting, and the modem's factory code used without it.
constexpr std::wstring_view kAccessCodeKey = L"Comm\\UHFRadio";
constexpr std::wstring_view kAccessCodeValue = L"ChannelAccessCode";
constexpr size_t kMaxAccessCodeBytes = 64;
constexpr std::string_view kFactoryAccessCode = "mqit%uv";

// Pairs of register and value, written in this order; the first one is sent as "ATS101=2\r\n".
constexpr std::array<std::pair<int, int>, 7> kFactoryRegisters = {
    {{101, 2}, {124, 1}, {125, 2}, {113, 0}, {140, 255}, {185, 0}, {231, 1}}};

}  // namespace

RadioMgr* RadioMgr::GetInstance() {
    static RadioMgr* const s_pInstance = new RadioMgr();
    return s_pInstance;
}

// The reader uses the stop event and the command lock of this class, so it has to end here, before
// those members are destroyed and the base destructor runs.
RadioMgr::~RadioMgr() { (void)RadioMgr::Stop(); }

bool RadioMgr::Init() {
    if (m_bInitialised.load()) {
        return true;
    }
    OnInit();
    SerialSettingsT stSettings;
    stSettings.nBaudRate = kRadioBaud;
    platform::SerialTimeoutsT stTimeouts;
    stTimeouts.nReadTotalConstantMs = kReadTimeoutMs;
    m_pCommPort = std::make_unique<SerialPortC>(L"TTY9:", stSettings, stTimeouts);
    m_pRadioEvent = platform::Event::OpenNamed("radio_event", true, true);
    // Set last, because Start takes this flag as proof that the port object exists, and the reader
    // uses the event without a null test.
    m_bInitialised.store(true);
    return true;
}

bool RadioMgr::Start() {
    if (!m_bInitialised.load()) {
        return false;
    }
    if (!m_bStarted.load()) {
        // A failed open leaves the flag false, so a later Start tries the port again. The reader
        // is started in either case.
        m_bStarted.store(m_pCommPort->Open() == 1);
    }
    if (m_hThread == nullptr) {
        m_bStopThread.store(0);
        // The stop event is manual-reset and stays set after Stop; without this reset a new reader
        // would leave at its first wait.
        m_oStopEvent.Reset();
        auto pThread = std::make_unique<platform::Thread>();
        const bool bRunning = pThread->Start([this] { RadioThreadProc(); });
        platform::DebugPrintf("RadioMgr::m_hThread=%d\n", bRunning ? static_cast<int>(pThread->Id()) : 0);
        if (bRunning) {
            // The handle is kept only for a running thread, so a failed start can be repeated by
            // the next Start.
            m_hThread = std::move(pThread);
        }
    }
    return m_bStarted.load();
}

bool RadioMgr::Stop() {
    // The stop event wakes the reader in its wait for "radio_event" or in its pause; the base
    // then waits for it and closes the port.
    m_oStopEvent.Set();
    (void)SerialLinkC::Stop();
    // Cleared so that the next Start opens the port again.
    m_bStarted.store(false);
    return true;
}

void RadioMgr::RadioThreadProc() {
    std::vector<uint8_t> vBuffer(kReaderBufferBytes);
    while (m_bStopThread.load() == 0) {
        // Index 1 is "radio_event". The stop event, or any other result of the wait, ends the
        // thread.
        if (platform::WaitAny({&m_oStopEvent, m_pRadioEvent.get()}, platform::kInfinite) != 1) {
            return;
        }
        uint32_t nRead = 0;
        {
            // The lock covers the read alone. It is free during the counting and the pause, which
            // gives EnterCommandMode its chance to take it.
            ScopedLockC oLock(&m_csCommand);
            (void)ReadPort(vBuffer.data(), kReaderBufferBytes, &nRead);
        }
        // A read of 10 bytes is ignored and one of 11 is counted. Counting happens in every work
        // mode, the LED only in rover mode.
        if (nRead > kMinCountedBytes) {
            AddRoverRadioBytes(nRead);
            if (ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode() == kWorkModeRover) {
                DisplayMgr::getInstance()->SetState(DISPLAY_LED_ROVER, kRoverLedReceiving);
            }
        }
        // The pause waits on the stop event instead of sleeping, so Stop need not sit out the 500
        // ms.
        if (platform::WaitOne(m_oStopEvent, kReaderPauseMs)) {
            return;
        }
    }
}

bool RadioMgr::WriteAll(std::string_view sBytes) {
    uint32_t nWritten = 0;
    // A write that succeeds but takes only part of the bytes counts as a failure.
    return WritePort(sBytes.data(), static_cast<uint32_t>(sBytes.size()), &nWritten) != 0 &&
           nWritten == sBytes.size();
}

bool RadioMgr::SendAndExpect(std::string_view sCommand, std::string_view sExpected) {
    (void)PurgePort();
    // The purge before this write removes leftovers of an earlier exchange, which would otherwise
    // be read as the start of this reply.
    if (!WriteAll(sCommand)) {
        platform::DebugPrintf("Write failed!----4\n");
        return false;
    }
    platform::Sleep(kReplyPauseMs);
    char acReply[kReplyBufferBytes] = {};
    // Asking for just the expected length lets the read finish without waiting for further bytes.
    // The last byte of the buffer stays zero, so the reply can be printed as a C string.
    const uint32_t nWant = static_cast<uint32_t>(std::min(sExpected.size(), sizeof(acReply) - 1));
    uint32_t nRead = 0;
    (void)ReadPort(acReply, nWant, &nRead);
    // At most the expected number of bytes was read, so the search succeeds only when the reply
    // equals the text. An extra CR LF in front would shift it and fail.
    if (nRead < sExpected.size() || std::string_view(acReply, nRead).find(sExpected) == std::string_view::npos) {
        platform::DebugPrintf("return is not correct 4: lenth=%d  str:%s!\n", static_cast<int>(nRead), acReply);
        return false;
    }
    return true;
}

bool RadioMgr::SendAndRead(std::string_view sText, std::string& sReply) {
    sReply.clear();
    if (!WriteAll(sText)) {
        return false;
    }
    platform::Sleep(kDialoguePauseMs);
    char acReply[kReplyBufferBytes];
    uint32_t nRead = 0;
    (void)ReadPort(acReply, sizeof(acReply), &nRead);
    // The buffer is neither cleared nor terminated, so the byte count alone marks the end of the
    // reply.
    sReply.assign(acReply, nRead);
    return nRead > 0;
}

bool RadioMgr::EnterCommandMode() {
    if (m_pRadioEvent != nullptr) {
        // Reset before the lock is requested, so that the reader, once it ends its current round,
        // stays in its wait instead of starting another read.
        m_pRadioEvent->Reset();
    }
    // Held to the end of the method. The longest path sleeps 50 + 500 + 100 + 1000 + 1000 = 2650
    // ms, during which the reader cannot read.
    ScopedLockC oLock(&m_csCommand);
    char acReply[kProbeBufferBytes] = {};
    uint32_t nRead = 0;
    platform::Sleep(50);
    (void)PurgePort();
    if (WriteAll(kProbe)) {
        platform::Sleep(500);
        (void)ReadPort(acReply, kProbeReplyBytes, &nRead);
        // The comparison covers the echo as well as "OK", so radio data that happens to contain
        // "OK" is not taken for a reply.
        if (std::string_view(acReply, nRead) == kProbeReply) {
            return true;
        }
        platform::DebugPrintf("cmdcheck return is not correct: lenth=%d  str:%s!\n", static_cast<int>(nRead), acReply);
    } else {
        platform::DebugPrintf("!!!!Write check current mode fail!\n");
    }
    platform::Sleep(100);
    (void)PurgePort();
    // Clears the probe's answer, so that the message for the escape attempt cannot show old bytes.
    std::fill(std::begin(acReply), std::end(acReply), '\0');
    // A Hayes modem takes "+++" as an escape only with silence before and after it; otherwise it
    // is sent on as data. Nothing may be written during either guard time, and no line end follows
    // the text.
    platform::Sleep(kGuardMs);
    (void)PurgePort();
    if (!WriteAll(kEscape)) {
        platform::DebugPrintf("write +++ failed!\n");
        return false;
    }
    platform::Sleep(kGuardMs);
    nRead = 0;
    (void)ReadPort(acReply, kEscapeReplyBytes, &nRead);
    if (std::string_view(acReply, nRead) == kEscapeReply) {
        return true;
    }
    platform::DebugPrintf("+++cmd return is wrong: lenth=%d    str:%s\n", static_cast<int>(nRead), acReply);
    return false;
}

bool RadioMgr::ExitCommandMode() {
    const bool bLeft = SendAndExpect(kLeave, kLeaveReply);
    if (m_pRadioEvent != nullptr) {
        // Set only after the exchange, or the reader could take the bytes of the reply. It is set
        // after a failure too, so that the reader is not left waiting.
        m_pRadioEvent->Set();
    }
    return bLeft;
}

bool RadioMgr::WriteRegister(int nRegister, int nValue, bool bStore) {
    // Two ints of up to 11 characters with "ATS", "=", CR LF and the terminator need 3 + 11 + 1 +
    // 11 + 2 + 1 = 29 bytes, so 32 are enough.
    char acCommand[32];
    (void)std::snprintf(acCommand, sizeof(acCommand), "ATS%d=%d\r\n", nRegister, nValue);
    const std::string sCommand(acCommand);
    // The modem echoes the command: "ATS186=2\r\n" has to bring back "ATS186=2\r\nOK\r\n". A
    // failed write is never followed by a store.
    if (!SendAndExpect(sCommand, sCommand + "OK\r\n")) {
        return false;
    }
    return !bStore || SendAndExpect(kStore, kStoreReply);
}

bool RadioMgr::SetS102(int nValue) { return WriteRegister(102, nValue, false); }

bool RadioMgr::SetS108(int nValue) { return WriteRegister(108, nValue, false); }

bool RadioMgr::SetS186(int nValue) { return WriteRegister(186, nValue, true); }

bool RadioMgr::SetTxFrequency(int nChannel) { return WriteRegister(131, nChannel, true); }

bool RadioMgr::SetRxFrequency(int nChannel) { return WriteRegister(132, nChannel, true); }

std::string RadioMgr::AccessCode() {
    platform::RegistryKey oKey;
    if (!oKey.Open(platform::RegistryRoot::kLocalMachine, kAccessCodeKey)) {
        return std::string(kFactoryAccessCode);
    }
    std::array<uint8_t, kMaxAccessCodeBytes> abCode{};
    uint32_t nSize = 0;
    platform::RegistryType eType = platform::RegistryType::kBinary;
    const int nResult = oKey.ReadValue(kAccessCodeValue, abCode, nSize, &eType);
    if (nResult == platform::kRegistryOk && eType == platform::RegistryType::kBinary && nSize > 0) {
        // The size is passed along, so a zero byte inside the code does not cut it short.
        return std::string(reinterpret_cast<const char*>(abCode.data()), nSize);
    }
    // A value that is not there is the normal case and passes silently. A wrong type, an empty
    // value or a failed read is reported, without the bytes of the code.
    if (nResult != platform::kRegistryNotFound) {
        platform::DebugPrintf("RadioMgr::ProgramChannelTable, the access code setting is not 1 to %d bytes of binary; "
                              "the factory code is used\n",
                              static_cast<int>(kMaxAccessCodeBytes));
    }
    return std::string(kFactoryAccessCode);
}

bool RadioMgr::ProgramChannelTable() {
    std::string sReply;
    const auto fnStep = [&](std::string_view sText, std::string_view sPrompt) {
        // A search rather than a comparison, because other text may stand around the prompt.
        return SendAndRead(sText, sReply) && sReply.find(sPrompt) != std::string::npos;
    };
    // The tests run in order: the access code is read and sent only after the table has opened,
    // and the channels follow only after the first channel prompt.
    if (SendAndRead(kOpenTable, sReply) && sReply == kOpenTableReply && fnStep(AccessCode(), kChannelPrompt)) {
        for (size_t nChannel = 0; nChannel < kChannelMHz.size(); ++nChannel) {
            // The largest value, 480 * 1000000, still fits a 32-bit int. Channel 0 sends "0\r",
            // "410000000\r", "2\r" and "2\r".
            const std::string sFrequency = std::to_string(kChannelMHz[nChannel] * 1000000) + "\r";
            if (!fnStep(std::to_string(nChannel) + "\r", kFrequencyPrompt) || !fnStep(sFrequency, kBandwidthPrompt) ||
                !fnStep(kBandwidth25kHz, kDirectionPrompt)) {
                (void)WriteAll(kEsc);
                // Leaves before the store, so this call sends no AT&W for a table that was only
                // partly entered. The answer to the direction is read but not checked.
                return false;
            }
            (void)SendAndRead(kDirectionBoth, sReply);
        }
    }
    (void)SendAndRead(kEsc, sReply);
    (void)SendAndRead(kStore, sReply);
    return true;
}

bool RadioMgr::SetCommandsAccordingtoFactoryRequiement() {
    platform::DebugPrintf("SetCommandsAccordingtoFactoryRequiement---\r\n");
    bool bAll = true;
    for (const auto& [nRegister, nValue] : kFactoryRegisters) {
        // Written before bAll is looked at, so the other registers are still tried after a
        // failure. Each round sleeps 300 ms for the reply and 300 ms after it, at least 4200 ms
        // for all 7.
        const bool bOk = WriteRegister(nRegister, nValue, false);
        platform::DebugPrintf("ATS%d=%d:%d\r\n", nRegister, nValue, bOk ? 1 : 0);
        platform::Sleep(kReplyPauseMs);
        bAll = bAll && bOk;
    }
    return bAll && SendAndExpect(kStore, kStoreReply);
}

bool RadioMgr::FallBackTo9600() {
    (void)SetBaudRate(kFallbackBaud);
    // The port's rate is changed first because a modem set to 9600 cannot read a probe sent at
    // 115200.
    if (!EnterCommandMode()) {
        return false;
    }
    (void)SetS102(1);
    return true;
}

bool RadioMgr::ResetToFactory() {
    SwitchC* pSwitch = SwitchC::getInstance();
    (void)pSwitch->switchOFFUHF();
    // With the waits after power-on and mode set, 2000 + 1000 + 10 = 3010 ms pass before the first
    // probe.
    platform::Sleep(2000);
    (void)pSwitch->switchONUHF();
    platform::Sleep(1000);
    (void)pSwitch->switchModeSet(0);
    platform::Sleep(10);
    // The slower rate is tried only when the first attempt failed. S108 has no store of its own
    // and depends on an AT&W of the steps after it. ExitCommandMode is not called here, so
    // "radio_event" stays reset.
    if (!EnterCommandMode() && !FallBackTo9600()) {
        return false;
    }
    (void)SetS186(2);
    (void)SetS108(30);
    (void)ProgramChannelTable();
    (void)SetCommandsAccordingtoFactoryRequiement();
    (void)pSwitch->switchOFFUHF();
    return true;
}

bool RadioMgr::TestCommandMode() {
    if (!EnterCommandMode()) {
        (void)FallBackTo9600();
        (void)SetBaudRate(kRadioBaud);
    }
    // Called even when neither rate gave command mode, so the reader is released in every case and
    // the answer to "ATA" alone decides the result.
    return ExitCommandMode();
}
