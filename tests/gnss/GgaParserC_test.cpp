/*
 * Feeds GGA sentences to the parser and checks the decoded numbers beside the field texts it
 * keeps. The two can differ: the texts preserve the spelling received, except that the altitude
 * text has the environment's phase centre height taken off. A sentence whose checksum fails leaves
 * the earlier values standing, while an accepted short one replaces them with empty fields. The
 * fake environment supplies the height, and the virtual clock the date that GGA lacks.
 */
#include "gnss/GgaParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"
#include "platform/Clock.h"

namespace {

using gnsstest::FakeEnvironmentC;
using gnsstest::WithXor;

const char kPublished[] = "$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA*60";

// Joins fields 1 to DATA_FIELDS with commas, empty ones included, so a single comparison shows
// both a wrong text and one that moved to a neighbouring field.
std::string JoinedTexts(const GgaParserC& oParser) {
    std::string s;
    for (int n = 1; n <= GgaParserC::DATA_FIELDS; ++n) {
        s += (n > 1 ? "," : "") + oParser.getFieldText(n).str();
    }
    return s;
}

TEST(GgaParserC, DecodesPublishedSentence) {
    platform::VirtualClock oClock(1555029596000LL);  // 2019-04-12 00:39:56 UTC
    FakeEnvironmentC oEnv;
    GgaParserC oParser(&oEnv);
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    EXPECT_EQ(oParser.getUtcTime().nHour, 13);
    EXPECT_EQ(oParser.getUtcTime().nMinute, 46);
    EXPECT_EQ(oParser.getUtcTime().nSecond, 58);
    EXPECT_EQ(oParser.getUtcTime().nYear, 2019);
    EXPECT_EQ(oParser.getUtcTime().nDay, 12);
    // The position stays in the sentence's form of degrees and minutes: 5106.9792 is 51 degrees
    // and 06.9792 minutes. The longitude is positive although the hemisphere is W, so the sign
    // must be taken from the text of field 5.
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 5106.9792);
    EXPECT_DOUBLE_EQ(oParser.getLongitude(), 11402.3003);
    EXPECT_EQ(oParser.getQuality(), 2);
    EXPECT_EQ(oParser.getSatellites(), 9);
    EXPECT_DOUBLE_EQ(oParser.getHdop(), 1.0);
    EXPECT_DOUBLE_EQ(oParser.getAltitude(), 1048.47);
    EXPECT_DOUBLE_EQ(oParser.getGeoidSeparation(), -16.27);
    EXPECT_DOUBLE_EQ(oParser.getDifferentialAge(), 8.0);
    // "AAAA" has no leading digits, so the number is 0; only the field text shows the station.
    EXPECT_EQ(oParser.getStationId(), 0);
    EXPECT_EQ(JoinedTexts(oParser), "134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA");
    EXPECT_EQ(oParser.getFieldText(0).str(), "");
    EXPECT_EQ(oParser.getFieldText(15).str(), "");
}

TEST(GgaParserC, AltitudeTextTable) {
    struct CaseT {
        const char* pszAltitude;
        double dPhaseCenter;
        const char* pszText;
    };
    // The text is the altitude less the height, with as many decimals as were received: 45.125 -
    // 1.5 gives 43.625. "45" has no point and gets two decimals, "45." gets none, and -3.5 - 1.25
    // = -4.75 is printed with one decimal as -4.8. An empty altitude stays empty instead of
    // becoming -1.5.
    const CaseT aCases[] = {
        {"45.125", 1.5, "43.625"},
        {"45", 1.0, "44.00"},
        {"45.", 1.0, "44"},
        {"1048.47", 0.0, "1048.47"},
        {"218.1", 2.0, "216.1"},
        {"-3.5", 1.25, "-4.8"},
        {"", 1.5, ""},
    };
    for (const CaseT& c : aCases) {
        FakeEnvironmentC oEnv;
        oEnv.m_dHeight = c.dPhaseCenter;
        GgaParserC oParser(&oEnv);
        const std::string sLine = WithXor(std::string("$GPGGA,131519.00,4153.85990,N,08738.63638,W,2,12,0.95,") +
                                          c.pszAltitude + ",M,-33.8,M,,0000");
        ASSERT_TRUE(oParser.parse(GPSSentenceC(sLine))) << sLine;
        EXPECT_EQ(oParser.getFieldText(9).str(), c.pszText) << c.pszAltitude;
    }
}

TEST(GgaParserC, ChecksumCases) {
    FakeEnvironmentC oEnv;
    GgaParserC oParser(&oEnv);
    // Without '*' the sentence is taken unchecked.
    EXPECT_TRUE(oParser.parse(GPSSentenceC("$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,")));
    EXPECT_EQ(oParser.getQuality(), 1);
    EXPECT_EQ(oParser.getFieldText(9).str(), "");

    EXPECT_FALSE(oParser.parse(GPSSentenceC("$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,"
                                            "AAAA*61")));
    EXPECT_EQ(oParser.getError().str(), "GGA,Invalid Checksum");
    // Still the value from the unchecked sentence; the refused one carried 2.
    EXPECT_EQ(oParser.getQuality(), 1);
}

// A short sentence leaves the fields it lacks empty; the checksum is never read as data.
TEST(GgaParserC, ShortSentenceReadsEmptyFields) {
    FakeEnvironmentC oEnv;
    GgaParserC oParser(&oEnv);
    // The full sentence goes first so that values left over from it, such as quality 2, would show
    // after the short one.
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    // The checksum stands in field 4 here, where a full sentence has its longitude, so it would be
    // easy to take for one.
    ASSERT_TRUE(oParser.parse(GPSSentenceC(WithXor("$GPGGA,134700.00,5106.9792,N"))));
    EXPECT_EQ(JoinedTexts(oParser), "134700.00,5106.9792,N,,,,,,,,,,,");
    EXPECT_EQ(oParser.getQuality(), 0);
    EXPECT_EQ(oParser.getStationId(), 0);
}

}  // namespace
