/*
 * Feeds #VERSIONA lines to the parser and checks the texts cut from them and the short "NN,NN"
 * form made from the sixth field after the ';'. Lines that lack those fields are still accepted by
 * parse and show up as an empty text or as "00,00", so a caller can't tell them by the return
 * value.
 */
#include "gnss/VersionParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/GPSSentenceC.h"

namespace {

const char kPublished[] =
    "#VERSIONA,COM1,0,71.5,FINESTEERING,1362,340308.478,00000008,3681,2291;1,GPSCARD,\"L12RV\",\"DZZ06040010\","
    "\"OEMV2G-2.00-2T\",\"3.000A19\",\"3.000A9\",\"2006/Feb/ 9\",\"17:14:33\"*5e8df6e0";

TEST(VersionParserC, DecodesPublishedLog) {
    VersionParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    EXPECT_EQ(oParser.getVersionText().str(),
              "\"L12RV\",\"DZZ06040010\",\"OEMV2G-2.00-2T\",\"3.000A19\",\"3.000A9\",\"2006/Feb/ 9\",\"17:14:33\"");
    EXPECT_EQ(oParser.getField6Text().str(), "\"3.000A19\"");
    // The result fits reading characters 6-7 and 8-9 of the quoted field as numbers, counted from
    // 0 at the quote: "A1" gives 00 and 9 with the closing quote gives 09.
    EXPECT_EQ(oParser.formatVersion().str(), "00,09");
}

TEST(VersionParserC, TextTable) {
    struct CaseT {
        const char* pszLine;
        const char* pszVersion;
        const char* pszFormatted;
    };
    // The version text starts at the first quote, so a row without quotes gives an empty one. The
    // same "*00" ends different texts and each is accepted. In "OEM060709 the characters 6-9 are
    // 0709, hence 07,09.
    const CaseT aCases[] = {
        // Without a CRC: decoded all the same, the version text running to the end.
        {"#VERSIONA,COM1;1,GPSCARD,\"OEM615\",\"BHX1\",\"OEM615-1.01\",\"OEM060700RN0000\"",
         "\"OEM615\",\"BHX1\",\"OEM615-1.01\",\"OEM060700RN0000\"", "07,00"},
        {"#VERSIONA,COM1;1,GPSCARD,a,b,c,\"AB\"*00", "\"AB\"", "00,00"},
        {"#VERSIONA,COM1;1,GPSCARD,a,b,c,\"OEM06070\"*00", "\"OEM06070\"", "07,00"},
        {"#VERSIONA,COM1;1,GPSCARD,a,b,c,\"OEM060709*00", "\"OEM060709", "07,09"},
        {"#VERSIONA,COM1;1,GPSCARD,a,b,c,d*00", "", "00,00"},
        {"#VERSIONA,COM1;1*GPSCARD,\"x\"", "\"x\"", "00,00"},
        {"#VERSIONA", "", "00,00"},
    };
    for (const CaseT& c : aCases) {
        VersionParserC oParser;
        ASSERT_TRUE(oParser.parse(GPSSentenceC(c.pszLine))) << c.pszLine;
        EXPECT_EQ(oParser.getVersionText().str(), c.pszVersion) << c.pszLine;
        EXPECT_EQ(oParser.formatVersion().str(), c.pszFormatted) << c.pszLine;
    }
}

}  // namespace
