// The built `profiler` program, run as a user would run it: arguments on the command line,
// DRUV_ROOT naming a temporary device root, the flush-tool stand-in installed there or not. The
// exit code is seen as the status byte (-1 to -4 become 255 to 252).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProfilerExpected.h"
#include "ProfilerRecord.h"
#include "TestSupport.h"
#include "platform/Process.h"

extern char** environ;

namespace {

using namespace profilertest;
using LinesT = std::vector<std::string>;

struct ResultT {
    int nStatus = -1;  // the exit status byte, or -1 when the program did not exit normally
    std::string sOut;
};

// Runs the profiler with vArgs and DRUV_ROOT=sRoot; gathers its standard output.
ResultT RunProfiler(const std::string& sRoot, std::vector<std::string> vArgs) {
    ResultT r;
    ::setenv("DRUV_ROOT", sRoot.c_str(), 1);
    int afd[2];
    if (::pipe(afd) != 0) {
        return r;
    }
    vArgs.insert(vArgs.begin(), DRUV_PROFILER_EXE);
    std::vector<char*> vp;
    for (auto& s : vArgs) {
        vp.push_back(s.data());
    }
    vp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, afd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, afd[0]);
    posix_spawn_file_actions_addclose(&fa, afd[1]);
    pid_t pid = 0;
    const int nErr = posix_spawn(&pid, DRUV_PROFILER_EXE, &fa, nullptr, vp.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(afd[1]);
    if (nErr == 0) {
        char ac[4096];
        for (ssize_t n; (n = ::read(afd[0], ac, sizeof(ac))) > 0;) {
            r.sOut.append(ac, static_cast<size_t>(n));
        }
        int nWait = 0;
        if (::waitpid(pid, &nWait, 0) == pid && WIFEXITED(nWait)) {
            r.nStatus = WEXITSTATUS(nWait);
        }
    }
    ::close(afd[0]);
    return r;
}

TEST(ProfilerProgram, AutoInCeLogModeRunsTheFlushToolAroundProfiling) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(InstallFlushTool(oRoot.Path()));
    const auto tpStart = std::chrono::steady_clock::now();
    const ResultT r = RunProfiler(oRoot.Path(), {"-auto", "1000", "-mode", "l"});
    const auto nElapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.sOut, kPerfalyzer);
    EXPECT_GE(nElapsedMs, 1000);
    // The flush tool writes its start line on its own; only its place before its end is fixed,
    // and the profiler's calls keep their order around the one-second sleep.
    LinesT v = RecordLines();
    ASSERT_EQ(v.size(), 4u);
    const LinesT vExpected{"celogflush start pid=* args=-z 0", "profiler start interval=211 flags=0x40",
                           "profiler stop", "celogflush end exit=0"};
    if (v[0] != vExpected[0]) {
        std::swap(v[0], v[1]);  // the tool was slower to start than the profiler's start call
    }
    EXPECT_EQ(v, vExpected);
}

TEST(ProfilerProgram, NoArgumentsPrintsTheHelpAndExitsMinusOne) {
    druvtest::TempDeviceRoot oRoot;
    const ResultT r = RunProfiler(oRoot.Path(), {});
    EXPECT_EQ(r.nStatus, 255);
    EXPECT_EQ(r.sOut, kHelp);
    EXPECT_TRUE(RecordLines().empty());
}

TEST(ProfilerProgram, CeLogModeWithoutTheFlushToolExitsMinusTwo) {
    druvtest::TempDeviceRoot oRoot;
    const ResultT r = RunProfiler(oRoot.Path(), {"-start", "-mode", "l"});
    EXPECT_EQ(r.nStatus, 254);
    EXPECT_EQ(r.sOut, kFlushToolFailed);
    EXPECT_TRUE(RecordLines().empty());
}

TEST(ProfilerProgram, NegativeAutoTimeIsRefused) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(InstallFlushTool(oRoot.Path()));
    const ResultT r = RunProfiler(oRoot.Path(), {"-auto", "-1", "-mode", "l"});
    EXPECT_EQ(r.nStatus, 252);
    EXPECT_EQ(r.sOut, kParameterError);
    EXPECT_TRUE(RecordLines().empty());
}

TEST(ProfilerProgram, QuotedArgumentsArriveJoined) {
    druvtest::TempDeviceRoot oRoot;
    const ResultT r = RunProfiler(oRoot.Path(), {"-start", "-i", "\"97", "\"", "-mode", "\"k\""});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(RecordLines(), (LinesT{"profiler start interval=97 flags=0x6"}));
}

// Standard output stays the program's own; the stand-in says on standard error what it did.
TEST(ProfilerProgram, StartAndStopSayWhatTheyDidOnStandardError) {
    druvtest::TempDeviceRoot oRoot;
    const std::string sRecord = oRoot.Path() + "/profiler-record.log";
    struct CaseT {
        const char* pszArgs;
        std::string sSaid;
    } aCases[] = {
        {"-start -i 97 -mode s", "kernel profiler: started, interval 97 us, mode flags 0x5; recorded in " + sRecord},
        {"-stop", "kernel profiler: stopped; recorded in " + sRecord},
    };
    for (const CaseT& c : aCases) {
        const std::string sRun = "DRUV_ROOT='" + oRoot.Path() + "' " DRUV_PROFILER_EXE " " + c.pszArgs;
        EXPECT_EQ(druvtest::CommandOutput(sRun + " 2>&1 >/dev/null"), c.sSaid + "\n") << c.pszArgs;
        EXPECT_EQ(druvtest::CommandOutput(sRun + " 2>/dev/null"), "") << c.pszArgs;
    }
}

TEST(ProfilerProgram, StartInCeLogModeLeavesTheFlushToolRunningPastALaterStop) {
    // The flush tool outlives the profiler; as subreaper this test becomes its parent and can
    // end it. Its output is not ours: reading the profiler's output ends with the profiler.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(InstallFlushTool(oRoot.Path()));
    ResultT r = RunProfiler(oRoot.Path(), {"-start", "-mode", "l"});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.sOut, kPerfalyzer);
    unsigned nPid = 0;
    ASSERT_TRUE(druvtest::WaitUntil([&] { return RecordLines(&nPid).size() == 2; }));

    r = RunProfiler(oRoot.Path(), {"-stop"});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.sOut, "");
    LinesT v = RecordLines();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2], "profiler stop");

    platform::Process oTool;
    ASSERT_TRUE(oTool.Open(nPid)) << "the flush tool still runs";
    EXPECT_EQ(oTool.Terminate(0), 1);
    v = RecordLines();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3], "celogflush end exit=0");
    std::sort(v.begin(), v.begin() + 2);
    EXPECT_EQ(v[0], "celogflush start pid=* args=-z 0");
    EXPECT_EQ(v[1], "profiler start interval=211 flags=0x40");
}

}  // namespace

namespace {

// The flush-tool stand-in run by hand with --help: its use on standard output, exit 0, and
// nothing recorded (without --help it would wait to be ended).
TEST(CeLogFlushProgram, HelpPrintsItsUseAndExitsZero) {
    druvtest::TempDir oRoot;
    const std::string sOut = druvtest::CommandOutput("DRUV_ROOT=" + oRoot.Path() + " timeout 10 " +
                                                     DRUV_CELOGFLUSH_EXE + " --help; echo \"exit $?\"");
    EXPECT_EQ(sOut.rfind("usage: celogflush", 0), 0u) << sOut;
    EXPECT_NE(sOut.find("profiler-record.log"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("\nexit 0\n"), std::string::npos) << sOut;
    EXPECT_TRUE(std::filesystem::is_empty(oRoot.Path()));
}

}  // namespace
