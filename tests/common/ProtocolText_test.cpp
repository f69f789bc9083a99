/*
 * Checks the checksum helpers, the validity test for "$PQDU" sentences and the port code test. The
 * checksum is the XOR of the bytes between "$" and "*", written as two upper-case hex digits.
 * Recorded receiver sentences serve as a reference that does not depend on the helpers, and the
 * length tests use NmeaChecksumHex to build a sentence of their own.
 */
#include "common/ProtocolText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// The sentences of a recorded NMEA log, without comment lines and line ends.
std::vector<std::string> ReadSentences(const std::string& sFile) {
    // A file that cannot be opened yields an empty vector and no error; the caller's minimum of
    // ten sentences catches that, as its loop would otherwise check nothing and pass.
    std::ifstream f(druvtest::TestDataPath(sFile));
    std::vector<std::string> vLines;
    std::string sLine;
    while (std::getline(f, sLine)) {
        // getline removes only the "\n". A "\r" left behind would end up in the digits compared
        // after the star.
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.pop_back();
        }
        if (!sLine.empty() && sLine.front() == '$') {
            vLines.push_back(sLine);
        }
    }
    return vLines;
}

// A zero checksum still prints two digits, whether the bytes cancel out, as in the "base,1" row,
// or there are none to count, as for "$" and the empty text.
TEST(ProtocolText, AppendNmeaChecksumClosesAnAcknowledgement) {
    EXPECT_EQ(AppendNmeaChecksum("$PQDUR,ACK,POS,0"), "$PQDUR,ACK,POS,0*5B\r\n");
    EXPECT_EQ(AppendNmeaChecksum("$PQDUS,CNF,base,1"), "$PQDUS,CNF,base,1*00\r\n");
    EXPECT_EQ(AppendNmeaChecksum("$PQDUR,CNF,Base"), "$PQDUR,CNF,Base*3C\r\n");
    EXPECT_EQ(AppendNmeaChecksum("$"), "$*00\r\n");
    EXPECT_EQ(AppendNmeaChecksum(""), "*00\r\n");
}

TEST(ProtocolText, ChecksumsMatchRecordedNmeaSentences) {
    const std::vector<std::string> vSentences = ReadSentences("nmea-zedf9p-gn.nmea");
    ASSERT_GE(vSentences.size(), 10u);
    for (const std::string& sLine : vSentences) {
        const size_t nStar = sLine.rfind('*');
        ASSERT_NE(nStar, std::string::npos) << sLine;
        const std::string sBody = sLine.substr(0, nStar);
        const std::string sDigits = sLine.substr(nStar + 1);
        // Start index 1 skips the "$"; the buffer variant gets the same range by moving the
        // pointer on by one and shortening the length to match.
        EXPECT_EQ(NmeaChecksumHex(sBody, 1), sDigits) << sLine;
        EXPECT_EQ(BufferChecksumHex(sBody.data() + 1, sBody.size() - 1), sDigits) << sLine;
        EXPECT_EQ(AppendNmeaChecksum(sBody), sLine + "\r\n") << sLine;
    }
}

// The second argument is the index of the first byte counted. Including "$" turns 32 into 32 ^ 24
// = 16 (hex). The text has 14 characters, so 14 and 99 leave nothing to count and give "00".
TEST(ProtocolText, NmeaChecksumHexOfARange) {
    EXPECT_EQ(NmeaChecksumHex("$PQDUQ,ZDA,4,4", 1), "32");
    EXPECT_EQ(NmeaChecksumHex("$PQDUQ,ZDA,4,4", 0), "16");  // the "$" (0x24) counted too
    EXPECT_EQ(NmeaChecksumHex("$PQDUQ,ZDA,4,4", 14), "00");
    EXPECT_EQ(NmeaChecksumHex("$PQDUQ,ZDA,4,4", 99), "00");
    EXPECT_EQ(NmeaChecksumHex("", 0), "00");
}

// NUL and line end bytes count like others: FF ^ 0F ^ 0D ^ 0A = F7. A null pointer gives an empty
// string, which tells it apart from the "00" of an empty buffer.
TEST(ProtocolText, BufferChecksumHexCoversEveryByte) {
    const char acBytes[] = {'\x00', '\xFF', '\x0F', '\r', '\n'};
    EXPECT_EQ(BufferChecksumHex(acBytes, sizeof(acBytes)), "F7");
    EXPECT_EQ(BufferChecksumHex(acBytes, 0), "00");
    EXPECT_EQ(BufferChecksumHex(nullptr, 5), "");
}

TEST(ProtocolText, IsValidProtocolSentenceTable) {
    struct CaseT {
        const char* pszLegend;
        std::string sBytes;
        bool bValid;
    };
    // A valid sentence has the head "$PQDU", one of Q, S or R, a comma, and a star five bytes
    // before the end, followed by two upper-case digits and two bytes of any value. Rows with a
    // wrong head carry the checksum that fits their text, so only the head can fail them: Q
    // changed to X alters the XOR by 09, from 24 to 2D.
    const CaseT aCases[] = {
        {"CNF query", "$PQDUQ,CNF,0,200*24\r\n", true},
        {"CNF setting", "$PQDUS,CNF,rover,1*69\r\n", true},
        {"answer with letter digits", "$PQDUR,CNF,Base*3C\r\n", true},
        {"setting with letter digit", "$PQDUS,POB,*1E\r\n", true},
        {"shortest that can pass", "$PQDUQ,*6D\r\n", true},
        {"line end not examined", "$PQDUQ,CNF,0,200*24zz", true},
        {"lower-case digits", "$PQDUR,CNF,Base*3c\r\n", false},
        {"lower-case digit", "$PQDUS,POB,*1e\r\n", false},
        {"wrong checksum", "$PQDUQ,CNF,0,200*25\r\n", false},
        {"body changed", "$PQDUQ,CNF,1,200*24\r\n", false},
        {"nine bytes", "$PQDUQ,ab", false},
        {"ten bytes", "$PQDUQ,*\r\n", false},
        {"NMEA head", "$GPGGA,CNF,0,200*33\r\n", false},
        {"unknown letter", "$PQDUX,CNF,0,200*2D\r\n", false},
        {"no comma after the head", "$PQDUQ;CNF,0,200*33\r\n", false},
        {"no line end", "$PQDUQ,CNF,0,200*24", false},
        {"one line end byte", "$PQDUQ,CNF,0,200*24\n", false},
        {"no star", "$PQDUQ,CNF,0,200+24\r\n", false},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(IsValidProtocolSentence(c.sBytes.data(), static_cast<int32_t>(c.sBytes.size())), c.bValid)
            << c.pszLegend << ": " << c.sBytes;
        // Length -1 means the text runs to its NUL. No row contains a NUL, so both calls must
        // agree.
        EXPECT_EQ(IsValidProtocolSentence(c.sBytes.c_str(), -1), c.bValid) << c.pszLegend << " (terminated)";
    }
}

TEST(ProtocolText, IsValidProtocolSentenceLengthRules) {
    const std::string s = "$PQDUQ,CNF,0,200*24\r\n";
    EXPECT_FALSE(IsValidProtocolSentence(nullptr, 21));
    EXPECT_FALSE(IsValidProtocolSentence(nullptr, -1));
    EXPECT_FALSE(IsValidProtocolSentence(s.c_str(), 0));
    // A positive length takes exactly that many bytes, even past a NUL.
    const std::string sBody("$PQDUQ,\0", 8);
    // XOR with the NUL changes nothing, so the digits are 6D as for "$PQDUQ," alone. Read as
    // terminated text, the sentence stops after seven bytes and has no star.
    const std::string sWithNul = sBody + "*" + NmeaChecksumHex(sBody, 1) + "\r\n";
    EXPECT_TRUE(IsValidProtocolSentence(sWithNul.data(), static_cast<int32_t>(sWithNul.size())));
    EXPECT_FALSE(IsValidProtocolSentence(sWithNul.c_str(), -1));
    // A shorter length sees a different end.
    EXPECT_FALSE(IsValidProtocolSentence(s.data(), static_cast<int32_t>(s.size()) - 1));
}

TEST(ProtocolText, IsValidPortCodeTable) {
    struct CaseT {
        const char* pszText;
        bool bValid;
    };
    // The number is read as atoi does, so " 4" and "4x" count as 4. Rejected values such as 99,
    // 103, 253 and 255 lie directly beside accepted ones.
    const CaseT aCases[] = {
        {"0", true},   {"1", true},    {"5", true},   {"100", true}, {"101", true}, {"102", true},
        {"254", true}, {" 4", true},   {"4x", true},  {"6", false},  {"-1", false}, {"99", false},
        {"103", false}, {"253", false}, {"255", false},
        {"x", true}, {"", true},  // atoi reads 0
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(IsValidPortCode(StringC(c.pszText)), c.bValid) << '"' << c.pszText << '"';
    }
}

}  // namespace
