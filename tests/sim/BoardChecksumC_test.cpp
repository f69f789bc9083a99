// The board's own checksums against published check values: the catalogue inputs, the CRCs of
// published NovAtel logs, the checksums of recorded NMEA logs and of RTCM 3 example frames.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "sim/BoardChecksumC.h"

using sim::BoardChecksumC;

namespace {

std::vector<std::string> DataLines(const std::string& sFile) {
    std::vector<std::string> v;
    std::istringstream in(druvtest::ReadTestData(sFile));
    std::string s;
    while (std::getline(in, s)) {
        if (!s.empty() && s.back() == '\r') {
            s.pop_back();
        }
        if (s.size() > 1 && (s[0] == '$' || (s[0] == '#' && std::isalpha(static_cast<unsigned char>(s[1])) != 0))) {
            v.push_back(s);
        }
    }
    return v;
}

std::string Hex(const std::string& s) {
    std::string r;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        r += static_cast<char>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16));
    }
    return r;
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(BoardChecksumC, CatalogueCheckValues) {
    EXPECT_EQ(BoardChecksumC::NovatelCrc32(std::string_view("123456789")), 0x2DFD2D88u);
    EXPECT_EQ(BoardChecksumC::Crc24q(Bytes("123456789")), 0xCDE703u);
    EXPECT_EQ(BoardChecksumC::NovatelCrc32(std::string_view()), 0u);
}

// Every published log matches its CRC; the one altered log of the file does not.
TEST(BoardChecksumC, PublishedNovatelLogs) {
    const std::vector<std::string> vLines = DataLines("novatel-ascii.txt");
    size_t nLogs = 0, nMismatches = 0;
    for (const std::string& s : vLines) {
        if (s[0] != '#') {
            continue;
        }
        const size_t nStar = s.rfind('*');
        ASSERT_NE(nStar, std::string::npos) << s;
        ++nLogs;
        if (BoardChecksumC::NovatelCrc32(std::string_view(s).substr(1, nStar - 1)) !=
            std::strtoul(s.c_str() + nStar + 1, nullptr, 16)) {
            ++nMismatches;
            EXPECT_NE(s.find(",0.6191,"), std::string::npos) << "unexpected mismatch: " << s;
        }
    }
    EXPECT_GT(nLogs, 10u);
    EXPECT_EQ(nMismatches, 1u);
}

// Every sentence of the recorded logs matches, except the two that the collision log broke.
TEST(BoardChecksumC, RecordedNmeaLogs) {
    for (const char* pszFile : {"nmea-polarx2.nmea", "nmea-zedf9p-gn.nmea", "nmea-isync-collisions.nmea"}) {
        size_t nMismatches = 0;
        for (const std::string& s : DataLines(pszFile)) {
            const size_t nStar = s.rfind('*');
            if (nStar == std::string::npos ||
                BoardChecksumC::NmeaXor(std::string_view(s).substr(1, nStar - 1)) !=
                    std::strtoul(s.c_str() + nStar + 1, nullptr, 16)) {
                ++nMismatches;
            }
        }
        EXPECT_EQ(nMismatches, std::string(pszFile) == "nmea-isync-collisions.nmea" ? 1u : 0u) << pszFile;
    }
}

// The example frames: the CRC-24Q of header and message is the frame's last three bytes.
TEST(BoardChecksumC, RtcmExampleFrames) {
    std::istringstream in(druvtest::ReadTestData("rtcm3-frames.txt"));
    std::string s;
    size_t nFrames = 0;
    while (std::getline(in, s)) {
        if (s.rfind("d3", 0) != 0) {
            continue;
        }
        const std::string sFrame = Hex(s);
        ASSERT_GT(sFrame.size(), 6u);
        const std::string sBody = sFrame.substr(0, sFrame.size() - 3);
        const uint32_t nGiven = static_cast<uint32_t>(static_cast<uint8_t>(sFrame[sFrame.size() - 3])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(sFrame[sFrame.size() - 2])) << 8 |
                                static_cast<uint8_t>(sFrame.back());
        EXPECT_EQ(BoardChecksumC::Crc24q(Bytes(sBody)), nGiven) << s;
        ++nFrames;
    }
    EXPECT_GE(nFrames, 2u);
}
