/*
 * Checks that GST's time and error estimates are decoded, that a horizontal deviation is derived
 * from two of them, and that a bad checksum leaves the values alone until clear zeroes them.
 */
#include "gnss/GstParserC.h"

#include <gtest/gtest.h>

#include "gnss/GPSSentenceC.h"

namespace {

TEST(GstParserC, DecodesPublishedSentence) {
    GstParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGST,112257.00,0.387,317.719,3.872,1.791,317.563,10.659,180.746*61")));
    EXPECT_EQ(oParser.getUtcTime().nHour, 11);
    EXPECT_EQ(oParser.getUtcTime().nMinute, 22);
    EXPECT_EQ(oParser.getUtcTime().nSecond, 57);
    EXPECT_FLOAT_EQ(oParser.getRangeRms(), 0.387f);
    EXPECT_FLOAT_EQ(oParser.getSemiMajor(), 317.719f);
    EXPECT_FLOAT_EQ(oParser.getSemiMinor(), 3.872f);
    EXPECT_FLOAT_EQ(oParser.getOrientation(), 1.791f);
    EXPECT_FLOAT_EQ(oParser.getLatitudeDeviation(), 317.563f);
    EXPECT_FLOAT_EQ(oParser.getLongitudeDeviation(), 10.659f);
    EXPECT_FLOAT_EQ(oParser.getAltitudeDeviation(), 180.746f);
}

TEST(GstParserC, HorizontalDeviation) {
    GstParserC oParser;
    ASSERT_TRUE(oParser.parse(GPSSentenceC("$GPGST,131519.00,11,,,,3.0,4.0,1.1")));
    // The root of the mean square of the latitude and longitude deviations: sqrt((9 + 16) / 2) =
    // 3.5355. The line has no '*', so it is taken unchecked.
    EXPECT_NEAR(oParser.getHorizontalDeviation(), 3.5355339f, 1e-6f);
    EXPECT_FALSE(oParser.parse(GPSSentenceC("$GPGST,131519.00,11,,,,0.70,0.49,1.1*54")));
    EXPECT_EQ(oParser.getError().str(), "GPGST,Invalid Checksum");
    EXPECT_FLOAT_EQ(oParser.getLatitudeDeviation(), 3.0f);
    oParser.clear();
    EXPECT_FLOAT_EQ(oParser.getHorizontalDeviation(), 0.0f);
}

}  // namespace
