/*
 * Checks the table that turns a rate code into seconds, and the greatest common divisor of two
 * unsigned 32-bit numbers.
 */
#include "common/RateCode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RateCode, RateCodeToSecondsTable) {
    struct CaseT {
        uint32_t nCode;
        float fSeconds;
        int nResult;
    };
    // Codes 0 to 26 return 1. The result and the seconds must be read separately: code 0 succeeds
    // with 0 seconds, while code 150 sets 0.05 seconds but returns 0, like the codes outside the
    // table.
    const CaseT aCases[] = {
        {0, 0.0f, 1},      {1, 0.1f, 1},      {2, 0.2f, 1},      {3, 0.5f, 1},      {4, 1.0f, 1},
        {5, 2.0f, 1},      {6, 3.0f, 1},      {7, 4.0f, 1},      {8, 5.0f, 1},      {9, 6.0f, 1},
        {10, 10.0f, 1},    {11, 12.0f, 1},    {12, 15.0f, 1},    {13, 20.0f, 1},    {14, 30.0f, 1},
        {15, 60.0f, 1},    {16, 120.0f, 1},   {17, 180.0f, 1},   {18, 240.0f, 1},   {19, 300.0f, 1},
        {20, 360.0f, 1},   {21, 600.0f, 1},   {22, 720.0f, 1},   {23, 900.0f, 1},   {24, 1200.0f, 1},
        {25, 1800.0f, 1},  {26, 3600.0f, 1},  {27, 0.0f, 0},     {150, 0.05f, 0},   {149, 0.0f, 0},
        {151, 0.0f, 0},    {200, 0.0f, 0},    {201, 0.0f, 0},    {0xFFFFFFFFu, 0.0f, 0},
    };
    for (const CaseT& c : aCases) {
        // Starting from -1, which no code yields, shows that the output is written even when the
        // result is 0.
        float fSeconds = -1.0f;
        EXPECT_EQ(RateCodeToSeconds(c.nCode, fSeconds), c.nResult) << "code " << c.nCode;
        EXPECT_FLOAT_EQ(fSeconds, c.fSeconds) << "code " << c.nCode;
    }
}

TEST(RateCode, GcdTable) {
    struct CaseT {
        uint32_t nA;
        uint32_t nB;
        uint32_t nGcd;
    };
    // With one zero the other number is the result, and two zeros give 0. Argument order does not
    // matter for 20 and 50, and values from 0x80000000 up must not be treated as negative.
    const CaseT aCases[] = {
        {0, 15, 15},   {12, 0, 12},     {0, 0, 0},         {20, 50, 10},       {50, 20, 10},
        {7, 7, 7},     {17, 5, 1},      {100, 500, 100},   {5, 100, 5},        {48, 180, 12},
        {1, 360000, 1}, {360000, 120000, 120000}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x80000000u, 0x40000000u, 0x40000000u}, {1u << 31, 3, 1},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Gcd(c.nA, c.nB), c.nGcd) << c.nA << ", " << c.nB;
    }
}

}  // namespace
