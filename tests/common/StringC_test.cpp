#include "common/StringC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(StringC, ToIntReadsDecimalAndUpToEightHexDigits) {
    struct CaseT {
        const char* pszText;
        int nBase;
        int nExpected;
        bool bOk;
    };
    // The flag reports refusal, not bad digits: "abc" in base 10 and "1G" in base 16 both come
    // back with true. "1G" is 1 * 16 + 255 = 271. Eight F digits fill all 32 bits and so read as
    // -1, while a ninth digit, empty hex text or base 8 or 2 gives 0 and false.
    const CaseT aCases[] = {
        {"42", 10, 42, true},
        {"  -17xyz", 10, -17, true},  // as atoi reads it
        {"abc", 10, 0, true},
        {"1A", 16, 26, true},
        {"1a", 16, 26, true},
        {"FFFFFFFF", 16, -1, true},
        {"7FFFFFFF", 16, 0x7FFFFFFF, true},
        {"1G", 16, 271, true},  // a non-digit counts 255 in its place
        {"123456789", 16, 0, false},
        {"", 16, 0, false},
        {"12", 8, 0, false},
        {"12", 2, 0, false},
    };
    for (const CaseT& c : aCases) {
        // Starts as the opposite of the expected flag, so a toInt that never wrote to it would
        // fail the row.
        bool bOk = !c.bOk;
        EXPECT_EQ(StringC(c.pszText).toInt(c.nBase, &bOk), c.nExpected) << '"' << c.pszText << "\" base " << c.nBase;
        EXPECT_EQ(bOk, c.bOk) << '"' << c.pszText << "\" base " << c.nBase;
    }
    EXPECT_EQ(StringC("10").toInt(16), 16);
}

TEST(StringC, ToDecimalTakesOnlyAWholeDecimalNumberInItsRange) {
    struct CaseT {
        const char* pszText;
        int32_t nMin, nMax;
        bool bOk;
        int32_t nValue;  // when bOk; else the value stays 77
    };
    const CaseT aCases[] = {
        {"4", 0, 5, true, 4},          {"0", 0, 5, true, 0},           {"-1", -5, 5, true, -1},
        {"007", 0, 10, true, 7},       {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
        {"abc", 0, 5, false, 0},       {"", 0, 5, false, 0},            {"-", -5, 5, false, 0},
        {"+4", 0, 5, false, 0},        {" 4", 0, 5, false, 0},          {"4 ", 0, 5, false, 0},
        {"4abc", 0, 5, false, 0},      {"1e3", 0, 5000, false, 0},      {"4.0", 0, 5, false, 0},
        {"-1", 0, 5, false, 0},        {"6", 0, 5, false, 0},           {"4294967300", INT32_MIN, INT32_MAX, false, 0},
        {"4294967296", INT32_MIN, INT32_MAX, false, 0},
        {"99999999999999999999999", INT32_MIN, INT32_MAX, false, 0},    {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"--1", -5, 5, false, 0},      {"0x4", 0, 5, false, 0},
    };
    for (const CaseT& c : aCases) {
        int32_t nValue = 77;
        EXPECT_EQ(StringC(c.pszText).toDecimal(c.nMin, c.nMax, nValue), c.bOk) << c.pszText;
        EXPECT_EQ(nValue, c.bOk ? c.nValue : 77) << c.pszText;
    }
}

TEST(StringC, TrimRemovesSpacesOnly) {
    struct CaseT {
        const char* pszText;
        const char* pszTrim;
        const char* pszLeft;
        const char* pszRight;
    };
    // Only the space character goes. " \r\n" loses its leading space, but trimRight leaves it
    // whole because its last character is not a space.
    const CaseT aCases[] = {
        {"  ab c  ", "ab c", "ab c  ", "  ab c"},
        {"\tab\t", "\tab\t", "\tab\t", "\tab\t"},
        {" \r\n", "\r\n", "\r\n", " \r\n"},
        {"    ", "", "", ""},
        {"", "", "", ""},
    };
    for (const CaseT& c : aCases) {
        StringC sTrim(c.pszText);
        StringC sLeft(c.pszText);
        StringC sRight(c.pszText);
        sTrim.trim();
        sLeft.trimLeft();
        sRight.trimRight();
        EXPECT_EQ(sTrim.str(), c.pszTrim) << '"' << c.pszText << '"';
        EXPECT_EQ(sLeft.str(), c.pszLeft) << '"' << c.pszText << '"';
        EXPECT_EQ(sRight.str(), c.pszRight) << '"' << c.pszText << '"';
    }
}

TEST(StringC, IsNumericAcceptsSignPointAndExponent) {
    struct CaseT {
        const char* pszText;
        bool bNumeric;
    };
    // A sign must stand directly before a digit, so ".5" passes and "+.5" fails. An exponent needs
    // at least one digit and takes no point. Outer spaces are accepted, an outer tab or an inner
    // space is not.
    const CaseT aCases[] = {
        {"12", true},     {"-1.5", true},  {".5", true},   {"5.", true},     {"1e5", true},
        {"1.2E-3", true}, {"+7", true},    {"1e+10", true}, {" 12 ", true},  {"", false},
        {".", false},     {"+.5", false},  {"-", false},    {"1e", false},   {"1e+", false},
        {"1.2.3", false}, {"12a", false},  {"1e5.0", false}, {"..5", false}, {"\t12", false},
        {"1 2", false},   {"   ", false},
    };
    for (const CaseT& c : aCases) {
        StringC s(c.pszText);
        EXPECT_EQ(s.isNumeric(), c.bNumeric) << '"' << c.pszText << '"';
    }
}

// Asking changes the object: a caller that needs the outer spaces must keep a copy first.
TEST(StringC, IsNumericTrimsTheObject) {
    StringC s("  12 ");
    EXPECT_TRUE(s.isNumeric());
    EXPECT_EQ(s.str(), "12");
}

TEST(StringC, FormatKeepsAtMost2047Characters) {
    StringC s;
    EXPECT_EQ(s.format("%s", std::string(2047, 'a').c_str()), 2047);
    EXPECT_EQ(s.str(), std::string(2047, 'a'));

    // One character over the limit: the result is -1, yet the text is replaced by the first 2047
    // characters. The closing 'c' is the one that must be lost.
    const std::string sLong = std::string(2047, 'b') + "c";
    EXPECT_EQ(s.format("%s", sLong.c_str()), -1);
    EXPECT_EQ(s.str(), std::string(2047, 'b'));

    EXPECT_EQ(s.format("%d,%s", 12, "x"), 4);
    EXPECT_EQ(s.str(), "12,x");
    EXPECT_EQ(s.format("%s", ""), 0);
    EXPECT_EQ(s.str(), "");
}

TEST(StringC, FormatWithNullFormatLeavesTheText) {
    StringC s("keep");
    const char* pszNoFormat = nullptr;
    EXPECT_EQ(s.format(pszNoFormat), -1);
    EXPECT_EQ(s.formatSafe(pszNoFormat), -1);
    EXPECT_EQ(s.str(), "keep");
}

TEST(StringC, FormatSafeChangesTheTextOnlyWhenItFits) {
    StringC s("old");
    EXPECT_EQ(s.formatSafe("%s", std::string(1023, 'a').c_str()), 1023);
    EXPECT_EQ(s.str(), std::string(1023, 'a'));

    // The limit here is 1023 characters. Unlike format, which keeps the cut text, formatSafe
    // leaves the old text when the result is too long.
    s = StringC("old");
    EXPECT_EQ(s.formatSafe("%s", std::string(1024, 'a').c_str()), -1);
    EXPECT_EQ(s.str(), "old");

    // An empty result returns 0 but does not clear the object, where format stores the empty text.
    EXPECT_EQ(s.formatSafe("%s", ""), 0);
    EXPECT_EQ(s.str(), "old");
}

TEST(StringC, FromIntAndFromDouble) {
    StringC s;
    // The smallest int is written as a subtraction because 2147483648 does not fit a 32-bit int
    // before the minus sign is applied. Its text has ten digits and the sign, hence 11.
    EXPECT_EQ(s.fromInt(-2147483647 - 1), 11);
    EXPECT_EQ(s.str(), "-2147483648");
    EXPECT_EQ(s.fromDouble(3.14159, 2), 4);
    EXPECT_EQ(s.str(), "3.14");
    // A negative precision falls back to six decimals, the printf default.
    EXPECT_EQ(s.fromDouble(3.14159, -1), 8);
    EXPECT_EQ(s.str(), "3.141590");
    EXPECT_EQ(s.fromDouble(2.5, 0), 1);
    EXPECT_EQ(s.str(), "2");  // round half to even, as printf does
}

TEST(StringC, RemoveAndReplaceAll) {
    StringC s("a,b,,c");
    s.remove(',');
    EXPECT_EQ(s.str(), "abc");

    struct CaseT {
        const char* pszText;
        const char* pszFrom;
        const char* pszTo;
        const char* pszExpected;
    };
    const CaseT aCases[] = {
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
        {"a--b--c", "--", "-", "a-b-c"},
        {"abc", "", "x", "abc"},
        {"abcabc", "abc", "", ""},
        {"xyz", "q", "r", "xyz"},
    };
    for (const CaseT& c : aCases) {
        StringC sText(c.pszText);
        sText.replaceAll(c.pszFrom, c.pszTo);
        EXPECT_EQ(sText.str(), c.pszExpected) << '"' << c.pszText << "\" '" << c.pszFrom << "' -> '" << c.pszTo << "'";
    }
}

TEST(StringC, SplitAddsNoEmptyLastElement) {
    struct CaseT {
        const char* pszText;
        const char* pszSeparator;
        std::vector<std::string> vExpected;
    };
    // A separator closes the element before it, so "A,,B," gives three elements and "," gives one
    // empty element, the same as empty text. With an empty separator the whole text comes back as
    // one element.
    const CaseT aCases[] = {
        {"A,,B,", ",", {"A", "", "B"}},
        {",A", ",", {"", "A"}},
        {"", ",", {""}},
        {",", ",", {""}},
        {"A", ",", {"A"}},
        {"A,B", "", {"A,B"}},
        {"1::2::::3", "::", {"1", "2", "", "3"}},
    };
    for (const CaseT& c : aCases) {
        // The stale element shows that split replaces what the vector held instead of adding to
        // it.
        std::vector<StringC> vOut{StringC("stale")};
        const int nCount = StringC(c.pszText).split(c.pszSeparator, vOut);
        std::vector<std::string> vGot;
        for (const StringC& s : vOut) {
            vGot.push_back(s.str());
        }
        EXPECT_EQ(vGot, c.vExpected) << '"' << c.pszText << "\" at '" << c.pszSeparator << "'";
        EXPECT_EQ(nCount, static_cast<int>(c.vExpected.size())) << '"' << c.pszText << '"';
        EXPECT_EQ(StringC(c.pszText).split(c.pszSeparator).size(), c.vExpected.size()) << '"' << c.pszText << '"';
    }
}

TEST(StringC, ToStdWStringWidensEachByte) {
    // 0xE9 may be a negative char; widened with its sign it would no longer equal 0xE9.
    const std::wstring w = StringC("A\xE9").toStdWString();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], L'A');
    EXPECT_EQ(w[1], static_cast<wchar_t>(0xE9));
}

TEST(StringC, BytesRoundTripThroughHexText) {
    const uint8_t aBytes[] = {0x00, 0x0A, 0xFF, 0x7E};
    StringC s;
    s.fromBytes(aBytes, 4);
    EXPECT_EQ(s.str(), "000AFF7E");
    uint8_t aOut[4] = {};
    EXPECT_EQ(s.toBytes(aOut, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(aOut, aOut + 4), std::vector<uint8_t>(aBytes, aBytes + 4));
    EXPECT_EQ(s.toBytes(aOut, 3), 0);
}

TEST(StringC, HexDigitsAndNibbles) {
    EXPECT_EQ(HexDigitToNibble('0'), 0);
    EXPECT_EQ(HexDigitToNibble('9'), 9);
    EXPECT_EQ(HexDigitToNibble('a'), 10);
    EXPECT_EQ(HexDigitToNibble('F'), 15);
    EXPECT_EQ(HexDigitToNibble('g'), 255);
    EXPECT_EQ(HexDigitToNibble(' '), 255);
    EXPECT_EQ(NibbleToHexDigit(0), '0');
    EXPECT_EQ(NibbleToHexDigit(9), '9');
    EXPECT_EQ(NibbleToHexDigit(10), 'A');
    EXPECT_EQ(NibbleToHexDigit(15), 'F');
    EXPECT_EQ(NibbleToHexDigit(16), '?');
}

TEST(StringC, HexTextToBytesRefusesOddShortOrTooLongText) {
    struct CaseT {
        const char* pszText;
        int nCapacity;
        std::vector<uint8_t> vExpected;  // empty: result 0 and nothing written
    };
    // The two nibbles are joined by OR: "1G" gives 0x10 | 0xFF = 0xFF, where a sum would leave
    // 0x0F in the byte. For "G1", 255 shifted by four is 0xFF0, and with the 1 the low byte is
    // 0xF1.
    const CaseT aCases[] = {
        {"0a1B", 2, {0x0A, 0x1B}},
        {"0a1B", 8, {0x0A, 0x1B}},
        {"0A1", 8, {}},
        {"0", 8, {}},
        {"", 8, {}},
        {"0A1B", 1, {}},
        {"1G", 8, {0xFF}},  // a non-digit in the low place makes the byte 0xFF
        {"G1", 8, {0xF1}},  // high non-digit sets the four high bits
    };
    for (const CaseT& c : aCases) {
        uint8_t aOut[8];
        // 0xEE appears in no expected result, so an untouched buffer can be told from a written
        // one.
        std::fill(std::begin(aOut), std::end(aOut), 0xEE);
        const int nCount = HexTextToBytes(c.pszText, aOut, c.nCapacity);
        EXPECT_EQ(nCount, static_cast<int>(c.vExpected.size())) << '"' << c.pszText << "\" capacity " << c.nCapacity;
        if (c.vExpected.empty()) {
            EXPECT_EQ(aOut[0], 0xEE) << '"' << c.pszText << '"';
        } else {
            EXPECT_EQ(std::vector<uint8_t>(aOut, aOut + nCount), c.vExpected) << '"' << c.pszText << '"';
        }
    }
    uint8_t nByte = 0;
    EXPECT_EQ(HexTextToBytes(nullptr, &nByte, 1), 0);
    EXPECT_EQ(HexTextToBytes("00", nullptr, 1), 0);
}

TEST(StringC, BytesToHexTextNeedsRoomForTheTerminator) {
    const uint8_t aBytes[] = {0xAB, 0x01, 0xF0};
    char acOut[8];
    std::fill(std::begin(acOut), std::end(acOut), 'x');
    // Three bytes need 2 * 3 digits and a terminator, 7 characters. With room for 6 the call
    // returns 0 and leaves the buffer's first character alone; on success the returned 6 does not
    // count the terminator.
    EXPECT_EQ(BytesToHexText(aBytes, 3, acOut, 6), 0);
    EXPECT_EQ(acOut[0], 'x');
    EXPECT_EQ(BytesToHexText(aBytes, 3, acOut, 7), 6);
    EXPECT_STREQ(acOut, "AB01F0");
    EXPECT_EQ(BytesToHexText(nullptr, 3, acOut, 7), 0);
    EXPECT_EQ(BytesToHexText(aBytes, 3, nullptr, 7), 0);
}

}  // namespace
