#include "platform/Debug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace {

// Every control byte but CR and LF reaches the output as an escape; other bytes pass unchanged.
TEST(Debug, ControlBytesAreWrittenEscaped) {
    struct CaseT {
        std::string sIn;
        const char* pszOut;
    };
    const CaseT aCases[] = {
        {"$PQDUQ,POS,0,4*25\r\n", "$PQDUQ,POS,0,4*25\r\n"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"\x1f\x20~", "\\x1f ~"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const CaseT& c : aCases) {
        platform::DebugCapture oCapture;
        platform::DebugWrite(c.sIn);
        EXPECT_EQ(oCapture.Text(), c.pszOut);
    }
    platform::DebugCapture oCapture;
    platform::DebugPrintf("client: %s\n", "\x1b[31mred");
    platform::DebugPrintfWide(L"wide: %ls\n", L"\x1b");
    EXPECT_EQ(oCapture.Text(), "client: \\x1b[31mred\nwide: \\x1b\n");
}

// With a log file the output goes to its end, escaped as on stderr.
TEST(Debug, LogFileTakesTheOutput) {
    druvtest::TempDir oDir;
    const std::string sLog = oDir.Path() + "/druv.log";
    EXPECT_FALSE(platform::SetDebugLogFile(oDir.Path() + "/no-such-folder/druv.log", false));
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false));
    platform::DebugWrite("first\n");
    platform::DebugPrintf("second \x1b\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\n");
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false));
    platform::DebugWrite("third\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\nthird\n");
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
    platform::DebugWrite("fourth\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\nthird\n");
}

// The log file stays within its bound: the text that would pass it moves the file to the one
// older copy beside it (replacing an older one) and starts the file anew.
TEST(Debug, LogFileKeepsWithinItsBoundWithOneOlderCopy) {
    druvtest::TempDir oDir;
    const std::string sLog = oDir.Path() + "/druv.log";
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 100));
    const std::string sLine(39, 'a');  // 40 bytes a line
    for (int i = 0; i < 7; ++i) {
        platform::DebugPrintf("%s%d\n", sLine.substr(1).c_str(), i);
        EXPECT_LE(druvtest::ReadHostFile(sLog).size(), 100u) << i;
    }
    const std::string sRun(38, 'a');
    EXPECT_EQ(druvtest::ReadHostFile(sLog), sRun + "6\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog + ".1"), sRun + "4\n" + sRun + "5\n");
    EXPECT_FALSE(std::filesystem::exists(sLog + ".2"));
    // A file that was left larger than its bound is started anew at the first text.
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 10));
    platform::DebugWrite("next\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "next\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog + ".1"), sRun + "6\n");
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
}

// A line of its own begins on a new line when the text before it left one open, and is ended.
TEST(Debug, OwnLinesStartOnALineOfTheirOwn) {
    druvtest::TempDir oDir;
    const std::string sLog = oDir.Path() + "/druv.log";
    {
        platform::DebugCapture oCapture;
        platform::DebugWrite("~~~send unlogall");
        platform::DebugLine("LED %s mode %d", "BASE", 9);
        platform::DebugLine("LED %s mode %d\n", "ROVER", 6);
        platform::DebugWrite("open ");
        platform::DebugWrite("end\n");
        platform::DebugLine("key");
        EXPECT_EQ(oCapture.Text(), "~~~send unlogall\nLED BASE mode 9\nLED ROVER mode 6\nopen end\nkey\n");
    }
    // A log file that ends in the middle of a line gets the next run's first line on its own.
    std::ofstream(sLog) << "last words";
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false));
    platform::DebugLine("banner");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "last words\nbanner\n");
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
}

}  // namespace
