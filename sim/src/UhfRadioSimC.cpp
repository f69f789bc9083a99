/*
 * Plays a radio modem on a serial link: it passes on bytes heard over the air, takes AT commands
 * after an escape, and edits channels in a prompted dialogue. A link must be attached before
 * Start, whose thread loops in Run and calls Service on input, air bytes or a timeout. Service
 * feeds each byte to the handler of the current mode, and replies gather in m_sOut until Flush
 * writes them. Callers and the thread share the state under m_mtx, which the steps called from Run
 * expect to be held already.
 */
#include "sim/UhfRadioSimC.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "sim/SimLineLinkC.h"

namespace sim {

namespace {

constexpr uint32_t kFastBaud = 115200;
constexpr uint32_t kSlowBaud = 9600;
constexpr int kRateRegister = 102;
constexpr int kMaxRegister = 255;
constexpr uint32_t kMaxRegisterValue = 65535;
constexpr size_t kMaxLine = 64;
constexpr int kMaxChannel = 63;
constexpr uint32_t kMinFrequencyHz = 406100000;
constexpr uint32_t kMaxFrequencyHz = 480000000;
constexpr uint32_t kMaxCode = 2;  // bandwidth and direction codes run from 0 to 2
constexpr char kEsc = 0x1B;

constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kError = "ERROR\r\n";
constexpr std::string_view kEscapeReply = "\r\nNO CARRIER\r\nOK\r\n";
constexpr std::string_view kLeaveDialogue = "\r\nOK\r\n";
constexpr std::string_view kBadCode = "\r\nERROR\r\n";

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return r;
}

// A decimal number of at most nMax; false for anything else (empty, signs, blanks, too large).
bool ParseNumber(std::string_view s, uint32_t nMax, uint32_t& n) {
    // Parsed in 64 bits, so that 4294967296 is compared with nMax as it is and not cut to 0.
    uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > nMax) {
        return false;
    }
    n = static_cast<uint32_t>(v);
    return true;
}

// The register holds a code, not a rate: 0 means 9600 baud, anything else 115200.
uint32_t RateOf(uint32_t nS102) { return nS102 == 0 ? kSlowBaud : kFastBaud; }

}  // namespace

UhfRadioSimC::UhfRadioSimC(RadioSettingsT stSettings) : m_stSettings(std::move(stSettings)) {
    // Any rate but 9600 becomes code 1. The entry must exist from here on, because the rate is
    // read with at(), which throws when the key is missing.
    m_mapStoredRegisters[kRateRegister] = m_stSettings.nBaudRate == kSlowBaud ? 0 : 1;
    m_mapRegisters = m_mapStoredRegisters;
}

UhfRadioSimC::~UhfRadioSimC() { Stop(); }

void UhfRadioSimC::AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) {
    // AttachLink locks m_mtx itself, so it has to run before the lock below. The link gets a copy
    // of pLine, as the line is also kept for LibraryRate.
    if (Upper(sDeviceName) != "TTY9:" || !AttachLink(std::make_unique<SimLineLinkC>(pLine))) {
        platform::DebugPrintf("UhfRadioSimC::AttachLine: no radio line for %s\n", sDeviceName.c_str());
        return;
    }
    std::lock_guard<std::mutex> lk(m_mtx);
    m_pLine = std::move(pLine);
}

bool UhfRadioSimC::AttachLink(std::unique_ptr<BoardLinkC> pLink) {
    std::lock_guard<std::mutex> lk(m_mtx);
    // A second link is refused, as is one offered while the thread is using the link.
    if (m_oThread.IsRunning() || m_pLink != nullptr || pLink == nullptr) {
        return false;
    }
    m_pLink = std::move(pLink);
    ApplyRate();
    return true;
}

bool UhfRadioSimC::Start() {
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (m_pLink == nullptr || m_oThread.IsRunning()) {
            return false;
        }
        m_vTranscript.clear();
        if (m_stSettings.bFollowModulePower) {
            // Follow calls PowerChanged once right here, with m_mtx held, so the lambda must not
            // lock it; for later events Follow takes the lock.
            m_oPower.Follow(m_mtx, [this](bool bOn) { PowerChanged(bOn); });
        } else {
            PowerChanged(true);
        }
    }
    // A stop event left set by an earlier Stop would end Run at its first wait.
    m_oStop.Reset();
    if (!m_oThread.Start([this] { Run(); })) {
        m_oPower.End();
        return false;
    }
    return true;
}

// Call it without m_mtx held: the thread needs that lock to get round to its next wait, where it
// sees the stop event.
void UhfRadioSimC::Stop() {
    m_oPower.End();
    m_oStop.Set();
    if (m_oThread.IsRunning() && !m_oThread.JoinOrDetach(5000)) {
        platform::DebugPrintf("UhfRadioSimC::Stop: radio thread did not end\n");
    }
}

void UhfRadioSimC::SetFaults(const RadioFaultsT& stFaults) {
    std::lock_guard<std::mutex> lk(m_mtx);
    m_stFaults = stFaults;
}

void UhfRadioSimC::HearOverAir(std::string_view sBytes) {
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_sAir.append(sBytes);
    }
    // Set after the lock is released, so the woken thread does not run straight into it.
    m_oWake.Set();
}

RadioStateT UhfRadioSimC::State() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    RadioStateT st;
    st.bPowered = m_bPowered;
    st.eMode = m_eMode;
    st.nBaudRate = RateOf(m_mapRegisters.at(kRateRegister));
    st.mapRegisters = m_mapRegisters;
    st.mapStoredRegisters = m_mapStoredRegisters;
    st.mapChannels = m_mapChannels;
    st.mapStoredChannels = m_mapStoredChannels;
    return st;
}

std::vector<RadioExchangeT> UhfRadioSimC::Transcript() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_vTranscript;
}

void UhfRadioSimC::ClearTranscript() {
    std::lock_guard<std::mutex> lk(m_mtx);
    m_vTranscript.clear();
}

void UhfRadioSimC::Run() {
    for (;;) {
        uint32_t nWait = platform::kInfinite;
        // The stop event must stay first, since index 0 from WaitAny is what ends the loop.
        std::vector<platform::Waitable*> vWait{&m_oStop, &m_oWake};
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            if (m_nEscapeDueMs != UINT64_MAX) {
                const uint64_t nNow = platform::NowMs();
                // A deadline already past gives a wait of 0; the plain subtraction would wrap to a
                // huge one.
                nWait = static_cast<uint32_t>(m_nEscapeDueMs > nNow ? m_nEscapeDueMs - nNow : 0);
            }
            if (platform::Waitable* p = m_pLink->Readable()) {
                vWait.push_back(p);
            } else {
                // A link without a waitable cannot wake the loop, so it is polled, or sooner if an
                // escape is due.
                nWait = std::min(nWait, BoardLinkC::kPollMs);
            }
        }
        if (platform::WaitAny(vWait, nWait) == 0) {
            return;
        }
        std::lock_guard<std::mutex> lk(m_mtx);
        Service();
    }
}

void UhfRadioSimC::Service() {
    // Input goes before the deadline check below, so a byte that has come in can still cancel a
    // pending escape.
    m_pLink->ReadEach([this](std::string_view sBytes) { HandleInput(sBytes); });
    if (!m_sAir.empty()) {
        if (m_bPowered && !m_stFaults.bSilent && m_eMode == RADIO_MODE::MODE_DATA && m_pLink->FarEndMatches()) {
            m_sOut += m_sAir;
            Flush();
        }
        // Air bytes are dropped even when they could not be delivered; nothing is saved for a
        // later return to data mode.
        m_sAir.clear();
    }
    if (m_nEscapeDueMs != UINT64_MAX && platform::NowMs() >= m_nEscapeDueMs) {
        m_nEscapeDueMs = UINT64_MAX;
        m_nPlus = 0;
        if (m_bPowered && m_eMode == RADIO_MODE::MODE_DATA) {
            m_eMode = RADIO_MODE::MODE_COMMAND;
            m_sLine.clear();
            m_bLineOverflow = false;
            m_bLastCr = false;
            m_sOut += kEscapeReply;
            Flush();
        }
    }
}

void UhfRadioSimC::PowerChanged(bool bOn) {
    // A repeated report of the same state must not restart a session in progress.
    if (bOn == m_bPowered) {
        return;
    }
    m_bPowered = bOn;
    m_nPlus = 0;
    m_nEscapeDueMs = UINT64_MAX;
    m_sAir.clear();
    if (bOn) {
        // A fresh start from the stored settings.
        m_eMode = RADIO_MODE::MODE_DATA;
        m_mapRegisters = m_mapStoredRegisters;
        m_mapChannels = m_mapStoredChannels;
        m_sLine.clear();
        m_bLineOverflow = false;
        m_bLastCr = false;
        // Silence counts from power-on, so the first escape needs a full guard time after it.
        m_nLastRxMs = platform::NowMs();
        ApplyRate();
    }
}

void UhfRadioSimC::HandleInput(std::string_view sBytes) {
    const bool bUnderstood = m_bPowered && !m_stFaults.bSilent && m_pLink->FarEndMatches();
    // Recorded even when not understood, so the transcript also shows bytes sent at the wrong rate
    // or to a radio that is off.
    Record(RADIO_DIRECTION::FROM_LIBRARY, LibraryRate(), bUnderstood, sBytes);
    if (!bUnderstood) {
        return;
    }
    // One time serves the whole block. With a guard time of 1000, "+++" in one block after 1500 ms
    // of silence counts 1 for the silence, then 2 and 3 at 0 ms, and the escape falls due 1000 ms
    // later.
    const uint64_t nNow = platform::NowMs();
    for (const char c : sBytes) {
        // CR LF ends one line, not two: the LF straight after a CR is swallowed.
        if (m_bLastCr && c == '\n') {
            m_bLastCr = false;
        } else {
            // Cleared before the handlers run, because LineByte may set it again for this very
            // byte.
            m_bLastCr = false;
            switch (m_eMode) {
                case RADIO_MODE::MODE_DATA: DataByte(c, nNow); break;
                case RADIO_MODE::MODE_COMMAND: CommandByte(c); break;
                case RADIO_MODE::MODE_ACCESS_CODE: CodeByte(c); break;
                default: DialogueByte(c); break;
            }
        }
        m_nLastRxMs = nNow;
    }
    Flush();
}

// An escape is three '+' after a guard time of silence, each within the guard time of the one
// before, and a guard time of silence after them; any other byte ends the attempt.
void UhfRadioSimC::DataByte(char c, uint64_t nNowMs) {
    const uint64_t nSilenceMs = nNowMs - m_nLastRxMs;
    // Even a fourth '+' cancels the pending escape; within the guard time it also sets the count
    // back to 0.
    m_nEscapeDueMs = UINT64_MAX;
    if (c != '+') {
        m_nPlus = 0;
    } else if (m_nPlus > 0 && m_nPlus < 3 && nSilenceMs < m_stSettings.nGuardMs) {
        ++m_nPlus;
    } else {
        // A '+' that cannot continue an attempt may start one: with a guard time of 1000, it
        // counts as 1 after 1200 ms of silence, but as 0 when it comes 200 ms after ordinary data.
        m_nPlus = nSilenceMs >= m_stSettings.nGuardMs ? 1 : 0;
    }
    if (m_nPlus == 3) {
        m_nEscapeDueMs = nNowMs + m_stSettings.nGuardMs;
    }
}

// Echoes and gathers bytes until CR or LF, then hands the line over, without its ending, and
// clears the buffer for the next one.
bool UhfRadioSimC::LineByte(char c, std::string& sLine, bool& bOverflow) {
    if (c == '\r' || c == '\n') {
        m_sOut += "\r\n";
        m_bLastCr = c == '\r';
        sLine = std::move(m_sLine);
        bOverflow = m_bLineOverflow;
        m_sLine.clear();
        m_bLineOverflow = false;
        return true;
    }
    m_sOut += c;
    // Past 64 characters the echo goes on but storing stops; the flag lets the caller refuse the
    // line and not act on its first part.
    if (m_sLine.size() < kMaxLine) {
        m_sLine += c;
    } else {
        m_bLineOverflow = true;
    }
    return false;
}

void UhfRadioSimC::CommandByte(char c) {
    std::string sLine;
    bool bOverflow = false;
    // The escape character is dropped before LineByte, so it is neither echoed nor stored.
    if (c == kEsc || !LineByte(c, sLine, bOverflow)) {
        return;
    }
    if (bOverflow) {
        m_sOut += kError;
    } else {
        CommandLine(sLine);
    }
}

void UhfRadioSimC::CommandLine(const std::string& sLine) {
    const std::string s = Upper(sLine);
    // A bare Enter gets its echoed line end and no reply.
    if (s.empty()) {
        return;
    }
    if (s == "AT") {
        m_sOut += kOk;
    } else if (s == "ATA") {
        m_sOut += kOk;
        m_eMode = RADIO_MODE::MODE_DATA;
        m_nPlus = 0;
    } else if (s == "AT&W") {
        // Changes live in the working maps until this copy; without it, the next power-on brings
        // the old values back.
        m_mapStoredRegisters = m_mapRegisters;
        m_mapStoredChannels = m_mapChannels;
        m_sOut += kOk;
    } else if (s == "ATP0=") {
        if (m_stFaults.bRefuseProgramming) {
            m_sOut += kError;
        } else {
            // No reply is sent: the bytes that follow go to CodeByte, which does not echo them.
            m_eMode = RADIO_MODE::MODE_ACCESS_CODE;
            m_sCode.clear();
        }
    } else if (s.starts_with("ATS") && s.find('=') != std::string::npos) {
        // In "ATS102=1" the '=' is at 6, so the three characters from 3 give register 102 and the
        // rest gives value 1.
        const size_t nEq = s.find('=');
        uint32_t nRegister = 0;
        uint32_t nValue = 0;
        if (!ParseNumber(std::string_view(s).substr(3, nEq - 3), kMaxRegister, nRegister) ||
            !ParseNumber(std::string_view(s).substr(nEq + 1), kMaxRegisterValue, nValue) ||
            static_cast<int>(nRegister) == m_stFaults.nRefusedRegister ||
            (static_cast<int>(nRegister) == kRateRegister && nValue > 1)) {
            m_sOut += kError;
            return;
        }
        m_sOut += kOk;
        if (static_cast<int>(nRegister) == kRateRegister) {
            // The reply goes out at the old rate, then the line moves.
            Flush();
            // Flush logs the reply with the rate in this register, so an earlier change would
            // record it at the new rate.
            m_mapRegisters[kRateRegister] = nValue;
            ApplyRate();
        } else {
            m_mapRegisters[static_cast<int>(nRegister)] = nValue;
        }
    } else {
        m_sOut += kError;
    }
}

void UhfRadioSimC::CodeByte(char c) {
    m_sCode += c;
    // Compared after each byte, so no Enter is needed: with a code of "AB", 'A' waits, "AB" opens
    // the dialogue and "AC" is refused at its second byte.
    if (m_sCode == m_stSettings.sAccessCode) {
        Prompt(RADIO_MODE::MODE_CHANNEL);
    } else if (!m_stSettings.sAccessCode.starts_with(m_sCode)) {
        m_sOut += kBadCode;
        m_eMode = RADIO_MODE::MODE_COMMAND;
    }
}

void UhfRadioSimC::DialogueByte(char c) {
    // Works at every question. A half-entered channel is lost, since m_stEntry reaches the channel
    // map at the direction answer.
    if (c == kEsc) {
        m_sOut += kLeaveDialogue;
        m_eMode = RADIO_MODE::MODE_COMMAND;
        m_sLine.clear();
        m_bLineOverflow = false;
        return;
    }
    std::string sEntry;
    bool bOverflow = false;
    if (LineByte(c, sEntry, bOverflow)) {
        // A line too long for any answer asks the question again.
        DialogueEntry(bOverflow ? std::string() : sEntry);
    }
}

// An entry out of range asks the same question again.
void UhfRadioSimC::DialogueEntry(const std::string& sEntry) {
    uint32_t n = 0;
    switch (m_eMode) {
        case RADIO_MODE::MODE_CHANNEL:
            if (!ParseNumber(sEntry, kMaxChannel, n)) {
                Prompt(RADIO_MODE::MODE_CHANNEL);
                return;
            }
            m_nChannel = static_cast<int>(n);
            // Starts blank, so nothing carries over from the channel entered before.
            m_stEntry = RadioChannelT{};
            if (m_nChannel == m_stFaults.nNoFrequencyPromptAt) {
                // The fault leaves out just the prompt text; the next line is still read as a
                // frequency.
                m_eMode = RADIO_MODE::MODE_FREQUENCY;
            } else {
                Prompt(RADIO_MODE::MODE_FREQUENCY);
            }
            return;
        case RADIO_MODE::MODE_FREQUENCY:
            // Zero is tested on its own because it lies below the minimum; 1 to 406099999 fails
            // both tests and repeats the question.
            if (ParseNumber(sEntry, kMaxFrequencyHz, n) && n == 0) {
                m_mapChannels.erase(m_nChannel);
                Prompt(RADIO_MODE::MODE_CHANNEL);
            } else if (ParseNumber(sEntry, kMaxFrequencyHz, n) && n >= kMinFrequencyHz) {
                m_stEntry.nFrequencyHz = n;
                Prompt(RADIO_MODE::MODE_BANDWIDTH);
            } else {
                Prompt(RADIO_MODE::MODE_FREQUENCY);
            }
            return;
        case RADIO_MODE::MODE_BANDWIDTH:
            if (ParseNumber(sEntry, kMaxCode, n)) {
                m_stEntry.nBandwidth = n;
                Prompt(RADIO_MODE::MODE_DIRECTION);
            } else {
                Prompt(RADIO_MODE::MODE_BANDWIDTH);
            }
            return;
        case RADIO_MODE::MODE_DIRECTION:
            if (ParseNumber(sEntry, kMaxCode, n)) {
                m_stEntry.nDirection = n;
                // Changes the working set; AT&W is what makes the channel outlast a power cycle.
                m_mapChannels[m_nChannel] = m_stEntry;
                Prompt(RADIO_MODE::MODE_CHANNEL);
            } else {
                Prompt(RADIO_MODE::MODE_DIRECTION);
            }
            return;
        default: return;
    }
}

// Sets the mode along with the question, so the next line is read as the answer to the prompt just
// sent.
void UhfRadioSimC::Prompt(RADIO_MODE eMode) {
    m_eMode = eMode;
    switch (eMode) {
        case RADIO_MODE::MODE_CHANNEL: m_sOut += "Enter Channel Number (0 to 63): "; break;
        case RADIO_MODE::MODE_FREQUENCY: m_sOut += "Enter Frequency?(406100000 to 480000000Hz, 0 to delete): "; break;
        case RADIO_MODE::MODE_BANDWIDTH: m_sOut += "Enter Bandwidth (0-6.25kHz, 1-12.5kHz, 2-25kHz): "; break;
        case RADIO_MODE::MODE_DIRECTION: m_sOut += "Enter Channel Direction (0-Rx, 1-Tx, 2-Rx&Tx): "; break;
        default: break;
    }
}

void UhfRadioSimC::Flush() {
    if (m_sOut.empty()) {
        return;
    }
    // A failed write is not recorded, and its bytes are dropped, not sent again later.
    if (m_pLink->Write(m_sOut)) {
        Record(RADIO_DIRECTION::TO_LIBRARY, RateOf(m_mapRegisters.at(kRateRegister)), true, m_sOut);
    }
    m_sOut.clear();
}

void UhfRadioSimC::ApplyRate() {
    platform::SerialLineT stLine;
    // Taken from the working register, so power-on goes back to the stored rate.
    stLine.nBaudRate = RateOf(m_mapRegisters.at(kRateRegister));
    stLine.nByteSize = 8;
    stLine.nParity = platform::kParityNone;
    if (m_pLink != nullptr) {
        m_pLink->ApplyBoardLine(stLine);
    }
}

void UhfRadioSimC::Record(RADIO_DIRECTION eDirection, uint32_t nBaudRate, bool bUnderstood, std::string_view sBytes) {
    if (!m_vTranscript.empty()) {
        RadioExchangeT& stLast = m_vTranscript.back();
        // Joins neighbouring blocks of one kind, so the transcript does not depend on how the
        // reads split the bytes.
        if (stLast.eDirection == eDirection && stLast.nBaudRate == nBaudRate && stLast.bUnderstood == bUnderstood) {
            stLast.sBytes.append(sBytes);
            return;
        }
    }
    m_vTranscript.push_back(RadioExchangeT{eDirection, nBaudRate, bUnderstood, std::string(sBytes)});
}

uint32_t UhfRadioSimC::LibraryRate() const {
    // A link attached without a simulated line has no far-end rate to ask for, so the radio's own
    // rate stands in.
    return m_pLine != nullptr ? m_pLine->Line().nBaudRate : RateOf(m_mapRegisters.at(kRateRegister));
}

}  // namespace sim
