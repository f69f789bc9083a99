#include "sim/GnssBoardSimC.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BoardInputFramerC.h"
#include "BoardLogWriterC.h"
#include "BoardReplayC.h"
#include "BoardStateT.h"
#include "SoftloadC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "sim/BoardChecksumC.h"
#include "sim/SimLineLinkC.h"

namespace sim {

namespace {

constexpr int kCommandCom = 3;
constexpr int kCorrectionCom = 1;
// The correction port takes no commands: what arrives there is drained at most this often, so a
// stream of small writes does not wake the board for each one. A line holds far more than a
// correction stream brings in this time.
constexpr uint64_t kCorrectionDrainMs = 50;
constexpr uint16_t kSoftloadDataId = 1218;
constexpr uint32_t kResponseOk = 1;
constexpr uint32_t kResponseFailed = 5;  // the command failed on the receiver
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kPi = 3.14159265358979323846;
// Equals the shortest "ontime" period that CmdLog accepts, 0.05 s.
constexpr int64_t kEpochGridMs = 50;

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

// Words of a command: blanks and commas separate them, a double-quoted text is one word
// (without its quotes).
std::vector<std::string> Words(std::string_view sLine) {
    // Runs of separators yield no empty words, but a quoted "" does yield one. An unclosed quote
    // takes the rest of the line. For example, log com1,bestposa gives three words.
    std::vector<std::string> v;
    size_t i = 0;
    while (i < sLine.size()) {
        const char c = sLine[i];
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
        } else if (c == '"') {
            const size_t nEnd = sLine.find('"', i + 1);
            const size_t nStop = nEnd == std::string_view::npos ? sLine.size() : nEnd;
            v.emplace_back(sLine.substr(i + 1, nStop - i - 1));
            i = nStop + 1;
        } else {
            const size_t nEnd = sLine.find_first_of(" \t,\"", i);
            const size_t nStop = nEnd == std::string_view::npos ? sLine.size() : nEnd;
            v.emplace_back(sLine.substr(i, nStop - i));
            i = nStop;
        }
    }
    return v;
}

// Takes a zero-based word index and reports it counted from one, so the verb itself is field 1 and
// its first argument is field 2.
std::string FieldError(size_t nWord) { return "Invalid Message. Field = " + std::to_string(nWord + 1); }

bool ParseDouble(const std::string& s, double& d) {
    if (s.empty()) {
        return false;
    }
    char* pEnd = nullptr;
    d = std::strtod(s.c_str(), &pEnd);
    // The whole word must be consumed, so "5x" fails. The isfinite test also turns away "inf",
    // "nan" and values too large for a double.
    return *pEnd == '\0' && std::isfinite(d);
}

bool ParseUnsigned(const std::string& s, uint64_t& n) {
    // from_chars takes neither a sign nor leading blanks and reports overflow through ec;
    // comparing ptr with the end rejects trailing characters such as in "12a".
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Board port number of a port word ("com1".."com3", "thisport"), or 0.
int PortOf(const std::string& sWord) {
    const std::string s = Lower(sWord);
    if (s == "thisport") {
        return kCommandCom;
    }
    // The digit becomes the port index, so it must stay within 1 to 3. The result 0 lets callers
    // treat the word as something other than a port and fall back to the command port.
    if (s.size() == 4 && s.compare(0, 3, "com") == 0 && s[3] >= '1' && s[3] <= '3') {
        return s[3] - '0';
    }
    return 0;
}

// Reads the "[port] name" words of log and unlog from word 1 on: the port (the command port when
// none is named), the log and the index of its name. The error text, or empty.
std::string PortAndLog(const std::vector<std::string>& v, size_t& i, int& nCom, const BoardLogT*& pLog) {
    // On success i is left on the log name, so the caller finds the trigger at i + 1. The words
    // "log com1 gpgga" give i = 2 and port 1; "log gpgga" gives i = 1 and port 3.
    i = 1;
    nCom = kCommandCom;
    if (i < v.size() && PortOf(v[i]) != 0) {
        nCom = PortOf(v[i++]);
    }
    if (i >= v.size()) {
        return FieldError(i);
    }
    pLog = BoardLogWriterC::Find(v[i]);
    return pLog == nullptr ? "Invalid Message ID" : std::string();
}

bool OneOf(const std::string& sWord, std::initializer_list<const char*> aWords) {
    const std::string s = Lower(sWord);
    return std::any_of(aWords.begin(), aWords.end(), [&](const char* p) { return s == p; });
}

uint32_t U32At(std::string_view s, size_t n) {
    // Reads little-endian. Going through uint8_t first keeps a byte of 0x80 or more from being
    // sign-extended into the higher bits. The caller must make sure that n + 3 lies within the
    // text.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[n])) | static_cast<uint32_t>(static_cast<uint8_t>(s[n + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[n + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[n + 3])) << 24;
}

void PutLe(std::string& s, uint32_t v, int nBytes) {
    for (int i = 0; i < nBytes; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFFu);
    }
}

// What a far end running other line settings makes of the board's bytes: no line ends, no
// printable text, no sync pattern.
std::string Garble(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        // The forced top bit keeps the result out of the ASCII range: a line feed, 0x0A, becomes
        // 0x5F and then 0xDF.
        c = static_cast<char>(0x80 | (static_cast<uint8_t>(c) ^ 0x55));
    }
    return r;
}

}  // namespace

// HandleLine searches this table with the verb in lower case, so the names here must be lower case
// too. Several verbs share a handler; the four cut-off verbs, for instance, set one common value.
const GnssBoardSimC::CommandT GnssBoardSimC::s_aCommands[] = {
    {"log", &GnssBoardSimC::CmdLog},
    {"unlog", &GnssBoardSimC::CmdUnlog},
    {"unlogall", &GnssBoardSimC::CmdUnlogAll},
    {"serialconfig", &GnssBoardSimC::CmdSerialConfig},
    {"com", &GnssBoardSimC::CmdSerialConfig},
    {"interfacemode", &GnssBoardSimC::CmdInterfaceMode},
    {"fix", &GnssBoardSimC::CmdFix},
    {"posave", &GnssBoardSimC::CmdPosAve},
    {"freset", &GnssBoardSimC::CmdFReset},
    {"ecutoff", &GnssBoardSimC::CmdEcutoff},
    {"elevationcutoff", &GnssBoardSimC::CmdEcutoff},
    {"gloecutoff", &GnssBoardSimC::CmdEcutoff},
    {"sbasecutoff", &GnssBoardSimC::CmdEcutoff},
    {"lockout", &GnssBoardSimC::CmdLockout},
    {"unlockout", &GnssBoardSimC::CmdLockout},
    {"undulation", &GnssBoardSimC::CmdUndulation},
    {"dgpstxid", &GnssBoardSimC::CmdDgpsTxId},
    {"nmeatalker", &GnssBoardSimC::CmdNmeaTalker},
    {"lockoutsystem", &GnssBoardSimC::CmdSystemWord},
    {"unlockoutsystem", &GnssBoardSimC::CmdSystemWord},
    {"assignall", &GnssBoardSimC::CmdSystemWord},
    {"saveconfig", &GnssBoardSimC::CmdNoArgs},
    {"softloadreset", &GnssBoardSimC::CmdSoftloadReset},
    {"softloadsetup", &GnssBoardSimC::CmdSoftloadSetup},
    {"softloaddata", &GnssBoardSimC::CmdSoftloadData},
    {"softloadsrec", &GnssBoardSimC::CmdSoftloadSrec},
    {"softloadcommit", &GnssBoardSimC::CmdSoftloadCommit},
};

// The framer's callbacks capture this, so the object must stay at its address while the framer
// lives. The undulation is read from the stored settings because the parameter has already been
// moved from.
GnssBoardSimC::GnssBoardSimC(BoardSettingsT stSettings)
    : m_stSettings(std::move(stSettings)),
      m_pFramer(std::make_unique<BoardInputFramerC>([this](std::string_view s) { HandleLine(s); },
                                                    [this](std::string_view s) { HandleFrame(s); })),
      m_pWriter(std::make_unique<BoardLogWriterC>()),
      m_pSoftload(std::make_unique<SoftloadC>()),
      m_dUndulationM(m_stSettings.dUndulationM) {
    // Sets up the entry of every port, linked or not, so that AttachPort and CmdSerialConfig find
    // complete settings to start from.
    for (platform::SerialLineT& st : m_astLine) {
        st.nBaudRate = m_stSettings.nBaudRate;
        st.nByteSize = 8;
        st.nParity = platform::kParityNone;
    }
}

GnssBoardSimC::~GnssBoardSimC() { Stop(); }

void GnssBoardSimC::AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) {
    const std::string s = Lower(sDeviceName);
    // Only these two device names, in any case, lead to a board port; 0 marks the others, which
    // are reported and not attached.
    const int nCom = s == "tty2:" ? kCommandCom : s == "tty4:" ? kCorrectionCom : 0;
    if (nCom == 0 || !AttachPort(nCom, std::make_unique<SimLineLinkC>(std::move(pLine)))) {
        platform::DebugPrintf("GnssBoardSimC::AttachLine: no board port for %s\n", sDeviceName.c_str());
    }
}

bool GnssBoardSimC::AttachPort(int nCom, std::unique_ptr<BoardLinkC> pLink) {
    // The link table is read by the board thread without a lock, so it may change only while that
    // thread is not running.
    if ((nCom != kCommandCom && nCom != kCorrectionCom) || m_oThread.IsRunning() || pLink == nullptr) {
        return false;
    }
    // The link receives the port's present settings before it comes into use. These may differ
    // from the initial ones when an earlier serialconfig changed the port.
    pLink->ApplyBoardLine(m_astLine[nCom]);
    m_apLinks[nCom] = std::move(pLink);
    return true;
}

bool GnssBoardSimC::SetReplay(std::string_view sRecording) {
    if (m_oThread.IsRunning()) {
        return false;
    }
    // Loads into a separate object first, so a recording without a single epoch is refused and the
    // one already in place stays.
    auto pReplay = std::make_unique<BoardReplayC>();
    if (pReplay->Load(sRecording) == 0) {
        return false;
    }
    m_pReplay = std::move(pReplay);
    return true;
}

// The value is read again for every output and every block of input, so a fault can be switched
// while the board runs.
void GnssBoardSimC::SetFault(BOARD_FAULT eFault) { m_nFault.store(static_cast<int>(eFault)); }

void GnssBoardSimC::SetSoftloadFaults(const SoftloadFaultsT& stFaults) { m_pSoftload->SetFaults(stFaults); }

SoftloadReportT GnssBoardSimC::SoftloadReport() const { return m_pSoftload->Report(); }

bool GnssBoardSimC::Start() {
    // Clears the event that an earlier Stop left set; otherwise Run would return from its first
    // wait.
    m_oStop.Reset();
    return m_oThread.Start([this] { Run(); });
}

void GnssBoardSimC::Stop() {
    // The event must be set before joining, because the thread may be in an endless wait that only
    // a signal can end.
    m_oStop.Set();
    if (m_oThread.IsRunning() && !m_oThread.JoinOrDetach(5000)) {
        platform::DebugPrintf("GnssBoardSimC::Stop: board thread did not end\n");
    }
}

void GnssBoardSimC::Run() {
    m_nStartMs = platform::NowMs();
    m_nNextEpochMs = m_nStartMs + BoardReplayC::kEpochMs;
    for (;;) {
        const uint64_t nNow = platform::NowMs();
        const uint64_t nDue = NextDueMs();
        uint32_t nWait = nDue == UINT64_MAX ? platform::kInfinite
                                            : static_cast<uint32_t>(std::min<uint64_t>(nDue > nNow ? nDue - nNow : 0,
                                                                                       platform::kInfinite - 1));
        std::vector<platform::Waitable*> vWait{&m_oStop};
        for (int nCom = 0; nCom < static_cast<int>(std::size(m_apLinks)); ++nCom) {
            const std::unique_ptr<BoardLinkC>& pLink = m_apLinks[nCom];
            if (pLink == nullptr) {
                continue;
            }
            if (nCom == kCorrectionCom && nNow < m_nNextDrainMs) {
                nWait = std::min(nWait, static_cast<uint32_t>(m_nNextDrainMs - nNow));
                continue;
            }
            if (platform::Waitable* p = pLink->Readable()) {
                vWait.push_back(p);
            } else {
                nWait = std::min(nWait, BoardLinkC::kPollMs);
            }
        }
        if (platform::WaitAny(vWait, nWait) == 0) {
            return;
        }
        ServiceInput();
        RunDue(platform::NowMs());
    }
}

uint64_t GnssBoardSimC::NextDueMs() const {
    // UINT64_MAX stands for "nothing due", which Run turns into an endless wait. It loses every
    // min() and so needs no special case here.
    uint64_t nDue = std::min(m_nPosAveEndMs, m_pSoftload->NextChangeMs());
    if (m_pReplay != nullptr) {
        // Subscriptions are left out during a replay because RunDue does not send them; their
        // times would stay in the past and keep the wait at 0.
        return std::min(nDue, m_nNextEpochMs);
    }
    for (const SubscriptionT& st : m_vSubscriptions) {
        if (st.eTrigger == LOG_TRIGGER::TRIGGER_ONTIME) {
            nDue = std::min(nDue, st.nNextMs);
        }
    }
    return nDue;
}

void GnssBoardSimC::ServiceInput() {
    uint8_t ab[1024];
    for (int nCom = 1; nCom < static_cast<int>(std::size(m_apLinks)); ++nCom) {
        BoardLinkC* pLink = m_apLinks[nCom].get();
        if (pLink == nullptr) {
            continue;
        }
        for (size_t n = pLink->Read(ab); n > 0; n = pLink->Read(ab)) {
            if (nCom == kCorrectionCom) {
                m_nNextDrainMs = platform::NowMs() + kCorrectionDrainMs;
            }
            // Only the command port takes commands; a far end at other settings is not understood.
            if (nCom == kCommandCom && pLink->FarEndMatches() &&
                static_cast<BOARD_FAULT>(m_nFault.load()) != BOARD_FAULT::FAULT_SILENT) {
                m_pFramer->Feed(std::span<const uint8_t>(ab, n));
            }
        }
    }
}

void GnssBoardSimC::RunDue(uint64_t nNowMs) {
    if (m_pReplay != nullptr) {
        // Catches up on every missed epoch, so none of the recording is lost. With an epoch due at
        // 1000 and the time at 3200, three epochs go out and the next is due at 4000.
        while (nNowMs >= m_nNextEpochMs) {
            Send(kCommandCom, m_pReplay->NextEpoch(), true);
            m_nNextEpochMs += BoardReplayC::kEpochMs;
        }
    }
    if (nNowMs >= m_nPosAveEndMs) {
        // Disarmed first so that the average completes only once. The fix is the place reached at
        // this moment, and State reports zero velocity from then on.
        m_nPosAveEndMs = UINT64_MAX;
        TruePosition(nNowMs, m_dFixLat, m_dFixLon);
        m_dFixHeight = m_stSettings.dHeightM;
        m_bFixed = true;
    }
    if (m_pSoftload->Advance(nNowMs)) {
        // No command is being answered here, so the new status can go out at once.
        SoftloadChanged(false);
    }
    // Averaging and softload progress above continue during a replay; only the board's own timed
    // logs are withheld.
    if (m_pReplay != nullptr) {
        return;
    }
    for (SubscriptionT& st : m_vSubscriptions) {
        if (st.eTrigger == LOG_TRIGGER::TRIGGER_ONTIME && nNowMs >= st.nNextMs) {
            // Passes the scheduled time, not the present one, so that a late wake-up does not show
            // in the log's time.
            SendLog(st.nCom, *st.pLog, st.nNextMs);
            // Unlike the replay, missed outputs are skipped. With a period of 1000, an output due
            // at 5000 and the time at 7300, one log is sent and the next is due at 8000. The
            // period is at least 50 ms, so the loop ends.
            while (st.nNextMs <= nNowMs) {
                st.nNextMs += st.nPeriodMs;
            }
        }
    }
}

void GnssBoardSimC::HandleLine(std::string_view sLine) {
    const WordsT vWords = Words(sLine);
    if (vWords.empty()) {
        return;
    }
    const std::string sVerb = Lower(vWords[0]);
    // Stands if no verb matches, so an unknown command is reported as an error in field 1.
    std::string sError = FieldError(0);
    for (const CommandT& st : s_aCommands) {
        if (sVerb == st.pszVerb) {
            sError = (this->*st.pfnHandler)(vWords);
            break;
        }
    }
    // Sent as a reply and not as a log, so it still goes out under FAULT_NO_LOGS.
    Send(kCommandCom, sError.empty() ? "<OK\r\n[COM3]" : "<ERROR:" + sError + "\r\n[COM3]", false);
    if (!sError.empty()) {
        // A rejected command must leave nothing staged that the next accepted command would then
        // carry out.
        m_vAfterReply.clear();
        m_nLineCom = 0;
        return;
    }
    // The reply goes out at the old settings, then the port changes.
    if (m_nLineCom != 0) {
        // Stored even when the port has no link, so that AttachPort can hand the settings to one
        // attached later.
        m_astLine[m_nLineCom] = m_stNewLine;
        if (m_apLinks[m_nLineCom] != nullptr) {
            m_apLinks[m_nLineCom]->ApplyBoardLine(m_stNewLine);
        }
        m_nLineCom = 0;
    }
    // The list is taken out and cleared before the logs are sent, so each request is served once.
    // In a replay the requests are dropped although the command was answered with OK.
    const auto vAfter = std::move(m_vAfterReply);
    m_vAfterReply.clear();
    if (m_pReplay == nullptr) {
        for (const auto& [nCom, pLog] : vAfter) {
            SendLog(nCom, *pLog);
        }
    }
}

// A binary command: SOFTLOADDATA (start address u32, byte count u32, data) is answered with a
// binary response (response id u32, text); a frame whose CRC fails is counted and ignored.
void GnssBoardSimC::HandleFrame(std::string_view sFrame) {
    // The frame must be complete, with its CRC in the last four bytes; nBody counts everything
    // before them, header included.
    const size_t nBody = sFrame.size() - 4;
    const uint32_t nCrc = BoardChecksumC::NovatelCrc32(sFrame.substr(0, nBody));
    const size_t nHeader = static_cast<uint8_t>(sFrame[3]);
    if (U32At(sFrame, nBody) != nCrc) {
        m_nCrcFailures.fetch_add(1);
        return;
    }
    // The reply copies 28 header bytes, so a shorter header gets no answer. A header reaching past
    // the body would make the length differences below wrap around.
    if (nHeader < 28 || nHeader > nBody) {
        return;
    }
    const uint16_t nId = static_cast<uint16_t>(static_cast<uint8_t>(sFrame[4]) | static_cast<uint8_t>(sFrame[5]) << 8);
    uint32_t nResponse = kResponseFailed;
    std::string sText = "Invalid Message ID";
    // The body must hold both numbers before the count is read, and the count must match the data
    // exactly: 256 data bytes need a body of 264. Anything else is answered as an invalid message.
    if (nId == kSoftloadDataId && nBody - nHeader >= 8 && U32At(sFrame, nHeader + 4) == nBody - nHeader - 8) {
        const int n = m_pSoftload->Data(U32At(sFrame, nHeader), sFrame.substr(nHeader + 8, nBody - nHeader - 8));
        if (n == SoftloadC::SOFTLOAD_OK) {
            nResponse = kResponseOk;
            sText = "OK";
        } else if (n == SoftloadC::SOFTLOAD_REFUSED) {
            // The softload model chooses the response id for refused data; the wrong-state case
            // below keeps the general kResponseFailed.
            nResponse = m_pSoftload->DataErrorId();
            sText = "Refused";
        } else {
            sText = "NOT_READY_FOR_DATA";
        }
    }
    std::string sBodyOut;
    PutLe(sBodyOut, nResponse, 4);
    sBodyOut += sText;
    // The reply starts from the request's own header, which keeps the message id and the fields
    // not overwritten below. The length byte is set to 28 because any longer header is cut off
    // here.
    std::string s(sFrame.substr(0, 28));
    s[3] = 28;
    s[6] = static_cast<char>(0x80);  // a response
    s[7] = 0x60;                     // from COM3
    // The body length goes in as two bytes, low byte first, and leaves out both the header and the
    // CRC.
    s[8] = static_cast<char>(sBodyOut.size() & 0xFF);
    s[9] = static_cast<char>(sBodyOut.size() >> 8);
    s += sBodyOut;
    // Must come last, since the CRC covers the finished header and body.
    PutLe(s, BoardChecksumC::NovatelCrc32(s), 4);
    Send(kCommandCom, s, false);
}

// All output passes through here, so faults and line mismatches act in one place. bLog tells logs
// from replies, which FAULT_NO_LOGS lets through.
void GnssBoardSimC::Send(int nCom, std::string_view sBytes, bool bLog) {
    const auto eFault = static_cast<BOARD_FAULT>(m_nFault.load());
    BoardLinkC* pLink = m_apLinks[nCom].get();
    if (pLink == nullptr || sBytes.empty() || eFault == BOARD_FAULT::FAULT_SILENT ||
        (bLog && eFault == BOARD_FAULT::FAULT_NO_LOGS)) {
        return;
    }
    // A mismatched line garbles the bytes and returns before any noise is added.
    if (!pLink->FarEndMatches()) {
        pLink->Write(Garble(sBytes));
        return;
    }
    std::string s(sBytes);
    if (eFault == BOARD_FAULT::FAULT_NOISY) {
        // A line of 4 to 11 junk bytes: never a line end, a line start, a prompt or a sync byte.
        static constexpr char kJunk[] = "!%&()+-/0123456789:=?@^_`{|}~\x01\x07\x1b\x7f\x80\x9b\xc3\xfe";
        // A linear congruential generator, so a given start value repeats the same noise. The
        // upper bits are used because the low bits of such a generator repeat after short cycles.
        m_nNoise = m_nNoise * 1103515245u + 12345u;
        const uint32_t nLen = 4 + (m_nNoise >> 16) % 8;
        for (uint32_t i = 0; i < nLen; ++i) {
            m_nNoise = m_nNoise * 1103515245u + 12345u;
            // The minus 1 leaves out the string's terminating NUL.
            s += kJunk[(m_nNoise >> 16) % (std::size(kJunk) - 1)];
        }
        s += "\r\n";
    }
    pLink->Write(s);
}

void GnssBoardSimC::SendLog(int nCom, const BoardLogT& stLog, uint64_t nEpochMs) {
    // Corrections need a reference position.
    if (stLog.eFormat == LOG_FORMAT::LOG_RTCM3 && !m_bFixed) {
        return;
    }
    BoardStateT st = State(nCom);
    if (nEpochMs != 0) {
        // A timed log carries the time of its epoch, on the grid of the shortest period.
        const int64_t nUtc = st.nUtcMs - static_cast<int64_t>(platform::NowMs() - nEpochMs);
        // The lateness is measured on the NowMs clock and taken off the UTC time, then rounded to
        // the nearest 50 ms. For a log 12 ms late at 5013 ms, 5001 remains, and (5001 + 25) / 50 *
        // 50 gives 5000.
        st.nUtcMs = (nUtc + kEpochGridMs / 2) / kEpochGridMs * kEpochGridMs;
    }
    std::string s;
    m_pWriter->Write(stLog, st, s);
    Send(nCom, s, true);
}

// Moves in a straight line from the configured position at constant speed, on a sphere. At 10 m/s
// north, 100 s make 1000 m, or about 0.009 degrees. The longitude step is divided by the cosine of
// the starting latitude, because meridians draw together towards the poles. nNowMs must not lie
// before m_nStartMs, as the difference is unsigned.
void GnssBoardSimC::TruePosition(uint64_t nNowMs, double& dLat, double& dLon) const {
    const double dSeconds = static_cast<double>(nNowMs - m_nStartMs) / 1000.0;
    dLat = m_stSettings.dLatDeg + m_stSettings.dNorthMps * dSeconds / kEarthRadiusM * 180.0 / kPi;
    dLon = m_stSettings.dLonDeg + m_stSettings.dEastMps * dSeconds /
                                      (kEarthRadiusM * std::cos(m_stSettings.dLatDeg * kPi / 180.0)) * 180.0 / kPi;
}

BoardStateT GnssBoardSimC::State(int nCom) const {
    BoardStateT st;
    st.nUtcMs = platform::UtcMs();
    // A fixed board leaves both velocities at their default of zero; otherwise position and
    // velocity come from the simulated movement.
    if (m_bFixed) {
        st.dLatDeg = m_dFixLat;
        st.dLonDeg = m_dFixLon;
        st.dHeightM = m_dFixHeight;
    } else {
        TruePosition(platform::NowMs(), st.dLatDeg, st.dLonDeg);
        st.dHeightM = m_stSettings.dHeightM;
        st.dNorthMps = m_stSettings.dNorthMps;
        st.dEastMps = m_stSettings.dEastMps;
    }
    st.bFixed = m_bFixed;
    st.dUndulationM = m_dUndulationM;
    st.dCutoffDeg = m_dCutoffDeg;
    st.sPort = "COM" + std::to_string(nCom);
    // COM1 gives 0x20 and COM3 gives 0x60, the same value HandleFrame writes into its replies.
    st.nPortAddress = static_cast<uint8_t>(0x20 * nCom);
    st.nStationId = m_nStationId;
    st.sSoftloadStatus = m_pSoftload->Status();
    st.sVersionBody = m_stSettings.sVersionBody;
    return st;
}

// log [port] name [trigger [period [offset [hold]]]]
std::string GnssBoardSimC::CmdLog(const WordsT& v) {
    size_t i = 0;
    int nCom = 0;
    const BoardLogT* pLog = nullptr;
    if (std::string sError = PortAndLog(v, i, nCom, pLog); !sError.empty()) {
        return sError;
    }
    const std::string sTrigger = i + 1 < v.size() ? Lower(v[i + 1]) : "once";
    if (sTrigger == "once") {
        // Staged and not sent, because the OK has to reach the far end before the log does.
        m_vAfterReply.emplace_back(nCom, pLog);
        return {};
    }
    // A new request for a log on a port replaces the one before.
    const auto fnReplace = [&](const SubscriptionT& stNew) {
        std::erase_if(m_vSubscriptions, [&](const SubscriptionT& st) { return st.nCom == nCom && st.pLog == pLog; });
        m_vSubscriptions.push_back(stNew);
    };
    if (sTrigger == "onchanged" || sTrigger == "onnew") {
        // The present value follows the reply once. After that, SoftloadChanged is what sends
        // on-change subscriptions, and it does so for the softload status alone.
        fnReplace({nCom, pLog, LOG_TRIGGER::TRIGGER_ONCHANGED, 0, 0});
        m_vAfterReply.emplace_back(nCom, pLog);
        return {};
    }
    if (sTrigger != "ontime") {
        return FieldError(i + 1);
    }
    double dPeriod = 0.0, dOffset = 0.0;
    // The lower limit keeps the period from rounding to 0 ms, which would break the remainders
    // below and the catch-up loop in RunDue.
    if (i + 2 >= v.size() || !ParseDouble(v[i + 2], dPeriod) || dPeriod < 0.05 || dPeriod > 3600.0) {
        return FieldError(i + 2);
    }
    if (i + 3 < v.size() && (!ParseDouble(v[i + 3], dOffset) || dOffset < 0.0 || dOffset >= dPeriod)) {
        return FieldError(i + 3);
    }
    // Outputs fall on GPS time multiples of the period, shifted by the offset.
    const auto nPeriodMs = static_cast<uint64_t>(std::llround(dPeriod * 1000.0));
    const auto nOffsetMs = static_cast<uint64_t>(std::llround(dOffset * 1000.0));
    uint32_t nWeek = 0, nWeekMs = 0;
    BoardLogWriterC::GpsTime(platform::UtcMs(), nWeek, nWeekMs);
    // The phase is the time since the last output point; adding the period keeps the subtraction
    // from going below zero. With period 1000, offset 200 and week time 5350, the phase is 150, so
    // the first log comes 850 ms later, at 6200. The offset is reduced first because rounding can
    // make it equal to the period.
    const uint64_t nPhase = (nWeekMs + nPeriodMs - nOffsetMs % nPeriodMs) % nPeriodMs;
    fnReplace({nCom, pLog, LOG_TRIGGER::TRIGGER_ONTIME, nPeriodMs, platform::NowMs() + (nPeriodMs - nPhase)});
    return {};
}

// unlog [port] name
std::string GnssBoardSimC::CmdUnlog(const WordsT& v) {
    size_t i = 0;
    int nCom = 0;
    const BoardLogT* pLog = nullptr;
    if (std::string sError = PortAndLog(v, i, nCom, pLog); !sError.empty()) {
        return sError;
    }
    // Asking to stop a log that is not running also succeeds.
    std::erase_if(m_vSubscriptions, [&](const SubscriptionT& st) { return st.nCom == nCom && st.pLog == pLog; });
    return {};
}

// unlogall [port [held]]: every port when none is named.
std::string GnssBoardSimC::CmdUnlogAll(const WordsT& v) {
    if (v.size() > 1 && PortOf(v[1]) == 0) {
        return FieldError(1);
    }
    const int nCom = v.size() > 1 ? PortOf(v[1]) : 0;
    // Port 0 matches every subscription. A "held" word is accepted without effect, since
    // subscriptions carry no hold mark.
    std::erase_if(m_vSubscriptions, [&](const SubscriptionT& st) { return nCom == 0 || st.nCom == nCom; });
    return {};
}

// serialconfig [port] baud [parity [data bits [stop bits [handshake [break]]]]]
std::string GnssBoardSimC::CmdSerialConfig(const WordsT& v) {
    size_t i = 1;
    int nCom = kCommandCom;
    if (i < v.size() && PortOf(v[i]) != 0) {
        nCom = PortOf(v[i++]);
    }
    uint64_t nBaud = 0;
    static constexpr uint64_t kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
    if (i >= v.size() || !ParseUnsigned(v[i], nBaud) || std::find(std::begin(kRates), std::end(kRates), nBaud) == std::end(kRates)) {
        return FieldError(i);
    }
    // Works on a copy of the present settings, so omitted words keep their values and an error in
    // a later word leaves the port untouched.
    platform::SerialLineT st = m_astLine[nCom];
    st.nBaudRate = static_cast<uint32_t>(nBaud);
    // Each step moves on to the next optional word. Once the words run out, the remaining tests
    // fail on the index and v[i] is not read.
    if (++i < v.size()) {
        const std::string s = Lower(v[i]);
        if (s == "n") {
            st.nParity = platform::kParityNone;
        } else if (s == "e") {
            st.nParity = platform::kParityEven;
        } else if (s == "o") {
            st.nParity = platform::kParityOdd;
        } else {
            return FieldError(i);
        }
    }
    if (++i < v.size()) {
        if (v[i] != "7" && v[i] != "8") {
            return FieldError(i);
        }
        st.nByteSize = static_cast<uint8_t>(v[i][0] - '0');
    }
    // Stop bits, handshake and break are checked for valid words only; they do not enter the
    // settings.
    if (++i < v.size() && v[i] != "1" && v[i] != "2") {
        return FieldError(i);
    }
    if (++i < v.size() && !OneOf(v[i], {"n", "xon", "cts"})) {
        return FieldError(i);
    }
    if (++i < v.size() && !OneOf(v[i], {"on", "off"})) {
        return FieldError(i);
    }
    // Only staged: HandleLine applies it after the reply, so the far end can still read the OK at
    // the old speed.
    m_nLineCom = nCom;
    m_stNewLine = st;
    return {};
}

// interfacemode [port] rx tx [responses]
std::string GnssBoardSimC::CmdInterfaceMode(const WordsT& v) {
    size_t i = 1;
    if (i < v.size() && PortOf(v[i]) != 0) {
        ++i;
    }
    // The receive and transmit modes are both required. The words are checked but not stored, so
    // the command changes nothing in the board's behaviour.
    for (size_t n = 0; n < 2; ++n, ++i) {
        if (i >= v.size() || !OneOf(v[i], {"none", "novatel", "rtcm", "rtca", "cmr", "rtcmv3", "novatelx", "auto"})) {
            return FieldError(i);
        }
    }
    if (i < v.size() && !OneOf(v[i], {"on", "off"})) {
        return FieldError(i);
    }
    return {};
}

// fix position lat lon height | fix none
std::string GnssBoardSimC::CmdFix(const WordsT& v) {
    if (v.size() == 2 && Lower(v[1]) == "none") {
        m_bFixed = false;
        return {};
    }
    if (v.size() < 2 || Lower(v[1]) != "position") {
        return FieldError(1);
    }
    double ad[3] = {};
    static constexpr double kLimits[3] = {90.0, 360.0, 30000.0};
    // The three values are words 2 to 4. Nothing is stored until all have passed, so a bad height
    // does not leave half a new position.
    for (size_t n = 0; n < 3; ++n) {
        if (n + 2 >= v.size() || !ParseDouble(v[n + 2], ad[n]) || std::fabs(ad[n]) > kLimits[n]) {
            return FieldError(n + 2);
        }
    }
    m_bFixed = true;
    // Ends a running average, which would otherwise overwrite this position when its time came.
    m_nPosAveEndMs = UINT64_MAX;
    m_dFixLat = ad[0];
    m_dFixLon = ad[1];
    m_dFixHeight = ad[2];
    return {};
}

// posave [on] hours [hor std [ver std]] | posave off: after the time the board fixes itself
// where it stands.
std::string GnssBoardSimC::CmdPosAve(const WordsT& v) {
    size_t i = 1;
    if (i < v.size() && Lower(v[i]) == "off") {
        m_nPosAveEndMs = UINT64_MAX;
        return {};
    }
    if (i < v.size() && Lower(v[i]) == "on") {
        ++i;
    }
    double dHours = 0.0;
    if (i >= v.size() || !ParseDouble(v[i], dHours) || dHours < 0.01 || dHours > 100.0) {
        return FieldError(i);
    }
    // While averaging, the board counts as not fixed, so SendLog holds back the RTCM 3 logs until
    // RunDue sets the position.
    m_bFixed = false;
    // One hour is 3600000 ms, so the shortest accepted time, 0.01 hours, lasts 36 s.
    m_nPosAveEndMs = platform::NowMs() + static_cast<uint64_t>(std::llround(dHours * 3600000.0));
    return {};
}

// freset target: clears stored almanacs or ephemerides, which the simulated sky does not need.
// freset (factory settings: no logs, no fixed position, default cut-off and undulation) |
// freset <one almanac or ephemeris store>
std::string GnssBoardSimC::CmdFReset(const WordsT& v) {
    // The line settings are not reset, so both ends can go on talking at the present speed.
    if (v.size() == 1) {
        m_vSubscriptions.clear();
        m_bFixed = false;
        m_nPosAveEndMs = UINT64_MAX;
        m_dCutoffDeg = 5.0;
        m_dUndulationM = m_stSettings.dUndulationM;
        m_nStationId = 0;
        return {};
    }
    if (v.size() != 2 ||
        !OneOf(v[1], {"gpsalmanac", "gpsephem", "gloalmanac", "gloephem", "bdsalmanac", "bdsephemeris", "sbasalmanac",
                      "galfnav_eph", "galinav_eph", "galfnav_alm", "galinav_alm", "qzssalmanac", "qzssephemeris"})) {
        return FieldError(1);
    }
    return {};
}

std::string GnssBoardSimC::CmdEcutoff(const WordsT& v) {
    double d = 0.0;
    if (v.size() != 2 || !ParseDouble(v[1], d) || d < -90.0 || d > 90.0) {
        return FieldError(1);
    }
    // One value serves all the cut-off verbs, so the last command wins whichever system it names.
    m_dCutoffDeg = d;
    return {};
}

// undulation user value | undulation table (the board's own geoid model)
std::string GnssBoardSimC::CmdUndulation(const WordsT& v) {
    // The three model names have the same effect: they bring back the configured undulation.
    if (v.size() >= 2 && OneOf(v[1], {"table", "egm96", "osu89b"})) {
        m_dUndulationM = m_stSettings.dUndulationM;
        return {};
    }
    double d = 0.0;
    if (v.size() != 3 || Lower(v[1]) != "user") {
        return FieldError(1);
    }
    if (!ParseDouble(v[2], d) || std::fabs(d) > 1000.0) {
        return FieldError(2);
    }
    m_dUndulationM = d;
    return {};
}

// dgpstxid type id ("any" for 0)
// dgpstxid format id: "any", or an id the format allows (RTCA up to four letters and digits,
// CMR 0-31, RTCM 0-1023, RTCM 3 0-4095)
std::string GnssBoardSimC::CmdDgpsTxId(const WordsT& v) {
    if (v.size() != 3 || !OneOf(v[1], {"rtca", "cmr", "rtcm", "rtcmv3"})) {
        return FieldError(1);
    }
    if (Lower(v[2]) == "any") {
        m_nStationId = 0;
        return {};
    }
    const std::string sFormat = Lower(v[1]);
    if (sFormat == "rtca") {
        const bool bAlnum = std::all_of(v[2].begin(), v[2].end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        });
        // An RTCA id may contain letters and m_nStationId is a number, so the id is checked but
        // not kept.
        return !v[2].empty() && v[2].size() <= 4 && bAlnum ? std::string() : FieldError(2);
    }
    const uint64_t nLimit = sFormat == "cmr" ? 31 : sFormat == "rtcm" ? 1023 : 4095;
    uint64_t n = 0;
    if (!ParseUnsigned(v[2], n) || n > nLimit) {
        return FieldError(2);
    }
    // The limits above do not exceed 4095, so the value fits 16 bits. The numeric formats share
    // this one id.
    m_nStationId = static_cast<uint16_t>(n);
    return {};
}

// The word is checked, but the choice is not stored.
std::string GnssBoardSimC::CmdNmeaTalker(const WordsT& v) {
    return v.size() == 2 && OneOf(v[1], {"auto", "gp", "gn"}) ? std::string() : FieldError(1);
}

// lockoutsystem system | assignall system [state]
std::string GnssBoardSimC::CmdSystemWord(const WordsT& v) {
    if (v.size() < 2 || !OneOf(v[1], {"gps", "glonass", "sbas", "galileo", "beidou", "qzss", "navic"})) {
        return FieldError(1);
    }
    // The optional state word is accepted unread; a fourth word is reported as field 4.
    return v.size() <= 3 ? std::string() : FieldError(3);
}

// lockout prn | unlockout prn: GPS 1-32, GLONASS slots as 38-61
std::string GnssBoardSimC::CmdLockout(const WordsT& v) {
    uint64_t n = 0;
    // Only the number is checked; nothing is recorded, so the satellites in the logs stay the
    // same.
    if (v.size() != 2 || !ParseUnsigned(v[1], n) || !((n >= 1 && n <= 32) || (n >= 38 && n <= 61))) {
        return FieldError(1);
    }
    return {};
}

std::string GnssBoardSimC::CmdNoArgs(const WordsT& v) { return v.size() == 1 ? std::string() : FieldError(1); }

std::string GnssBoardSimC::CmdSoftloadReset(const WordsT& v) {
    if (v.size() != 1) {
        return FieldError(1);
    }
    // The status is compared before and after, so a reset that changes nothing does not trigger an
    // on-change log.
    const std::string sBefore = m_pSoftload->Status();
    if (m_pSoftload->Reset() != SoftloadC::SOFTLOAD_OK) {
        return "RESET_ERROR";
    }
    if (m_pSoftload->Status() != sBefore) {
        SoftloadChanged(true);
    }
    return {};
}

// softloadsetup platform|version|datatype "value"
std::string GnssBoardSimC::CmdSoftloadSetup(const WordsT& v) {
    if (v.size() != 3 || !OneOf(v[1], {"platform", "version", "datatype"})) {
        return FieldError(1);
    }
    const std::string sBefore = m_pSoftload->Status();
    // Only the keyword is checked; the value is not passed on to the softload model.
    if (m_pSoftload->Setup() != SoftloadC::SOFTLOAD_OK) {
        return "NOT_READY_FOR_SETUP";
    }
    if (m_pSoftload->Status() != sBefore) {
        SoftloadChanged(true);
    }
    return {};
}

// softloaddata address count hexdata (address and count in decimal)
std::string GnssBoardSimC::CmdSoftloadData(const WordsT& v) {
    uint64_t nAddress = 0, nCount = 0;
    if (v.size() != 4 || !ParseUnsigned(v[1], nAddress) || nAddress > UINT32_MAX) {
        return FieldError(1);
    }
    if (!ParseUnsigned(v[2], nCount) || nCount > UINT32_MAX) {
        return FieldError(2);
    }
    // The count was limited to 32 bits above, so doubling it cannot overflow here. A count of 3
    // needs exactly six hex digits.
    if (v[3].size() != nCount * 2 ||
        !std::all_of(v[3].begin(), v[3].end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return FieldError(3);
    }
    std::string sBytes(nCount, '\0');
    for (size_t i = 0; i < sBytes.size(); ++i) {
        // The digits were checked above, so stoi cannot throw; "1F" becomes the byte 31.
        sBytes[i] = static_cast<char>(std::stoi(v[3].substr(2 * i, 2), nullptr, 16));
    }
    const int n = m_pSoftload->Data(static_cast<uint32_t>(nAddress), sBytes);
    if (n == SoftloadC::SOFTLOAD_REFUSED) {
        return "DATA_OVERLAP";
    }
    return n == SoftloadC::SOFTLOAD_OK ? std::string() : n == SoftloadC::SOFTLOAD_WRONG_STATE ? "NOT_READY_FOR_DATA" : FieldError(2);
}

// softloadsrec "S-record"
std::string GnssBoardSimC::CmdSoftloadSrec(const WordsT& v) {
    if (v.size() != 2) {
        return FieldError(1);
    }
    const std::string sBefore = m_pSoftload->Status();
    const int n = m_pSoftload->SRecord(v[1]);
    // A record need not change the status, so the comparison decides whether on-change logs are
    // due.
    if (m_pSoftload->Status() != sBefore) {
        SoftloadChanged(true);
    }
    return n == SoftloadC::SOFTLOAD_OK ? std::string() : n == SoftloadC::SOFTLOAD_WRONG_STATE ? "NOT_READY_FOR_DATA" : FieldError(1);
}

std::string GnssBoardSimC::CmdSoftloadCommit(const WordsT& v) {
    if (v.size() != 1) {
        return FieldError(1);
    }
    // The present time is passed in because the work goes on afterwards: RunDue calls Advance as
    // time passes, and NextDueMs includes the model's next change.
    const int n = m_pSoftload->Commit(platform::NowMs());
    if (n != SoftloadC::SOFTLOAD_OK) {
        return n == SoftloadC::SOFTLOAD_REFUSED ? "BAD_IMAGE_CRC" : "NOT_READY_FOR_DATA";
    }
    SoftloadChanged(true);
    return {};
}

// A new SOFTLOADSTATUSA value goes to every port that logs it on change; after the reply when a
// command changed it.
void GnssBoardSimC::SoftloadChanged(bool bAfterReply) {
    if (m_pReplay != nullptr) {
        return;
    }
    for (const SubscriptionT& st : m_vSubscriptions) {
        // The comparison is case-sensitive, which works because names in the log table are lower
        // case.
        if (st.eTrigger == LOG_TRIGGER::TRIGGER_ONCHANGED && std::strcmp(st.pLog->pszName, "softloadstatusa") == 0) {
            if (bAfterReply) {
                // Reached from within a command handler, where sending now would put the log ahead
                // of the reply.
                m_vAfterReply.emplace_back(st.nCom, st.pLog);
            } else {
                SendLog(st.nCom, *st.pLog);
            }
        }
    }
}

}  // namespace sim
