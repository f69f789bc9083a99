#include "platform/Debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Each file a rotation starts begins with the run's name and the older copy it continues, so the
// run stays named however often the log turns over; a new log file forgets the run.
TEST(Debug, ARotatedLogBeginsWithTheRunItContinues) {
    druvtest::TempDir oDir;
    const std::string sLog = oDir.Path() + "/druv.log";
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 200));
    platform::DebugLogBanner("druv-host 9.9.9 started 2027-01-03 10:15:00 +0100, pid 4242");
    const std::string kBanner = "==== druv-host 9.9.9 started 2027-01-03 10:15:00 +0100, pid 4242 ====\n";
    const std::string kGoesOn = "==== druv-host 9.9.9 started 2027-01-03 10:15:00 +0100, pid 4242, continues druv.log.1 ====\n";
    EXPECT_EQ(druvtest::ReadHostFile(sLog), kBanner);
    std::string asLines[5];
    for (int i = 0; i < 5; ++i) {
        asLines[i] = std::string(48, static_cast<char>('a' + i)) + std::to_string(i) + "\n";  // 50 bytes
        platform::DebugWrite(asLines[i]);
        EXPECT_LE(druvtest::ReadHostFile(sLog).size(), 200u) << i;
    }
    // The first file held the banner and lines 0 and 1; two rotations followed.
    EXPECT_EQ(druvtest::ReadHostFile(sLog + ".1"), kGoesOn + asLines[2] + asLines[3]);
    EXPECT_EQ(druvtest::ReadHostFile(sLog), kGoesOn + asLines[4]);
    // A banner that itself starts a new file continues no run there.
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 10));
    platform::DebugLogBanner("run two");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "==== run two ====\n");
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 10));
    platform::DebugWrite("next\n");
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "next\n");
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
}

// The rotation renames only the regular file the log opened: a symbolic link and a file put in
// the log's place are written to past the bound, never moved, and no older copy is made.
TEST(Debug, OnlyTheRegularFileTheLogOpenedIsRotated) {
    druvtest::TempDir oDir;
    const std::string sLog = oDir.Path() + "/druv.log";
    const std::string sTarget = oDir.Path() + "/target.log";
    const std::string sMoved = oDir.Path() + "/moved.log";
    const std::string sLine = std::string(39, 'a') + "\n";
    const auto fill = [&] {
        for (int i = 0; i < 7; ++i) {
            platform::DebugWrite(sLine);
        }
    };
    // druv.log a symbolic link to a file
    std::ofstream(sTarget).close();
    std::filesystem::create_symlink(sTarget, sLog);
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 100));
    fill();
    EXPECT_TRUE(std::filesystem::is_symlink(sLog));
    EXPECT_EQ(druvtest::ReadHostFile(sTarget).size(), 7 * sLine.size());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sLog + ".1")));
    // the log's file moved away and another put at its path
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
    std::filesystem::remove(sLog);
    ASSERT_TRUE(platform::SetDebugLogFile(sLog, false, 100));
    std::filesystem::rename(sLog, sMoved);
    std::ofstream(sLog) << "other\n";
    fill();
    EXPECT_EQ(druvtest::ReadHostFile(sLog), "other\n");
    EXPECT_EQ(druvtest::ReadHostFile(sMoved).size(), 7 * sLine.size());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sLog + ".1")));
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
}

// A character device as the log (one made here with the null device's numbers) takes more than
// twice the real bound and is still that device afterwards, with no older copy beside it.
TEST(Debug, ADeviceAsTheLogStaysADevicePastTheBound) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    druvtest::TempDir oDir;
    const std::string sDevice = oDir.Path() + "/null";
    if (::mknod(sDevice.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "mknod: " << std::strerror(errno);
    }
    if (!platform::SetDebugLogFile(sDevice, false)) {
        GTEST_SKIP() << "the device node does not open here: " << std::strerror(errno);
    }
    const std::string sMegabyte = std::string((1u << 20) - 1, 'x') + "\n";
    for (size_t n = 0; n <= 2 * platform::kDebugLogMaxBytes; n += sMegabyte.size()) {
        platform::DebugWrite(sMegabyte);
    }
    ASSERT_TRUE(platform::SetDebugLogFile("", false));
    struct stat st {};
    ASSERT_EQ(::lstat(sDevice.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sDevice + ".1")));
}

}  // namespace
