// The profiler's main sequence against a table of command lines: what
// it prints, which platform calls it makes, and its exit code. The calls are recorded by a fake,
// so "-auto" costs no time and the flush tool's outcomes can be chosen.

#include "ProfilerC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProfilerExpected.h"
#include "platform/Text.h"

namespace {

using namespace profilertest;
using CallsT = std::vector<std::string>;

// Handed out by the fake's StartProgram and expected again in the "open" call, which proves that
// the id is passed on.
constexpr uint32_t kFakePid = 4242;

// Turns each call into one line of text, in order, so that a run can be compared with a list of
// strings. Calls are recorded before their outcome is decided, so failed ones show up too.
class FakeCallsC : public ProfilerCallsC {
public:
    // The defaults let the flush tool work; a test changes one of these three outcomes to make a
    // single step fail.
    bool m_bStartOk = true;
    bool m_bOpenOk = true;
    int m_nTerminateResult = 1;
    CallsT m_vCalls;

    void StartProfiling(uint32_t nIntervalUs, uint32_t nModeFlags) override {
        char ac[64];
        // Interval in decimal and flags in hexadecimal, as in "start 211 0x4". The expected lists
        // depend on this exact form.
        std::snprintf(ac, sizeof(ac), "start %u 0x%x", nIntervalUs, nModeFlags);
        m_vCalls.emplace_back(ac);
    }
    void StopProfiling() override { m_vCalls.emplace_back("stop"); }
    bool StartProgram(std::wstring_view sPath, std::wstring_view sLine, platform::ProcessInfoT& oInfo) override {
        m_vCalls.push_back("program " + platform::WideToUtf8(sPath) + " " + platform::WideToUtf8(sLine));
        // On failure the process id is left as it was, so a caller must not use it.
        if (m_bStartOk) {
            oInfo.nProcessId = kFakePid;
        }
        return m_bStartOk;
    }
    bool OpenProgram(uint32_t nProcessId) override {
        m_vCalls.push_back("open " + std::to_string(nProcessId));
        return m_bOpenOk;
    }
    int TerminateProgram(int nExitCode) override {
        m_vCalls.push_back("terminate " + std::to_string(nExitCode));
        return m_nTerminateResult;
    }
    void CloseProgram() override { m_vCalls.emplace_back("close"); }
    // Records the time instead of waiting, so even the sleep of 2147483647 ms in the table returns
    // at once.
    void Sleep(uint32_t nMs) override { m_vCalls.push_back("sleep " + std::to_string(nMs)); }
};

// Names the one step of the flush tool that fails in a case, or none.
enum FLUSH_TOOL { TOOL_OK, TOOL_NO_START, TOOL_NO_OPEN, TOOL_NO_TERMINATE };

struct CaseT {
    const char* pszLine;
    FLUSH_TOOL eTool;
    std::string sOut;
    CallsT vCalls;
    int nExit;
};

// The full record line for starting the tool: path and arguments are joined by a blank in
// StartProgram above.
const std::string kProgram = "program \\Windows\\celogflush.exe -z 0";
const std::string kOpen = "open " + std::to_string(kFakePid);

struct RunT {
    std::string sOut;
    CallsT vCalls;
    int nExit;
};

// Runs one command line with fresh calls and a fresh profiler, and returns what was printed,
// called and answered.
RunT RunLine(const std::wstring& sLine, FLUSH_TOOL eTool) {
    FakeCallsC oCalls;
    oCalls.m_bStartOk = eTool != TOOL_NO_START;
    oCalls.m_bOpenOk = eTool != TOOL_NO_OPEN;
    oCalls.m_nTerminateResult = eTool == TOOL_NO_TERMINATE ? 0 : 1;
    char* pBuf = nullptr;
    size_t nBuf = 0;
    // Collects the output in memory that the C library allocates and enlarges. pBuf and nBuf are
    // dependable only after a flush or close.
    FILE* pOut = open_memstream(&pBuf, &nBuf);
    RunT r;
    {
        // The inner block destroys the profiler before its output stream is closed.
        ProfilerC oProfiler(oCalls, pOut);
        r.nExit = oProfiler.Run(sLine);
    }
    // Must come before the buffer is read: closing writes out what is pending and sets the final
    // pointer and length.
    std::fclose(pOut);
    r.sOut.assign(pBuf, nBuf);
    // The buffer belongs to the caller once the stream is closed, and the string above has its own
    // copy.
    std::free(pBuf);
    r.vCalls = oCalls.m_vCalls;
    return r;
}

// Start is looked for before stop, and stop before auto. The action words work in three spellings,
// but the time is read from the lower-case "-auto" only, so "-Auto 5000" sleeps the default 10000
// ms. "-i" and "-auto" fall back to their defaults unless they have exactly one value, whereas
// "-mode" with none or several ends with -3 and the help.
TEST(ProfilerC, RunsTheTableOfCommandLines) {
    // With mode l the flush tool starts before profiling does. If that fails, no profiling call is
    // made and the exit code is -2. When ending it, a failed open or terminate only prints a
    // message: "stop" is still called and the exit code stays 0. "-auto" stops profiling before it
    // ends the tool, "-stop" afterwards, and "close" follows only a successful open.
    const CaseT aCases[] = {
        // No action.
        {"", TOOL_OK, kHelp, {}, -1},
        {"-h", TOOL_OK, kHelp + kHelp, {}, -1},
        {"-i 97 -mode s", TOOL_OK, kHelp, {}, -1},
        {"-begin", TOOL_OK, kHelp, {}, -1},
        // Actions; the first match wins.
        {"-h -start", TOOL_OK, kHelp, {"start 211 0x4"}, 0},
        {"-start", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-Start", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-START", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-start -stop", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-stop -auto", TOOL_OK, "", {"stop"}, 0},
        {"-stop", TOOL_OK, "", {"stop"}, 0},
        {"-STOP", TOOL_OK, "", {"stop"}, 0},
        {"-auto", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        {"-auto 1000", TOOL_OK, "", {"start 211 0x4", "sleep 1000", "stop"}, 0},
        {"-auto 0", TOOL_OK, "", {"start 211 0x4", "sleep 0", "stop"}, 0},
        {"-auto 1 2", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        {"-Auto 5000", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        {"-AUTO 5000", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        {"-auto 99999999999", TOOL_OK, "", {"start 211 0x4", "sleep 2147483647", "stop"}, 0},
        // Interval.
        {"-start -i 97", TOOL_OK, "", {"start 97 0x4"}, 0},
        {"-start -i 1", TOOL_OK, "", {"start 1 0x4"}, 0},
        {"-start -i 97 13", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-start -i", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-start -i 0", TOOL_OK, kParameterError, {}, -4},
        {"-start -i abc", TOOL_OK, kParameterError, {}, -4},
        {"-stop -i 0", TOOL_OK, kParameterError, {}, -4},
        {"-h -start -i 0", TOOL_OK, kHelp + kParameterError, {}, -4},
        // Mended: values below 1 are refused like 0, not made huge unsigned intervals.
        {"-start -i -1", TOOL_OK, kParameterError, {}, -4},
        {"-start -i -99999999999", TOOL_OK, kParameterError, {}, -4},
        {"-auto -1", TOOL_OK, kParameterError, {}, -4},
        {"-start -auto -1", TOOL_OK, kParameterError, {}, -4},
        {"-auto -1 -mode l", TOOL_OK, kParameterError, {}, -4},
        {"-auto -1 -5", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        {"-Auto -1", TOOL_OK, "", {"start 211 0x4", "sleep 10000", "stop"}, 0},
        // Mode.
        {"-start -mode m", TOOL_OK, "", {"start 211 0x4"}, 0},
        {"-start -mode s", TOOL_OK, "", {"start 211 0x5"}, 0},
        {"-start -mode k", TOOL_OK, "", {"start 211 0x6"}, 0},
        {"-start -i 97 -mode k", TOOL_OK, "", {"start 97 0x6"}, 0},
        {"-start -mode", TOOL_OK, kHelp, {}, -3},
        {"-start -mode m s", TOOL_OK, kHelp, {}, -3},
        {"-start -mode x", TOOL_OK, kParameterError, {}, -2},
        {"-start -mode M", TOOL_OK, kParameterError, {}, -2},
        {"-start -mode \"\"", TOOL_OK, kParameterError, {}, -2},
        {"-start -mode \"", TOOL_OK, kParameterError, {}, -2},
        {"-start -mode \"s\"", TOOL_OK, "", {"start 211 0x5"}, 0},
        {"-start -mode \"m s\"", TOOL_OK, kParameterError, {}, -2},
        // CeLog mode with the flush tool.
        {"-start -mode l", TOOL_OK, kPerfalyzer, {kProgram, "start 211 0x40"}, 0},
        {"-start -mode l", TOOL_NO_START, kFlushToolFailed, {kProgram}, -2},
        {"-stop -mode l", TOOL_OK, kPerfalyzer, {kProgram, kOpen, "terminate 0", "close", "stop"}, 0},
        {"-stop -mode l", TOOL_NO_OPEN, kPerfalyzer + kOpenFailed, {kProgram, kOpen, "stop"}, 0},
        {"-stop -mode l", TOOL_NO_TERMINATE, kPerfalyzer + kTerminateFailed,
         {kProgram, kOpen, "terminate 0", "close", "stop"}, 0},
        {"-auto 1000 -mode l", TOOL_OK, kPerfalyzer,
         {kProgram, "start 211 0x40", "sleep 1000", "stop", kOpen, "terminate 0", "close"}, 0},
        {"-auto 1000 -mode l", TOOL_NO_OPEN, kPerfalyzer + kOpenFailed,
         {kProgram, "start 211 0x40", "sleep 1000", "stop", kOpen}, 0},
        {"-auto -mode l", TOOL_NO_TERMINATE, kPerfalyzer + kTerminateFailed,
         {kProgram, "start 211 0x40", "sleep 10000", "stop", kOpen, "terminate 0", "close"}, 0},
        {"-auto -mode l", TOOL_NO_START, kFlushToolFailed, {kProgram}, -2},
        // A plain "-stop" does not end a flush tool that an earlier run started.
        {"-stop", TOOL_OK, "", {"stop"}, 0},
    };
    for (const auto& c : aCases) {
        const RunT r = RunLine(platform::Utf8ToWide(c.pszLine), c.eTool);
        // The command line and the tool setting are printed on failure, because the same line
        // occurs with several settings.
        EXPECT_EQ(r.nExit, c.nExit) << "'" << c.pszLine << "' tool " << c.eTool;
        EXPECT_EQ(r.sOut, c.sOut) << "'" << c.pszLine << "' tool " << c.eTool;
        EXPECT_EQ(r.vCalls, c.vCalls) << "'" << c.pszLine << "' tool " << c.eTool;
    }
}

// A parent process on Linux sees only the low eight bits of an exit code, so -1 arrives as 255 and
// -4 as 252. The four codes must stay different after this cut.
TEST(ProfilerC, ExitCodesAreTheStatusBytesOnLinux) {
    EXPECT_EQ(ProfilerC::kExitNoAction & 0xFF, 255);
    EXPECT_EQ(ProfilerC::kExitBadMode & 0xFF, 254);
    EXPECT_EQ(ProfilerC::kExitModeValues & 0xFF, 253);
    EXPECT_EQ(ProfilerC::kExitBadValue & 0xFF, 252);
}

// The standard atoi has undefined behaviour when the number does not fit an int. This one stops at
// the nearest limit, so 2147483648 gives 2147483647. Otherwise it reads alike: leading blanks and
// a sign are accepted, reading ends at the first other character, and text without digits gives 0.
TEST(ProfilerC, AtoiClampsInsteadOfOverflowing) {
    struct AtoiCaseT {
        const char* psz;
        int n;
    };
    // The smallest int is written as -2147483647 - 1 because 2147483648 by itself does not fit an
    // int.
    const AtoiCaseT aCases[] = {
        {"97", 97},          {" \t97", 97},        {"+5", 5},
        {"-5", -5},          {"12abc", 12},        {"abc", 0},
        {"", 0},             {"-", 0},             {"2147483647", 2147483647},
        {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(ProfilerC::Atoi(c.psz), c.n) << "'" << c.psz << "'";
    }
}

}  // namespace
