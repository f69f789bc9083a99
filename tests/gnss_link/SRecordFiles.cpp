/*
 * Turns binary images into S-record text by writing them to files, running an outside tool on them
 * and reading its output back. Both makers pass their command to ToolRecords, which exchanges the
 * tool's first line for three S0 lines and keeps the tool's line ending. WithoutRecords works on
 * finished text and touches no files. A tool that fails is reported as a test failure without
 * stopping the helper, so the makers have to be called from within a running test.
 */
#include "SRecordFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "TestSupport.h"

namespace srectest {

namespace {

const char* const kBoardS0 = "S0~P~OEM7\r\nS0~V~SIM-2.00\r\nS0~T~APP\r\n";

void WriteBinary(const std::string& sPath, const std::vector<uint8_t>& v) {
    std::ofstream(sPath, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

// Runs the tool's command and reads its file, with the tool's S0 line replaced by the board's own
// (CR LF, or LF alone when the tool wrote LF).
std::string ToolRecords(const std::string& sCommand, const std::string& sOut) {
    EXPECT_EQ(std::system(sCommand.c_str()), 0) << sCommand;
    std::string s = druvtest::ReadHostFile(sOut);
    EXPECT_EQ(s.compare(0, 2, "S0"), 0);
    const size_t nEnd = s.find('\n');
    // The test for nEnd > 0 keeps the look at the character before the LF inside the string.
    const bool bCrLf = nEnd > 0 && s[nEnd - 1] == '\r';
    std::string sS0 = kBoardS0;
    if (!bCrLf) {
        for (size_t n = sS0.find('\r'); n != std::string::npos; n = sS0.find('\r')) {
            sS0.erase(n, 1);
        }
    }
    return sS0 + s.substr(nEnd + 1);
}

}  // namespace

std::vector<uint8_t> RandomImage(uint32_t nSeed) {
    std::mt19937 oGen(nSeed);
    std::vector<uint8_t> v(kImageBytes);
    for (uint8_t& b : v) {
        // The generator's sequence is fixed by the C++ standard, so a seed gives the same image on
        // every platform. The low 8 bits of each number are used.
        b = static_cast<uint8_t>(oGen());
    }
    return v;
}

// The S-record text of an image by one of the tools.
std::string MakeSRecords(const std::string& sDir, const std::vector<uint8_t>& vImage, const std::string& sTool) {
    const std::string sBin = sDir + "/image.bin", sOut = sDir + "/image.srec";
    WriteBinary(sBin, vImage);
    // Each variant forces 4-byte addresses and so S3 data records. The image of 20780 bytes would
    // otherwise fit the 2-byte addresses of S1 records.
    const std::string sCommand =
        sTool == "objcopy" ? "objcopy -I binary -O srec --srec-forceS3 " + sBin + " " + sOut
                           : "srec_cat " + sBin + " -binary -o " + sOut + " -motorola -address-length=4 -obs=16" +
                                 (sTool == "srec_cat-crlf" ? " -crlf" : "");
    return ToolRecords(sCommand, sOut);
}

std::string MakeGappedSRecords(const std::string& sDir, const std::vector<uint8_t>& vFirst, uint32_t nSecondAddress,
                               const std::vector<uint8_t>& vSecond) {
    const std::string sFirst = sDir + "/first.bin", sSecond = sDir + "/second.bin", sOut = sDir + "/gapped.srec";
    WriteBinary(sFirst, vFirst);
    WriteBinary(sSecond, vSecond);
    // The offset applies to the second file alone, and the addresses between the two images get no
    // records.
    return ToolRecords("srec_cat " + sFirst + " -binary " + sSecond + " -binary -offset " + std::to_string(nSecondAddress) +
                           " -o " + sOut + " -motorola -address-length=4 -obs=16 -crlf",
                       sOut);
}

std::string WithoutRecords(const std::string& s, const std::vector<std::string>& vPrefixes) {
    std::string r;
    size_t nPos = 0;
    while (nPos < s.size()) {
        const size_t nEnd = s.find('\n', nPos);
        // The LF stays part of the line, so the lines that are kept join up again byte for byte.
        const std::string sLine = s.substr(nPos, nEnd - nPos + 1);
        nPos = nEnd + 1;
        bool bDrop = false;
        for (const std::string& p : vPrefixes) {
            bDrop = bDrop || sLine.compare(0, p.size(), p) == 0;
        }
        if (!bDrop) {
            r += sLine;
        }
    }
    return r;
}

}  // namespace srectest
