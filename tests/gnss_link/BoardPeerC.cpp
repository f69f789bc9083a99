/*
 * Plays the board's end of an in-process serial line. A thread in Run polls the line, cuts the
 * bytes at each CR LF, records the command with its time and writes back what ReplyTo picks. The
 * rules and the record are shared with the test's own thread under m_mutex, and an atomic flag
 * ends the loop within one 50 ms read.
 */
#include "BoardPeerC.h"

#include <array>

#include "platform/Clock.h"

namespace linktest {

BoardPeerC::BoardPeerC(const char* pszDevice) : m_pLine(platform::SimSerialLine::Get(pszDevice)) {}

BoardPeerC::~BoardPeerC() { Stop(); }

void BoardPeerC::Start() {
    m_bStop.store(false);
    (void)m_oThread.Start([this] { Run(); });
}

void BoardPeerC::Stop() {
    m_bStop.store(true);
    (void)m_oThread.JoinOrDetach(2000);
}

void BoardPeerC::SetReply(const std::string& sPrefix, const std::string& sReply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // ReplyTo takes the first match, so inserting at the front lets the newest rule win. This also
    // holds across prefixes: a later "log" rule hides an earlier "log rangeb".
    m_vRules.insert(m_vRules.begin(), {sPrefix, sReply});
}

void BoardPeerC::SetDefaultReply(const std::string& sReply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sDefault = sReply;
}

void BoardPeerC::Send(const std::string& sBytes) { (void)m_pLine->Write(sBytes); }

std::vector<BoardPeerC::CommandT> BoardPeerC::Commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vCommands;
}

std::vector<std::string> BoardPeerC::CommandTexts() const {
    std::vector<std::string> v;
    for (const CommandT& o : Commands()) {
        v.push_back(o.sText);
    }
    return v;
}

void BoardPeerC::ClearCommands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vCommands.clear();
}

std::string BoardPeerC::ReplyTo(const std::string& sCommand) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [sPrefix, sReply] : m_vRules) {
        if (sCommand.rfind(sPrefix, 0) == 0) {
            return sReply;
        }
    }
    return m_sDefault;
}

void BoardPeerC::Run() {
    std::string sPending;
    std::array<uint8_t, 512> aBuffer{};
    while (!m_bStop.load()) {
        const size_t n = m_pLine->Read(aBuffer, 50);
        sPending.append(reinterpret_cast<const char*>(aBuffer.data()), n);
        // One read may bring several commands or part of one; an unfinished tail stays in sPending
        // for the next read.
        for (size_t nEnd = sPending.find("\r\n"); nEnd != std::string::npos; nEnd = sPending.find("\r\n")) {
            const std::string sCommand = sPending.substr(0, nEnd);
            sPending.erase(0, nEnd + 2);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_vCommands.push_back({platform::NowMs(), sCommand});
            }
            // The block above has released m_mutex, because ReplyTo locks it again and a
            // std::mutex is not recursive.
            const std::string sReply = ReplyTo(sCommand);
            if (!sReply.empty()) {
                (void)m_pLine->Write(sReply);
            }
        }
    }
}

}  // namespace linktest
