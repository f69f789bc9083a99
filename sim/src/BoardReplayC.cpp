/*
 * Cuts a recording into epochs once, then hands them out in turn. Load trims and filters the
 * lines, asks TimeTag for the time in a line and starts a new string when that time changes.
 * NextEpoch walks the resulting list with a wrapping index, so it returns an empty string until
 * Load has found something.
 */
#include "BoardReplayC.h"

#include <cctype>
#include <cstdint>

namespace sim {

namespace {

// The n-th comma field of a line (0 = up to the first comma), or "" when it has fewer.
std::string_view Field(std::string_view sLine, size_t n) {
    size_t nStart = 0;
    for (size_t i = 0; i < n; ++i) {
        nStart = sLine.find(',', nStart);
        if (nStart == std::string_view::npos) {
            return {};
        }
        ++nStart;
    }
    // A field also ends at ';' or '*', so the last one before a log body or a checksum comes out
    // without them.
    const size_t nEnd = sLine.find_first_of(",;*", nStart);
    return sLine.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart);
}

// The time tag of a line, or "" for a line that carries none.
std::string_view TimeTag(std::string_view sLine) {
    if (sLine[0] == '#') {
        return Field(sLine, 6);
    }
    if (sLine.size() < 7 || sLine[0] != '$') {
        return {};
    }
    // Skips the '$' and the two talker letters, so "$GPGGA" and "$GNGGA" both give "GGA".
    const std::string_view sType = sLine.substr(3, 3);
    if (sType == "GGA" || sType == "RMC" || sType == "GST" || sType == "ZDA" || sType == "GNS" || sType == "GBS" ||
        sType == "GRS") {
        return Field(sLine, 1);
    }
    if (sType == "GLL") {
        return Field(sLine, 5);
    }
    return {};
}

}  // namespace

size_t BoardReplayC::Load(std::string_view sRecording) {
    m_vEpochs.clear();
    m_nNext = 0;
    std::string sEpochTag;
    size_t nPos = 0;
    while (nPos < sRecording.size()) {
        size_t nEnd = sRecording.find('\n', nPos);
        if (nEnd == std::string_view::npos) {
            nEnd = sRecording.size();
        }
        std::string_view sLine = sRecording.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        while (!sLine.empty() && (sLine.back() == '\r' || sLine.back() == ' ')) {
            sLine.remove_suffix(1);
        }
        if (sLine.empty() ||
            (sLine[0] == '#' && (sLine.size() < 2 || std::isalpha(static_cast<unsigned char>(sLine[1])) == 0))) {
            continue;
        }
        const std::string_view sTag = TimeTag(sLine);
        // The first kept line opens an epoch even without a time tag, because back() below needs
        // one to append to.
        if (m_vEpochs.empty() || (!sTag.empty() && sTag != sEpochTag)) {
            m_vEpochs.emplace_back();
            if (!sTag.empty()) {
                sEpochTag = sTag;
            }
        }
        m_vEpochs.back().append(sLine);
        m_vEpochs.back().append("\r\n");
    }
    return m_vEpochs.size();
}

std::string BoardReplayC::NextEpoch() {
    if (m_vEpochs.empty()) {
        return {};
    }
    std::string s = m_vEpochs[m_nNext];
    m_nNext = (m_nNext + 1) % m_vEpochs.size();
    return s;
}

}  // namespace sim
