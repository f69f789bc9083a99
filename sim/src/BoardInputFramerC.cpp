/*
 * Collects received bytes in one pending buffer and cuts complete command lines and binary
 * messages from its front, in the order they came. Feed appends and scans; the scan hands over an
 * item, erases it and goes on until the rest is incomplete. The callbacks get views into that
 * buffer, so they must copy what they keep and must not call Feed.
 */
#include "BoardInputFramerC.h"

namespace sim {

namespace {
constexpr std::string_view kSync = "\xAA\x44\x12";
constexpr size_t kHeaderPrefix = 10;  // sync, header length, id, type, port, message length
}  // namespace

BoardInputFramerC::BoardInputFramerC(LineFn fnLine, FrameFn fnFrame)
    : m_fnLine(std::move(fnLine)), m_fnFrame(std::move(fnFrame)) {}

void BoardInputFramerC::Feed(std::span<const uint8_t> aBytes) {
    m_sPending.append(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
    Scan();
}

void BoardInputFramerC::Scan() {
    for (;;) {
        if (m_bSkipLine) {
            const size_t nEnd = m_sPending.find_first_of("\r\n");
            if (nEnd == std::string::npos) {
                m_sPending.clear();
                return;
            }
            m_sPending.erase(0, nEnd + 1);
            m_bSkipLine = false;
        }
        // Line ends between items.
        const size_t nStart = m_sPending.find_first_not_of("\r\n");
        m_sPending.erase(0, nStart == std::string::npos ? m_sPending.size() : nStart);
        if (m_sPending.empty()) {
            return;
        }
        // Compares only as many bytes as have arrived, so a lone AA is held as a possible message
        // start instead of being taken as text.
        if (m_sPending.compare(0, std::min(m_sPending.size(), kSync.size()), kSync, 0,
                               std::min(m_sPending.size(), kSync.size())) == 0) {
            if (m_sPending.size() < kHeaderPrefix) {
                return;
            }
            // Header length, little-endian body length and 4 CRC bytes: 28 + 72 + 4 = 104.
            const size_t nFrame = static_cast<uint8_t>(m_sPending[3]) + static_cast<uint8_t>(m_sPending[8]) +
                                  (static_cast<size_t>(static_cast<uint8_t>(m_sPending[9])) << 8) + 4;
            if (nFrame > kMaxItem) {
                m_sPending.erase(0, 1);
                continue;
            }
            if (m_sPending.size() < nFrame) {
                return;
            }
            m_fnFrame(std::string_view(m_sPending).substr(0, nFrame));
            m_sPending.erase(0, nFrame);
            continue;
        }
        const size_t nEnd = m_sPending.find_first_of("\r\n");
        if (nEnd == std::string::npos) {
            // Drops the text but remembers to skip, so the tail of the line is not taken as a new
            // command.
            if (m_sPending.size() > kMaxItem) {
                m_sPending.clear();
                m_bSkipLine = true;
            }
            return;
        }
        m_fnLine(std::string_view(m_sPending).substr(0, nEnd));
        m_sPending.erase(0, nEnd + 1);
    }
}

}  // namespace sim
