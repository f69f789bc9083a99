/*
 * Feeds $GPZDA sentences to the parser and checks the fields, the broken-down UTC time and the
 * date text "time,ddmmyy" built from them. A refused sentence must leave the values of the one
 * before it in place, so those tests first parse a good sentence with the same parser.
 */
#include "gnss/ZdaParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"

namespace {

using gnsstest::WithXor;

TEST(ZdaParserC, DecodesPublishedSentence) {
    ZdaParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPZDA,131519.00,03,02,2016,00,00*6C")));
    EXPECT_EQ(oParser.getTimeText().str(), "131519.00");
    EXPECT_EQ(oParser.getDay(), 3);
    EXPECT_EQ(oParser.getMonth(), 2);
    EXPECT_EQ(oParser.getYear(), 2016);
    EXPECT_EQ(oParser.getZoneHours(), 0);
    EXPECT_EQ(oParser.getZoneMinutes(), 0);
    const platform::SystemTimeT& st = oParser.getUtcTime();
    EXPECT_EQ(st.nYear, 2016);
    EXPECT_EQ(st.nMonth, 2);
    EXPECT_EQ(st.nDay, 3);
    EXPECT_EQ(st.nHour, 13);
    EXPECT_EQ(st.nMinute, 15);
    EXPECT_EQ(st.nSecond, 19);
    EXPECT_EQ(oParser.buildDateText().str(), "131519.00,030216");
}

TEST(ZdaParserC, DateTextTable) {
    struct CaseT {
        const char* pszFields;
        const char* pszDateText;
        uint16_t nHour;
    };
    // Day and month are padded to two digits and the year keeps its last two, so 1,1,2100 gives
    // 010100. An empty time becomes 000000.00, a time without a fraction stays as it is, and the
    // zone of -5 hours does not shift the hour 23.
    const CaseT aCases[] = {
        {"123519.00,25,08,2005,,", "123519.00,250805", 12},
        {",25,08,2005,,", "000000.00,250805", 0},
        {"112257.00,22,03,2012,,", "112257.00,220312", 11},
        {"235959,1,1,2100,-5,30", "235959,010100", 23},
        {"003956.00,12,04,2019,00,00", "003956.00,120419", 0},
    };
    for (const CaseT& c : aCases) {
        ZdaParserC oParser;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(WithXor(std::string("$GPZDA,") + c.pszFields)))) << c.pszFields;
        EXPECT_EQ(oParser.buildDateText().str(), c.pszDateText) << c.pszFields;
        EXPECT_EQ(oParser.getDateText().str(), c.pszDateText);
        EXPECT_EQ(oParser.getUtcTime().nHour, c.nHour) << c.pszFields;
    }
}

TEST(ZdaParserC, RefusedLinesChangeNothing) {
    // The first two lines have times of one and five characters. The third is well formed but its
    // checksum is off by one: going from 19 to 20 seconds turns 6C into 66, not 67.
    const char* apszLines[] = {
        "$GPZDA,1,03,02,2016,00,00",
        "$GPZDA,13151,03,02,2016,00,00",
        "$GPZDA,131520.00,03,02,2016,00,00*67",
    };
    for (const char* psz : apszLines) {
        ZdaParserC oParser;
        ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPZDA,131519.00,03,02,2016,00,00*6C")));
        EXPECT_FALSE(oParser.parse(GPSSentenceC(psz))) << psz;
        EXPECT_EQ(oParser.buildDateText().str(), "131519.00,030216") << psz;
        EXPECT_EQ(oParser.getUtcTime().nSecond, 19);
    }
    ZdaParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPZDA,131519.00,03,02,2016,00,00*6C")));
    oParser.clear();
    // After clear the time text is empty and is not filled with zeros, unlike an empty time field
    // in a parsed sentence.
    EXPECT_EQ(oParser.buildDateText().str(), ",000000");
}

}  // namespace
