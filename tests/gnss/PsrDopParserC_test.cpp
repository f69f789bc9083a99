/*
 * Checks the PSRDOP log: its DOP values, its satellite list of varying length and the DOP text
 * built from them. The log has no vertical DOP, so it is derived from PDOP and HDOP. The CRC's
 * place depends on the satellite count, and a mismatch or a negative count makes parse refuse the
 * log. Logs made up here get their CRC from the test helper.
 */
#include "gnss/PsrDopParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"

namespace {

const char kPublished[] =
    "#PSRDOPA,COM1,0,79.0,FINESTEERING,1860,201720.000,00000000,1779,13381;1.4970,1.2210,0.5980,0.8610,0.6190,5.0,"
    "17,20,2,24,6,12,25,13,17,5,47,43,46,48,42,57,56,41*67c00fd9";
// Ends in ';' so that whatever a test appends starts at field 1.
const char kHeader[] = "#PSRDOPA,COM1,0,79.0,FINESTEERING,1860,201720.000,00000000,1779,13381;";

TEST(PsrDopParserC, DecodesPublishedLog) {
    PsrDopParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    EXPECT_DOUBLE_EQ(oParser.getGdop(), 1.497);
    EXPECT_DOUBLE_EQ(oParser.getPdop(), 1.221);
    EXPECT_DOUBLE_EQ(oParser.getHdop(), 0.598);
    EXPECT_DOUBLE_EQ(oParser.getHtdop(), 0.861);
    EXPECT_DOUBLE_EQ(oParser.getTdop(), 0.619);
    EXPECT_DOUBLE_EQ(oParser.getElevationCutoff(), 5.0);
    ASSERT_EQ(oParser.getSatelliteCount(), 17);
    const int32_t anExpected[] = {20, 2, 24, 6, 12, 25, 13, 17, 5, 47, 43, 46, 48, 42, 57, 56, 41};
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(oParser.getSatellite(i), anExpected[i]) << i;
    }
    // The order is HDOP, VDOP, TDOP, with four decimals each. VDOP is sqrt(1.2210² - 0.5980²) =
    // sqrt(1.1332) = 1.0645.
    EXPECT_EQ(oParser.buildDopText().str(), "0.5980,1.0645,0.6190");
}

// The published log with one digit changed and its CRC left as it was.
TEST(PsrDopParserC, CrcMismatchKeepsValues) {
    PsrDopParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    std::string sBad(kPublished);
    // The replacement has the same length and stays a valid number, so nothing but the CRC can
    // reveal it.
    sBad.replace(sBad.find("0.6190"), 6, "0.6191");
    EXPECT_FALSE(oParser.parse(GPSSentenceC(sBad)));
    EXPECT_EQ(oParser.getError().str(), "PSRDOPA,Invalid Checksum");
    EXPECT_DOUBLE_EQ(oParser.getTdop(), 0.619);
}

TEST(PsrDopParserC, SatelliteCounts) {
    struct CaseT {
        int nCount;       // the count the log gives
        int nListed;      // satellite numbers it carries
        bool bAccepted;
        int32_t nLastKept;  // satellite number at index min(count, 32) - 1
    };
    // At most 32 satellite numbers are stored, but the count is reported as sent: with 40 listed,
    // getSatelliteCount gives 40 and index 31 holds the last number kept. A loop up to the count
    // therefore reads 0 from index 32 on. The count of -1 is refused although its CRC is right.
    const CaseT aCases[] = {
        {0, 0, true, 0},
        {3, 3, true, 3},
        {32, 32, true, 32},
        {40, 40, true, 32},
        {-1, 0, false, 0},
    };
    for (const CaseT& c : aCases) {
        std::string sBody = std::string(kHeader) + "1.0,2.0,1.2,1.5,0.9,5.0," + std::to_string(c.nCount);
        for (int i = 1; i <= c.nListed; ++i) {
            sBody += "," + std::to_string(i);
        }
        PsrDopParserC oParser;
        const std::string sLine = gnsstest::WithCrc(sBody);
        EXPECT_EQ(oParser.parse(GPSSentenceC(sLine)), c.bAccepted) << c.nCount;
        if (!c.bAccepted) {
            EXPECT_EQ(oParser.getSatelliteCount(), 0);
            continue;
        }
        EXPECT_DOUBLE_EQ(oParser.getPdop(), 2.0);
        EXPECT_EQ(oParser.getSatelliteCount(), c.nCount);
        if (c.nCount > 0) {
            EXPECT_EQ(oParser.getSatellite(std::min(c.nCount, 32) - 1), c.nLastKept) << c.nCount;
        }
        EXPECT_EQ(oParser.getSatellite(32), 0);
        // Its CRC stands in field 8 + n.
        EXPECT_EQ(GPSSentenceC(sLine).getChecksumField(), 8 + c.nCount);
    }
}

TEST(PsrDopParserC, DopTextTable) {
    struct CaseT {
        const char* pszDops;  // GDOP,PDOP,HDOP,HTDOP,TDOP
        const char* pszText;
    };
    // For PDOP 2.0 and HDOP 1.2, VDOP is sqrt(4.00 - 1.44) = 1.6. When PDOP is equal to HDOP or
    // smaller, as in 1.0 against 1.2, VDOP is 0 and no root of a negative number is taken.
    const CaseT aCases[] = {
        {"2.5,2.0,1.2,1.9,0.75", "1.2000,1.6000,0.7500"},
        {"1.0,1.5,1.5,1.0,0.5", "1.5000,0.0000,0.5000"},
        {"1.0,1.0,1.2,1.0,0.5", "1.2000,0.0000,0.5000"},
        {"0,0,0,0,0", "0.0000,0.0000,0.0000"},
    };
    for (const CaseT& c : aCases) {
        PsrDopParserC oParser;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(std::string(kHeader) + c.pszDops + ",5.0,0")));
        EXPECT_EQ(oParser.buildDopText().str(), c.pszText) << c.pszDops;
        // The single getters must give the same digits as the joined text, derived VDOP included.
        EXPECT_EQ(oParser.getHdopText().str() + "," + oParser.getVdopText().str() + "," + oParser.getTdopText().str(),
                  c.pszText);
    }
}

}  // namespace
