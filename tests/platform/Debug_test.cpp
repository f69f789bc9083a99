/*
 * Compares what the debug writers emit with the expected text, first through a capture and then in
 * a log file on disk. The file is read back while it is still the log target, so each write must
 * have reached it by the time the call returns.
 */
#include "platform/Debug.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

// Every control byte but CR and LF reaches the output as an escape; other bytes pass unchanged.
TEST(Debug, ControlBytesAreWrittenEscaped) {
    struct CaseT {
        // A std::string, so that a case can carry a NUL byte with an explicit length; a bare
        // literal would end at it.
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
        // A new capture for each case, so the text compared holds that case's output alone.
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
    // The parent folder is not created on demand: a missing one makes the call fail.
    EXPECT_FALSE(platform::SetDebugLogFile(oDir.Path() + "/no-such-folder/druv.log", false));
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false));
    platform::DebugWrite("first\n");
    platform::DebugPrintf("second \x1b\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\n");
    // Choosing the same file again must append and not truncate, so the first two lines are still
    // there below.
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false));
    platform::DebugWrite("third\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\nthird\n");
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
    platform::DebugWrite("fourth\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "first\nsecond \\x1b\nthird\n");
}

}  // namespace
