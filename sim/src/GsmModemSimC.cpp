/*
 * Simulates a modem that answers AT commands, both on an attached serial link and through direct
 * dial-up calls. Start runs a thread that waits for link input; HandleInput gathers it into lines
 * and echoes it, Execute splits each line into commands, and Answer queues the reply for a single
 * write. DialCommand enters at Execute with dialling allowed and returns the result text instead
 * of writing it. Both paths share the settings, registration progress, contexts and call state,
 * guarded by m_mtx. A link has to be attached before Start succeeds.
 */
#include "sim/GsmModemSimC.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/Debug.h"
#include "sim/SimLineLinkC.h"

namespace sim {

namespace {

constexpr size_t kMaxLine = 255;
constexpr int kMaxCid = 16;
constexpr std::string_view kRegister = "+CREG";
constexpr std::string_view kPdpContext = "+CGDCONT";

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return r;
}

// Accepts only a whole decimal number from 0 to nMax. Comparing r.ptr with the end rejects
// trailing text such as "1x", and out-of-range digits fail through r.ec. n is left untouched on
// failure.
bool ParseInt(std::string_view s, int nMax, int& n) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0 || v > nMax) {
        return false;
    }
    n = v;
    return true;
}

// The text of a quoted parameter ("IP" -> IP); false when it is not one quoted string.
bool Unquote(std::string_view s, std::string& sOut) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"' ||
        s.substr(1, s.size() - 2).find('"') != std::string_view::npos) {
        return false;
    }
    sOut = std::string(s.substr(1, s.size() - 2));
    return true;
}

// Splits parameters at the commas outside quotes.
std::vector<std::string_view> SplitParameters(std::string_view s) {
    std::vector<std::string_view> v;
    bool bQuoted = false;
    size_t nStart = 0;
    // Running one step past the last character lets the same branch push the final parameter,
    // which has no comma after it.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (s[i] == ',' && !bQuoted)) {
            v.push_back(s.substr(nStart, i - nStart));
            nStart = i + 1;
        } else if (s[i] == '"') {
            bQuoted = !bQuoted;
        }
    }
    return v;
}

// The numbers must match the values of RESULT, since callers cast the enum to int. A number
// without its own case reads as ERROR, which DialCommand uses by passing 1.
std::string_view ResultText(int n) {
    switch (n) {
        case 0: return "OK";
        case 2: return "CONNECT";
        case 3: return "NO CARRIER";
        default: return "ERROR";
    }
}

}  // namespace

GsmModemSimC::GsmModemSimC(GsmSettingsT stSettings) : m_stSettings(std::move(stSettings)) {}

GsmModemSimC::~GsmModemSimC() {
    // The thread is stopped before the dial-up registration is emptied; that registration captures
    // this, so it must not outlast the object.
    Stop();
    if (!m_sDialUpName.empty()) {
        platform::RegisterDialUpModem(m_sDialUpName, {});
    }
}

void GsmModemSimC::AttachLine(const std::string& sDeviceName, std::shared_ptr<platform::SimSerialLine> pLine) {
    // The name matches in any letter case. For another name the link is never built, and either
    // failure shows only as a debug message.
    if (Upper(sDeviceName) != "COM2:" || !AttachLink(std::make_unique<SimLineLinkC>(std::move(pLine)))) {
        platform::DebugPrintf("GsmModemSimC::AttachLine: no modem line for %s\n", sDeviceName.c_str());
    }
}

bool GsmModemSimC::AttachLink(std::unique_ptr<BoardLinkC> pLink) {
    std::lock_guard<std::mutex> lk(m_mtx);
    // A link can be set once and only while the thread is not running, so Run can rely on m_pLink
    // staying the same.
    if (m_oThread.IsRunning() || m_pLink != nullptr || pLink == nullptr) {
        return false;
    }
    m_pLink = std::move(pLink);
    return true;
}

// Only one name is held at a time: an earlier one is given an empty callback before the new one is
// registered.
void GsmModemSimC::ServeDialUp(const std::string& sName) {
    if (!m_sDialUpName.empty()) {
        platform::RegisterDialUpModem(m_sDialUpName, {});
    }
    m_sDialUpName = sName;
    platform::RegisterDialUpModem(sName, [this]() -> platform::DialUpModem* { return this; });
}

bool GsmModemSimC::Start() {
    {
        std::lock_guard<std::mutex> lk(m_mtx);
        if (m_pLink == nullptr || m_oThread.IsRunning()) {
            return false;
        }
        m_vCommands.clear();
        m_sLineInput.clear();
        m_nCalls = 0;
        m_nHangUps = 0;
        if (m_stSettings.bFollowModulePower) {
            // PowerChanged does not lock by itself. With bFollowModulePower unset, the modem is
            // simply switched on here, under the lock already held.
            m_oPower.Follow(m_mtx, [this](bool bOn) { PowerChanged(bOn); });
        } else {
            PowerChanged(true);
        }
    }
    // Stop leaves this event set, so without the reset a restarted Run would return at its first
    // wait.
    m_oStop.Reset();
    if (!m_oThread.Start([this] { Run(); })) {
        // Power following began above and has to be undone when the thread cannot start.
        m_oPower.End();
        return false;
    }
    return true;
}

void GsmModemSimC::Stop() {
    m_oPower.End();
    m_oStop.Set();
    if (m_oThread.IsRunning() && !m_oThread.JoinOrDetach(5000)) {
        platform::DebugPrintf("GsmModemSimC::Stop: modem thread did not end\n");
    }
}

void GsmModemSimC::SetSettings(const GsmSettingsT& stSettings) {
    std::lock_guard<std::mutex> lk(m_mtx);
    m_stSettings = stSettings;
    // New settings may carry another registration list, so it is read from its first entry again.
    m_nPolls = 0;
}

void GsmModemSimC::SetFaults(const GsmFaultsT& stFaults) {
    std::lock_guard<std::mutex> lk(m_mtx);
    m_stFaults = stFaults;
}

void GsmModemSimC::DropCall() {
    std::lock_guard<std::mutex> lk(m_mtx);
    // Ends the call from the network side: unlike EndCall it does not add to m_nHangUps.
    m_bCallUp = false;
}

GsmStateT GsmModemSimC::State() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    GsmStateT st;
    st.bPowered = m_bPowered;
    st.nRegistrationReports = m_nReports;
    st.nRegistrationPolls = m_nPolls;
    st.nStatus = StatusLocked();
    st.vContexts = m_vContexts;
    st.bCallUp = m_bCallUp;
    st.nCalls = m_nCalls;
    st.nHangUps = m_nHangUps;
    return st;
}

std::vector<std::string> GsmModemSimC::Commands() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_vCommands;
}

void GsmModemSimC::ClearCommands() {
    std::lock_guard<std::mutex> lk(m_mtx);
    m_vCommands.clear();
    m_sLineInput.clear();
}

std::string GsmModemSimC::LineInput() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_sLineInput;
}

std::string GsmModemSimC::DialCommand(std::string_view sLine) {
    std::lock_guard<std::mutex> lk(m_mtx);
    if (!AnswersLocked()) {
        return {};
    }
    // The line must be complete, from AT to the closing CR. The shortest accepted one, "AT\r", has
    // an empty body and yields OK.
    if (sLine.size() < 3 || Upper(sLine.substr(0, 2)) != "AT" || sLine.back() != '\r') {
        return std::string(ResultText(1));
    }
    // Information lines are collected only because Execute needs somewhere to put them; the caller
    // gets just the final result.
    std::vector<std::string> vInfo;
    const RESULT eResult = Execute(sLine.substr(2, sLine.size() - 3), true, vInfo);
    return std::string(ResultText(static_cast<int>(eResult)));
}

bool GsmModemSimC::CallUp() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_bCallUp;
}

bool GsmModemSimC::EndCall() {
    std::lock_guard<std::mutex> lk(m_mtx);
    // Counted before the fault is checked, so a hang-up that never completes still shows in
    // m_nHangUps while the call stays up.
    ++m_nHangUps;
    if (m_stFaults.bHangUpNeverCompletes) {
        return false;
    }
    m_bCallUp = false;
    return true;
}

void GsmModemSimC::Run() {
    for (;;) {
        uint32_t nWait = platform::kInfinite;
        // The stop event comes first so that index 0 from WaitAny means stop. A link without a
        // waitable is polled every kPollMs instead. The lock is released before waiting, so other
        // threads can use the modem meanwhile.
        std::vector<platform::Waitable*> vWait{&m_oStop};
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            if (platform::Waitable* p = m_pLink->Readable()) {
                vWait.push_back(p);
            } else {
                nWait = BoardLinkC::kPollMs;
            }
        }
        if (platform::WaitAny(vWait, nWait) == 0) {
            return;
        }
        std::lock_guard<std::mutex> lk(m_mtx);
        Service();
    }
}

void GsmModemSimC::Service() {
    m_pLink->ReadEach([this](std::string_view sBytes) { HandleInput(sBytes); });
}

void GsmModemSimC::PowerChanged(bool bOn) {
    // A repeated report of the same power level must not drop the call or the contexts.
    if (bOn == m_bPowered) {
        return;
    }
    m_bPowered = bOn;
    m_bInLine = false;
    m_sLine.clear();
    m_cPrevious = 0;
    // A fresh start: no call, no contexts, reports off, registration from the first status.
    m_bCallUp = false;
    m_vContexts.clear();
    m_nReports = 0;
    m_nPolls = 0;
}

void GsmModemSimC::HandleInput(std::string_view sBytes) {
    // Input is recorded even when the modem does not answer, so LineInput shows what was sent to a
    // silent modem.
    m_sLineInput.append(sBytes);
    if (!AnswersLocked()) {
        return;
    }
    for (const char c : sBytes) {
        if (!m_bInLine) {
            // Looks for A then T in any case, even when they arrive in separate reads. The A is
            // echoed only once the T follows, so stray bytes before a command get no echo.
            if ((m_cPrevious == 'A' || m_cPrevious == 'a') && (c == 'T' || c == 't')) {
                m_bInLine = true;
                m_bLineOverflow = false;
                m_sLine.clear();
                m_sOut.push_back(m_cPrevious);
                m_sOut.push_back(c);
                m_cPrevious = 0;
            } else {
                m_cPrevious = c;
            }
            continue;
        }
        m_sOut.push_back(c);
        if (c != '\r') {
            // An overlong line is still echoed and read up to its CR, but then answered with ERROR
            // without running any part of it.
            if (m_sLine.size() < kMaxLine) {
                m_sLine.push_back(c);
            } else {
                m_bLineOverflow = true;
            }
            continue;
        }
        if (m_stSettings.eEcho == GSM_ECHO::ECHO_CR_LF) {
            m_sOut.push_back('\n');
        }
        m_bInLine = false;
        std::vector<std::string> vInfo;
        const RESULT eResult = m_bLineOverflow ? RESULT::RESULT_ERROR : Execute(m_sLine, false, vInfo);
        Answer(eResult, vInfo);
    }
    if (!m_sOut.empty()) {
        (void)m_pLink->Write(m_sOut);
        m_sOut.clear();
    }
}

void GsmModemSimC::Answer(RESULT eResult, const std::vector<std::string>& vInfo) {
    std::string s;
    for (const std::string& sInfo : vInfo) {
        s += "\r\n" + sInfo + "\r\n";
    }
    s += "\r\n" + std::string(ResultText(static_cast<int>(eResult))) + "\r\n";
    // Behind an echo that ends in CR LF the answer's own first CR LF is left out.
    m_sOut += m_stSettings.eEcho == GSM_ECHO::ECHO_CR_LF ? s.substr(2) : s;
}

// Runs the commands of one line in order and stops at the first that fails; effects and
// information lines of earlier ones remain. For example, +CREG=1;+CSQ sets the reports and then
// adds one information line. Each command is recorded before it runs, so refused ones appear in
// Commands too.
GsmModemSimC::RESULT GsmModemSimC::Execute(std::string_view sBody, bool bDialAllowed, std::vector<std::string>& vInfo) {
    while (!sBody.empty()) {
        if (sBody.front() == ';') {
            sBody.remove_prefix(1);
            continue;
        }
        // A dial command takes the whole rest of the line, so nothing after it is run, and a
        // trailing ';' would count as part of the number.
        if (sBody.front() == 'D' || sBody.front() == 'd') {
            m_vCommands.emplace_back(sBody);
            return DataCall(sBody.substr(1), bDialAllowed);
        }
        if (sBody.front() != '+') {
            m_vCommands.emplace_back(sBody);
            return RESULT::RESULT_ERROR;
        }
        // An extended command runs to the next ';' outside quotes.
        size_t nEnd = 0;
        bool bQuoted = false;
        while (nEnd < sBody.size() && (bQuoted || sBody[nEnd] != ';')) {
            bQuoted = sBody[nEnd] == '"' ? !bQuoted : bQuoted;
            ++nEnd;
        }
        const std::string_view sCommand = sBody.substr(0, nEnd);
        m_vCommands.emplace_back(sCommand);
        const RESULT eResult = ExtendedCommand(sCommand, vInfo);
        if (eResult != RESULT::RESULT_OK) {
            return eResult;
        }
        sBody.remove_prefix(nEnd);
    }
    return RESULT::RESULT_OK;
}

GsmModemSimC::RESULT GsmModemSimC::ExtendedCommand(std::string_view sCommand, std::vector<std::string>& vInfo) {
    // Only the matching uses the upper-case copy. Parameters are cut from sCommand, so an APN
    // keeps its letter case; both strings have equal length, so the offsets agree.
    const std::string sUpper = Upper(sCommand);
    if (sUpper == "+CREG?") {
        vInfo.push_back("+CREG: " + std::to_string(m_nReports) + "," + std::to_string(StatusLocked()));
        // Counted after the reply is built, so the first query reports the first status in the
        // list.
        ++m_nPolls;
        return RESULT::RESULT_OK;
    }
    if (sUpper.starts_with(std::string(kRegister) + "=")) {
        int n = 0;
        if (!ParseInt(sCommand.substr(kRegister.size() + 1), 2, n)) {
            return RESULT::RESULT_ERROR;
        }
        m_nReports = n;
        return RESULT::RESULT_OK;
    }
    if (sUpper == "+CSQ") {
        vInfo.push_back("+CSQ: " + std::to_string(m_stSettings.nRssi) + "," + std::to_string(m_stSettings.nBer));
        return RESULT::RESULT_OK;
    }
    if (sUpper == "+CGSN") {
        vInfo.push_back(m_stSettings.sImei);
        return RESULT::RESULT_OK;
    }
    if (sUpper == "+CGMR") {
        vInfo.push_back((m_stSettings.bRevisionPrefixed ? "+CGMR: " : "") + m_stSettings.sRevision);
        return RESULT::RESULT_OK;
    }
    if (sUpper == "+CGDCONT?") {
        for (const GsmContextT& st : m_vContexts) {
            vInfo.push_back("+CGDCONT: " + std::to_string(st.nCid) + ",\"" + st.sType + "\",\"" + st.sApn + "\"");
        }
        return RESULT::RESULT_OK;
    }
    if (sUpper.starts_with(std::string(kPdpContext) + "=")) {
        const std::vector<std::string_view> v = SplitParameters(sCommand.substr(kPdpContext.size() + 1));
        GsmContextT st;
        // All three parameters are required and the cid must be 1 to 16. Everything is checked
        // before m_vContexts changes, and a cid already defined is replaced rather than added
        // twice.
        if (v.size() != 3 || !ParseInt(v[0], kMaxCid, st.nCid) || st.nCid == 0 || !Unquote(v[1], st.sType) ||
            !Unquote(v[2], st.sApn)) {
            return RESULT::RESULT_ERROR;
        }
        auto it = std::find_if(m_vContexts.begin(), m_vContexts.end(),
                               [&st](const GsmContextT& o) { return o.nCid == st.nCid; });
        if (it != m_vContexts.end()) {
            *it = st;
        } else {
            m_vContexts.push_back(st);
        }
        return RESULT::RESULT_OK;
    }
    return RESULT::RESULT_ERROR;
}

// Dialling works only through DialCommand; on the serial line it gives ERROR. The length test
// refuses "*99***#", which has 7 characters and no cid, while "*99***1#" has 8 and passes.
GsmModemSimC::RESULT GsmModemSimC::DataCall(std::string_view sNumber, bool bDialAllowed) {
    if (!bDialAllowed) {
        return RESULT::RESULT_ERROR;
    }
    // "*99#" or "*99***<cid>#": the packet-data service.
    const bool bPacketData = sNumber == "*99#" || (sNumber.starts_with("*99***") && sNumber.ends_with("#") &&
                                                   sNumber.size() > 7);
    const int nStatus = StatusLocked();
    // Status 1 is registered at home and 5 is registered while roaming; with any other, or with a
    // call already up, the dial ends in NO CARRIER.
    if (!bPacketData || m_stFaults.bRefuseDial || m_bCallUp || (nStatus != 1 && nStatus != 5)) {
        return RESULT::RESULT_NO_CARRIER;
    }
    m_bCallUp = true;
    ++m_nCalls;
    return RESULT::RESULT_CONNECT;
}

// Each +CREG? query moves one entry along the list, and the last entry then repeats. With {2, 1}
// the first query reports 2 and all later ones 1. An empty list gives 0, which also blocks
// dialling.
int GsmModemSimC::StatusLocked() const {
    const std::vector<int>& v = m_stSettings.vRegistration;
    if (v.empty()) {
        return 0;
    }
    return v[std::min(static_cast<size_t>(m_nPolls), v.size() - 1)];
}

}  // namespace sim
