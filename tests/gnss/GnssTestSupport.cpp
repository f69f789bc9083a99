#include "GnssTestSupport.h"

#include <array>
#include <cstdio>

#include "TestSupport.h"

namespace gnsstest {

namespace {
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> a{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        a[i] = c;
    }
    return a;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::vector<std::string> BoardLines(const std::string& sFile) {
    const std::string sText = druvtest::ReadHostFile(druvtest::TestDataPath(sFile));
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
    static const std::array<uint32_t, 256> s_aTable = MakeCrcTable();
    uint32_t nCrc = 0;
    for (size_t i = 1; i < sLine.size() && sLine[i] != '*'; ++i) {
        nCrc = s_aTable[(nCrc ^ static_cast<uint8_t>(sLine[i])) & 0xFFu] ^ (nCrc >> 8);
    }
    return nCrc;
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
