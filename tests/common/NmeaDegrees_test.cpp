/*
 * Checks the conversion between signed decimal degrees and NMEA text, in which whole degrees times
 * 100 are added to the minutes: 45.25 becomes 45 * 100 + 15 = 4515.
 */
#include "common/NmeaDegrees.h"

#include <gtest/gtest.h>

namespace {

TEST(NmeaDegrees, DegreesToNmeaTable) {
    struct CaseT {
        double dDegrees;
        const char* pszText;
    };
    // The sign belongs to the whole value, so -0.5 keeps its minus although its degree part is 0.
    // Degrees are not padded with zeros.
    const CaseT aCases[] = {
        {30.5, "3030.0000000000"},
        {-0.5, "-30.0000000000"},
        {0.0, "0.0000000000"},
        {-45.877567, "-4552.6540200000"},
        {170.500111333333, "17030.0066800000"},
        {-180.0, "-18000.0000000000"},
        {45.25, "4515.0000000000"},
        {-12.125, "-1207.5000000000"},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(DegreesToNmea(c.dDegrees), c.pszText) << c.dDegrees;
    }
}

TEST(NmeaDegrees, NmeaToDegreesTable) {
    struct CaseT {
        const char* pszText;
        double dDegrees;
    };
    // "+0100.5" is 1 degree and 0.5 minutes, 1 + 0.5 / 60. Text without a number gives 0.
    const CaseT aCases[] = {
        {"3030.0000000000", 30.5},
        {"-30.0000000000", -0.5},
        {"4552.65403", 45.877567166666667},
        {"-17030.00668", -170.500111333333333},
        {"+0100.5", 1.0083333333333333},
        {"0", 0.0},
        {"", 0.0},
        {"abc", 0.0},
    };
    for (const CaseT& c : aCases) {
        EXPECT_NEAR(NmeaToDegrees(StringC(c.pszText)), c.dDegrees, 1e-12) << '"' << c.pszText << '"';
    }
}

TEST(NmeaDegrees, RoundTripKeepsBaseCoordinates) {
    const double aDegrees[] = {22.54321098765, -113.9876543210, 0.000001, -89.9999999, 179.99999999};
    for (double dDegrees : aDegrees) {
        // Ten decimals of a minute round by at most 5e-11 minutes, under 1e-12 degrees, well
        // within the tolerance.
        EXPECT_NEAR(NmeaToDegrees(StringC(DegreesToNmea(dDegrees))), dDegrees, 1e-10) << dDegrees;
    }
}

}  // namespace
