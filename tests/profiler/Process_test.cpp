// The platform roles added for the profiler: the recording kernel-profiler stand-in, starting a
// program by device path and ending it (platform/Process.h), with the flush-tool stand-in.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProfilerRecord.h"
#include "TestSupport.h"
#include "platform/KernelProfiler.h"

namespace {

using profilertest::RecordLines;
using LinesT = std::vector<std::string>;

// A fresh device root means a fresh record, so the complete list can be compared. The interval is
// recorded in decimal and the flags in hexadecimal.
TEST(KernelProfiler, RecordsStartAndStopInTheDeviceRoot) {
    druvtest::TempDeviceRoot oRoot;
    EXPECT_EQ(platform::ProfilerRecordPath(), oRoot.Path() + "/profiler-record.log");
    platform::StartKernelProfiling(211, 0x40);
    platform::StopKernelProfiling();
    platform::StartKernelProfiling(97, 4);
    EXPECT_EQ(RecordLines(), (LinesT{"profiler start interval=211 flags=0x40", "profiler stop",
                                     "profiler start interval=97 flags=0x4"}));
}

TEST(Process, StartsTheFlushToolAndEndsItWithTheExitCode) {
    druvtest::TempDeviceRoot oRoot;
    // The new root holds no programs, so the tool must be installed before it can be started.
    ASSERT_TRUE(profilertest::InstallFlushTool(oRoot.Path()));
    platform::ProcessInfoT oInfo;
    // Both the path and the arguments are given untidily on purpose: the path matches in another
    // case, and the two blanks reach the program as one separator.
    ASSERT_TRUE(platform::StartProgram(L"\\WINDOWS\\CeLogFlush.exe", L"-z  0", oInfo));
    ASSERT_NE(oInfo.nProcessId, 0u);
    unsigned nPid = 0;
    // StartProgram can return before the program has written its line, hence the wait. The process
    // id varies from run to run, so RecordLines shows it as * and hands the number out separately.
    ASSERT_TRUE(druvtest::WaitUntil([&] { return RecordLines(&nPid).size() == 1; }));
    EXPECT_EQ(RecordLines(), (LinesT{"celogflush start pid=* args=-z 0"}));
    EXPECT_EQ(nPid, oInfo.nProcessId);

    platform::Process oProcess;
    ASSERT_TRUE(oProcess.Open(oInfo.nProcessId));
    // 1 means ended. The "end" line is already in the record when the call returns, so no second
    // wait is needed.
    EXPECT_EQ(oProcess.Terminate(7), 1);
    EXPECT_EQ(RecordLines(), (LinesT{"celogflush start pid=* args=-z 0", "celogflush end exit=7"}));
    int nStatus = -1;
    // A wait time of 0 is enough because the process is already gone; the status is the code
    // passed to Terminate.
    ASSERT_TRUE(oProcess.Wait(0, nStatus));
    EXPECT_EQ(nStatus, 7);
    EXPECT_EQ(oProcess.Terminate(0), 0) << "an ended process cannot be ended again";
}

// Leaves out the wait for the start line on purpose. Both lines must still appear, so the end
// request may not overtake the program's own preparation.
TEST(Process, AnEndRequestRightAfterTheStartWaitsUntilTheProgramIsReady) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(profilertest::InstallFlushTool(oRoot.Path()));
    platform::ProcessInfoT oInfo;
    ASSERT_TRUE(platform::StartProgram(L"\\Windows\\celogflush.exe", L"-z 0", oInfo));
    platform::Process oProcess;
    ASSERT_TRUE(oProcess.Open(oInfo.nProcessId));
    EXPECT_EQ(oProcess.Terminate(0), 1);
    EXPECT_EQ(RecordLines(), (LinesT{"celogflush start pid=* args=-z 0", "celogflush end exit=0"}));
}

TEST(Process, AProgramThatIgnoresTheEndRequestIsKilledAfterTheGraceTime) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(profilertest::InstallProgram(oRoot.Path(), "/bin/sleep", "Windows/sleep.exe"));
    platform::ProcessInfoT oInfo;
    ASSERT_TRUE(platform::StartProgram(L"\\Windows\\sleep.exe", L"30", oInfo));
    platform::Process oProcess;
    ASSERT_TRUE(oProcess.Open(oInfo.nProcessId));
    // sleep writes no exit code of its own on request, so after 100 ms it is killed. That still
    // counts as ended, and the status is 128 plus signal 9, that is 137, instead of the requested
    // 0.
    EXPECT_EQ(oProcess.Terminate(0, 100), 1);
    int nStatus = 0;
    ASSERT_TRUE(oProcess.Wait(0, nStatus));
    EXPECT_EQ(nStatus, 128 + 9);
}

TEST(Process, RefusesWhatCannotBeStarted) {
    druvtest::TempDeviceRoot oRoot;
    platform::ProcessInfoT oInfo;
    EXPECT_FALSE(platform::StartProgram(L"\\Windows\\celogflush.exe", L"-z 0", oInfo)) << "missing";
    ASSERT_TRUE(profilertest::InstallFlushTool(oRoot.Path()));
    // The path would lead back to the installed tool, so it is the ".." alone that is refused.
    EXPECT_FALSE(platform::StartProgram(L"\\Windows\\..\\Windows\\celogflush.exe", L"-z 0", oInfo)) << "'..'";
    EXPECT_FALSE(platform::StartProgram(L"\\Windows", L"", oInfo)) << "a folder";
    // The installation above made the Windows folder. A file written by a plain stream has no
    // execute permission, so it exists but cannot be started.
    std::ofstream(oRoot.Path() + "/Windows/text.exe") << "not a program\n";
    EXPECT_FALSE(platform::StartProgram(L"\\Windows\\text.exe", L"", oInfo)) << "not executable";
}

TEST(Process, OpenRefusesIdsThatNameNoProcess) {
    platform::Process oProcess;
    EXPECT_FALSE(oProcess.Open(0));
    // As a signed 32-bit id this is negative. On POSIX systems zero and negative ids address
    // process groups in kill(), so neither may pass as a single process.
    EXPECT_FALSE(oProcess.Open(0x80000000u));
    EXPECT_FALSE(oProcess.IsOpen());
    // A failed Open leaves nothing to act on: Terminate answers 0 and Wait false.
    EXPECT_EQ(oProcess.Terminate(0), 0);
    int nStatus = 0;
    EXPECT_FALSE(oProcess.Wait(0, nStatus));
    EXPECT_TRUE(oProcess.Open(platform::CurrentProcessId()));
}

}  // namespace
