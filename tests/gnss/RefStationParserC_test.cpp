/*
 * Feeds #REFSTATIONINFOA lines to the parser and checks the position it keeps and the $PQDUR,RTP
 * sentence it builds. The parser works with a fake environment whose m_dHeight is taken off the
 * logged height, so a test sets it before the parse. A line whose CRC does not match is refused; a
 * line without a CRC is decoded.
 */
#include "gnss/RefStationParserC.h"

#include <gtest/gtest.h>

#include <string>

#include "GnssTestSupport.h"
#include "gnss/GPSSentenceC.h"

namespace {

const char kPublished[] =
    "#REFSTATIONINFOA,USB1,0,65.0,FINESTEERING,2211,233851.222,02000020,d38f,16809;51.150391053,-114.030694086,"
    "1081.916599573,WGS84,0.000,0,NOVATELX,\"K250\",\"\",\"\"*bc1b1a21";

TEST(RefStationParserC, DecodesPublishedLog) {
    gnsstest::FakeEnvironmentC oEnv;
    RefStationParserC oParser(&oEnv);
    ASSERT_TRUE(oParser.parse(GPSSentenceC(kPublished)));
    EXPECT_DOUBLE_EQ(oParser.getLatitude(), 51.150391053);
    EXPECT_DOUBLE_EQ(oParser.getLongitude(), -114.030694086);
    EXPECT_DOUBLE_EQ(oParser.getHeight(), 1081.916599573);
    EXPECT_EQ(oParser.getRtpText().str(), "$PQDUR,RTP,0,0,0,5109.0234631800,-11401.8416451600,1081.917");
}

// The log has ten data fields; its CRC after the '*' is checked.
TEST(RefStationParserC, CrcMismatchRefused) {
    gnsstest::FakeEnvironmentC oEnv;
    RefStationParserC oParser(&oEnv);
    std::string sBad(kPublished);
    // One digit of the height changes and the length stays, while the CRC keeps its published
    // value, so only the checksum can refuse the line.
    sBad.replace(sBad.find("1081.9"), 6, "1082.9");
    EXPECT_FALSE(oParser.parse(GPSSentenceC(sBad)));
    EXPECT_EQ(oParser.getError().str(), "REFSTATIONINFOA,Invalid Checksum");
    EXPECT_DOUBLE_EQ(oParser.getHeight(), 0.0);
    EXPECT_EQ(oParser.getRtpText().str(), "");
}

TEST(RefStationParserC, RtpTextTable) {
    struct CaseT {
        const char* pszPosition;  // latitude,longitude,height
        double dPhaseCenter;
        const char* pszRtp;
    };
    // An angle becomes degrees times 100 plus minutes, with the sign in front: -31.5 gives 31 *
    // 100 + 30, written -3130. The phase centre is subtracted: 1081.9166 - 1.5 = 1080.417, and 0 -
    // 2.25 stays negative.
    const CaseT aCases[] = {
        {"51.150391053,-114.030694086,1081.916599573", 1.5,
         "$PQDUR,RTP,0,0,0,5109.0234631800,-11401.8416451600,1080.417"},
        {"-31.5,0.5,10.0", 0.0, "$PQDUR,RTP,0,0,0,-3130.0000000000,30.0000000000,10.000"},
        {"0,0,0", 2.25, "$PQDUR,RTP,0,0,0,0.0000000000,0.0000000000,-2.250"},
    };
    for (const CaseT& c : aCases) {
        gnsstest::FakeEnvironmentC oEnv;
        oEnv.m_dHeight = c.dPhaseCenter;
        RefStationParserC oParser(&oEnv);
        ASSERT_TRUE(oParser.parse(GPSSentenceC(std::string("#REFSTATIONINFOA,COM1;") + c.pszPosition + ",WGS84")));
        EXPECT_EQ(oParser.getRtpText().str(), c.pszRtp);
        EXPECT_EQ(oParser.buildRtpSentence().str(), c.pszRtp);
    }
    // No environment is given here, and a cleared parser still builds a full sentence of zeros,
    // not an empty text.
    RefStationParserC oCleared;
    oCleared.clear();
    EXPECT_EQ(oCleared.buildRtpSentence().str(), "$PQDUR,RTP,0,0,0,0.0000000000,0.0000000000,0.000");
}

}  // namespace
