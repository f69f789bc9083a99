/*
 * Runs GSA sentences through the GPS parser and its GLONASS counterpart and checks the fix state,
 * the twelve satellite slots and the DOP values. Slots have fixed places, so empty ones still
 * count and the DOP fields do not move. A failed checksum keeps the decoded values, with the
 * combined flag as the exception; clear resets them.
 */
#include "gnss/GsaParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GlGsaParserC.h"

namespace {

TEST(GsaParserC, DecodesPublishedSentences) {
    GsaParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGSA,A,3,20,29,13,15,21,05,18,02,51,26,16,30,1.62,0.95,1.31*0E")));
    EXPECT_EQ(oParser.getCombined(), 0);
    EXPECT_EQ(oParser.getMode(), 1);
    EXPECT_EQ(oParser.getFixType(), 3);
    const int32_t anExpected[] = {20, 29, 13, 15, 21, 5, 18, 2, 51, 26, 16, 30};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(oParser.getSatellite(i), anExpected[i]) << i;
    }
    EXPECT_DOUBLE_EQ(oParser.getPdop(), 1.62);
    EXPECT_DOUBLE_EQ(oParser.getHdop(), 0.95);
    EXPECT_DOUBLE_EQ(oParser.getVdop(), 1.31);

    // NMEA 4.10: a system id after VDOP, the checksum one field later.
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GNGSA,A,3,82,66,81,,,,,,,,,,1.05,0.64,0.83,2*0C")));
    // The GN talker sets the flag and GP clears it. Three satellites are listed, the nine empty
    // slots read 0, and VDOP is still found in field 17 despite the extra field behind it.
    EXPECT_EQ(oParser.getCombined(), 1);
    EXPECT_EQ(oParser.getSatellite(2), 81);
    EXPECT_EQ(oParser.getSatellite(3), 0);
    EXPECT_DOUBLE_EQ(oParser.getVdop(), 0.83);

    // A 2-D fix with an empty VDOP.
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGSA,A,2,10,13,23,,,,,,,,,,10.5,10.5,*1F")));
    EXPECT_EQ(oParser.getFixType(), 2);
    EXPECT_DOUBLE_EQ(oParser.getVdop(), 0.0);
}

TEST(GsaParserC, ModeAndFixTypeTable) {
    struct CaseT {
        const char* pszMode;
        const char* pszFix;
        int32_t nMode;
        int32_t nFix;
    };
    // Only the first letter of the mode counts, so "Auto" gives 1 like "A"; M gives 2 and anything
    // else 0. A fix type outside 1 to 3 becomes 0.
    const CaseT aCases[] = {
        {"A", "3", 1, 3}, {"M", "1", 2, 1}, {"", "2", 0, 2}, {"X", "4", 0, 0}, {"Auto", "0", 1, 0}, {"M", "", 2, 0},
    };
    for (const CaseT& c : aCases) {
        GlGsaParserC oParser;
        const std::string sLine =
            gnsstest::WithXor(std::string("$GLGSA,") + c.pszMode + "," + c.pszFix + ",65,66,,,,,,,,,,,2.0,1.0,1.7");
        ASSERT_TRUE(oParser.parse(GPSSentenceC(sLine))) << sLine;
        EXPECT_EQ(oParser.getMode(), c.nMode) << sLine;
        EXPECT_EQ(oParser.getFixType(), c.nFix) << sLine;
    }
}

// The combined flag follows the line given even when its checksum refuses it.
TEST(GsaParserC, CombinedFlagSetBeforeCheck) {
    GsaParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGSA,A,3,20,29,13,15,21,05,18,02,51,26,16,30,1.62,0.95,1.31*0E")));
    EXPECT_FALSE(oParser.parse(GPSSentenceC("$GNGSA,A,3,13,16,21,15,10,29,27,20,,,,,1.05,0.64,0.83,1*04")));
    EXPECT_EQ(oParser.getError().str(), "GSA,Invalid Checksum");
    EXPECT_EQ(oParser.getCombined(), 1);
    // The refused line carried 1.05, so the flag now describes a different line from the DOP
    // values beside it.
    EXPECT_DOUBLE_EQ(oParser.getPdop(), 1.62);
    oParser.clear();
    EXPECT_EQ(oParser.getMode(), 0);
    EXPECT_EQ(oParser.getSatellite(0), 0);
    EXPECT_DOUBLE_EQ(oParser.getPdop(), 0.0);
}

}  // namespace
