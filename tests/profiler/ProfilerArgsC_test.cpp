// The command-line splitter and option table, driven by whole
// command lines as the program receives them.

#include "ProfilerArgsC.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ArgsT = std::vector<std::string>;
using OptionsT = std::map<std::string, std::vector<std::string>>;

// The line is wide text as the program receives it, while the expected arguments are UTF-8.
// Lengths in the buffer cases are therefore counted in bytes.
struct SplitCaseT {
    const char* pszLegend;
    std::wstring sLine;
    ArgsT vArgs;
};

// Two versions because the input is wide and the expected result narrow.
std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }
std::string RepeatN(char c, size_t n) { return std::string(n, c); }

// Quotes work on blank-separated tokens: one that begins with a quote opens an argument, one that
// ends with a quote closes it, and the pieces between are joined by single blanks. That is why a
// run of blanks inside quotes shrinks to one, and why an argument that is never closed disappears.
TEST(ProfilerArgsC, SplitsCommandLines) {
    // The arguments share 511 bytes, terminators included. 508 letters take 509, "b" takes the
    // last two, and "c" finds no room. A plain token that does not fit is dropped whole, but a
    // joined one is cut: 300 + 1 + 209 letters and the terminator make 511.
    const SplitCaseT aCases[] = {
        {"empty line", L"", {}},
        {"blanks only", L"    ", {}},
        {"single blanks", L"-start -i 97", {"-start", "-i", "97"}},
        {"runs of blanks are one separator", L"   -start    -i   97  ", {"-start", "-i", "97"}},
        {"a tab is no separator", L"-start\t-i", {"-start\t-i"}},
        {"quoted single token", L"-mode \"l\"", {"-mode", "l"}},
        {"quoted with one blank", L"x \"a b\" y", {"x", "a b", "y"}},
        {"quoted over three tokens", L"\"a b c\"", {"a b c"}},
        {"a run of blanks inside quotes becomes one", L"\"a    b\"", {"a b"}},
        {"empty quotes", L"-mode \"\"", {"-mode", ""}},
        {"lone quote is an empty argument", L"-mode \"", {"-mode", ""}},
        {"lone quote between arguments", L"a \" b", {"a", "", "b"}},
        {"lone quote closes an open argument", L"\"a \" b", {"a ", "b"}},
        {"quote inside a token is kept", L"a\"b", {"a\"b"}},
        {"token ending with a quote only", L"ab\"", {"ab\""}},
        {"inner token beginning with a quote", L"\"a \"b\"", {"a \"b"}},
        {"never closed is lost", L"-x \"a b", {"-x"}},
        {"never closed, alone", L"\"abc", {}},
        {"15 arguments at most",
         L"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
        {"a quoted argument counts once",
         L"\"1 2\" 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
         {"1 2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
        {"UTF-8 text", L"-mode \u00e9", {"-mode", "\xc3\xa9"}},
        {"510 bytes fit the 511-byte buffer", Repeat(L'a', 510), {RepeatN('a', 510)}},
        {"511 bytes do not fit and are dropped", Repeat(L'a', 511) + L" b", {"b"}},
        {"a token that does not fit is dropped, later ones still go in",
         Repeat(L'a', 300) + L" " + Repeat(L'b', 300) + L" c",
         {RepeatN('a', 300), "c"}},
        {"the last two bytes take 'b', then 'c' is dropped",
         Repeat(L'a', 508) + L" b c",
         {RepeatN('a', 508), "b"}},
        {"a joined argument is bounded by the space left",
         L"\"" + Repeat(L'a', 300) + L" " + Repeat(L'b', 300) + L"\"",
         {RepeatN('a', 300) + " " + RepeatN('b', 209)}},
        {"a long joined argument, then more",
         L"\"" + Repeat(L'a', 200) + L" " + Repeat(L'b', 200) + L" c\" d",
         {RepeatN('a', 200) + " " + RepeatN('b', 200) + " c", "d"}},
    };
    for (const auto& c : aCases) {
        // A new splitter for each row, so nothing carries over between cases.
        ProfilerArgsC oArgs;
        oArgs.Split(c.sLine);
        EXPECT_EQ(oArgs.Args(), c.vArgs) << c.pszLegend;
    }
}

// An option without values is still an entry, with an empty list. Values that belong to no option
// do not appear in the map.
struct OptionCaseT {
    const char* pszLegend;
    std::wstring sLine;
    OptionsT mapOptions;
};

// Rebuilds the table from outside by asking for the values of each argument. Plain values give
// null and are skipped. A repeated option is looked up twice and stores the same gathered list
// both times.
OptionsT TableOf(const ProfilerArgsC& oArgs) {
    OptionsT m;
    for (const std::string& s : oArgs.Args()) {
        if (const auto* p = oArgs.Values(s); p != nullptr) {
            m[s] = *p;
        }
    }
    return m;
}

// A dash makes an option unless a digit or nothing follows, so "-5" and "-" stay values. An option
// collects the values up to the next option, and a later repeat adds to its list. Quotes are gone
// by then, so a quoted "-start" is an option like any other.
TEST(ProfilerArgsC, BuildsTheOptionTable) {
    const OptionCaseT aCases[] = {
        {"no arguments", L"", {}},
        {"option without value", L"-start", {{"-start", {}}}},
        {"option followed by option", L"-h -start", {{"-h", {}}, {"-start", {}}}},
        {"one value", L"-auto 1000", {{"-auto", {"1000"}}}},
        {"two values", L"-start -i 97 13", {{"-start", {}}, {"-i", {"97", "13"}}}},
        {"'-5' is a value", L"-auto -5", {{"-auto", {"-5"}}}},
        {"'-' alone is a value", L"-mode -", {{"-mode", {"-"}}}},
        {"'-x5' is an option", L"-i -x5", {{"-i", {}}, {"-x5", {}}}},
        {"values before any option belong to none", L"1 2 -stop", {{"-stop", {}}}},
        {"case matters", L"-Start -START", {{"-Start", {}}, {"-START", {}}}},
        {"a repeated option gathers its values", L"-i 5 -start -i 7", {{"-i", {"5", "7"}}, {"-start", {}}}},
        {"a quoted value", L"-mode \"l k\"", {{"-mode", {"l k"}}}},
        {"a quoted option text", L"\"-start\"", {{"-start", {}}}},
    };
    for (const auto& c : aCases) {
        ProfilerArgsC oArgs;
        oArgs.Split(c.sLine);
        EXPECT_EQ(TableOf(oArgs), c.mapOptions) << c.pszLegend;
    }
}

// Null means the option was not given; an empty list means it was given without values. Callers
// need to tell these apart.
TEST(ProfilerArgsC, HasAndValuesAnswerForAbsentOptions) {
    ProfilerArgsC oArgs;
    oArgs.Split(L"-start");
    EXPECT_TRUE(oArgs.Has("-start"));
    EXPECT_FALSE(oArgs.Has("-stop"));
    EXPECT_EQ(oArgs.Values("-stop"), nullptr);
    // Stops the test here on null, since the next line follows the pointer.
    ASSERT_NE(oArgs.Values("-start"), nullptr);
    EXPECT_TRUE(oArgs.Values("-start")->empty());
}

// The long arguments show that the buffer starts afresh. The first line uses 501 + 7 = 508 of 511
// bytes, so 500 more letters would not fit unless the second Split began at the front. The option
// table must be emptied as well.
TEST(ProfilerArgsC, SplitReplacesTheEarlierResult) {
    ProfilerArgsC oArgs;
    oArgs.Split(Repeat(L'a', 500) + L" -start");
    oArgs.Split(Repeat(L'b', 500) + L" -stop");
    EXPECT_EQ(oArgs.Args(), (ArgsT{RepeatN('b', 500), "-stop"}));
    EXPECT_FALSE(oArgs.Has("-start"));
}

}  // namespace
