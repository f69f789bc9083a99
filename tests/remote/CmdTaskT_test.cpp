// The task's field accessors: the strict number of the fields that select an action, a code or a
// rate, and the lenient value of the others.

#include <gtest/gtest.h>

#include <climits>

#include "remote/CmdTaskT.h"

TEST(CmdTaskT, StrictFieldsAreWholeDecimalNumbersInRange) {
    CmdTaskT oTask;
    oTask.vFields = {"007", "-12", "abc", "4294967297", "+1", "1 ", " 1", "1e3", "", "-", "2147483647", "-2147483648"};
    struct CaseT {
        size_t nIndex;
        int32_t nCode;  // code(): -1 for what is not a whole 32-bit number
        int32_t nValue;  // value(): as atoi reads it
    };
    const CaseT aCases[] = {
        {0, 7, 7},   {1, -12, -12}, {2, -1, 0}, {3, -1, 1}, {4, -1, 1},   {5, -1, 1},
        {6, -1, 1},  {7, -1, 1},    {8, -1, 0}, {9, -1, 0}, {10, INT32_MAX, INT32_MAX},
        {11, INT32_MIN, INT32_MIN}, {12, -1, 0},
    };
    for (const CaseT& c : aCases) {
        EXPECT_EQ(oTask.code(c.nIndex), c.nCode) << c.nIndex;
        EXPECT_EQ(oTask.value(c.nIndex), c.nValue) << c.nIndex;
    }
    // A range narrows what is taken; the value is left alone when refused.
    int32_t n = 99;
    EXPECT_TRUE(oTask.readNumber(0, 0, 7, n));
    EXPECT_EQ(n, 7);
    n = 99;
    EXPECT_FALSE(oTask.readNumber(0, 0, 6, n));
    EXPECT_FALSE(oTask.readNumber(12, INT32_MIN, INT32_MAX, n));
    EXPECT_EQ(n, 99);
    EXPECT_TRUE(CmdTaskT::ReadNumber("0026", 0, 26, n));
    EXPECT_EQ(n, 26);
}
