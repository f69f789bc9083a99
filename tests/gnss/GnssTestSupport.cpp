/*
 * Cuts recorded logs into board lines and computes both checksums apart from the library under
 * test. The encoders take a body without '*', sum what follows its first character and append the
 * result.
 */
#include "GnssTestSupport.h"

#include <algorithm>
#include <cstdio>

#include "TestSupport.h"

namespace gnsstest {

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::vector<std::string> BoardLines(const std::string& sFile) {
    const std::string sText = druvtest::ReadTestData(sFile);
    std::vector<std::string> vLines;
    size_t nStart = 0;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = sText.size();
        }
        std::string sLine = sText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.pop_back();
        }
        // NovAtel logs start with '#' too, so the next character decides: "#BESTPOSA" is kept, "#
        // note" and a lone "#" are dropped.
        const bool bComment = !sLine.empty() && sLine[0] == '#' && (sLine.size() < 2 || !IsLetter(sLine[1]));
        if (!sLine.empty() && !bComment) {
            vLines.push_back(sLine);
        }
    }
    return vLines;
}

uint8_t NmeaXor(const std::string& sLine) {
    uint8_t n = 0;
    for (size_t i = 1; i < sLine.size() && sLine[i] != '*'; ++i) {
        n ^= static_cast<uint8_t>(sLine[i]);
    }
    return n;
}

uint32_t NovatelCrc(const std::string& sLine) {
    // With no '*', find gives npos, which min turns into the line's length. For an empty line the
    // start drops to 0 as well, so the length cannot wrap below zero.
    const size_t nEnd = std::min(sLine.find('*'), sLine.size());
    const size_t nStart = std::min<size_t>(1, nEnd);
    return druvtest::NovatelCrc32(reinterpret_cast<const uint8_t*>(sLine.data()) + nStart, nEnd - nStart);
}

std::string WithXor(const std::string& sBody) {
    char ac[8];
    std::snprintf(ac, sizeof(ac), "*%02X", NmeaXor(sBody));
    return sBody + ac;
}

std::string WithCrc(const std::string& sBody) {
    char ac[16];
    std::snprintf(ac, sizeof(ac), "*%08x", NovatelCrc(sBody));
    return sBody + ac;
}

}  // namespace gnsstest
