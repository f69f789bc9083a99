// The system's Start with a GNSS board that never answers: the bring-up's acknowledgement passes
// run until the process's stop request ends them; Start then returns, and Stop, Cleanup and
// Destroy end everything the start made.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"
#include "platform/SimSerial.h"
#include "platform/StopRequest.h"
#include "platform/Thread.h"
#include "system/SystemMgrC.h"

using druvtest::Count;

// Start and Stop each run on a thread of their own, because both can wait on the virtual clock
// that only this thread advances.
TEST(SystemMgrBringUp, TheStopRequestEndsASilentBoardsBringUp) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    platform::DebugCapture oDebug;
    ASSERT_TRUE(platform::WriteDefaultPortMap());
    // The board's lines go to far ends that nobody reads or answers.
    std::filesystem::create_directories(oRoot.Path() + "/Internal Memory");
    std::string sMap;
    {
        // The inner block closes the map file before it is opened again below, which empties it.
        std::ifstream oIn(platform::PortMapPath());
        std::string sLine;
        while (std::getline(oIn, sLine)) {
            // rfind with position 0 tests for a prefix, so only the lines of these two ports are
            // dropped and the other defaults are kept.
            if (sLine.rfind("TTY2:", 0) != 0 && sLine.rfind("TTY4:", 0) != 0) {
                sMap += sLine + "\n";
            }
        }
    }
    // Must be written before Init and Start, so that the system finds the silent lines when it
    // opens its ports.
    std::ofstream(platform::PortMapPath()) << sMap << "TTY2: sim:deadboard\nTTY4: sim:deadboard\n";
    auto pCommand = platform::SimSerialLine::Get("TTY2:");
    auto pCorrection = platform::SimSerialLine::Get("TTY4:");
    platform::ClearStopRequest();

    std::atomic<bool> bDone{false};
    bool bInit = false;
    bool bStart = false;
    platform::Thread oHost;
    ASSERT_TRUE(oHost.Start([&] {
        bInit = SystemMgrC::getInstance()->Init();
        bStart = bInit && SystemMgrC::getInstance()->Start();
        // Stored last: a reader that sees true may also read bInit and bStart.
        bDone.store(true);
    }));
    // The limit is virtual time, at most 12000 steps, so a Start that hangs ends in a failed check
    // and not in an endless loop.
    for (uint64_t nMs = 0; !bDone.load() && nMs < 120000; nMs += 10) {
        oClock.Advance(10);
        if (Count(oDebug.Text(), "send unlogall\r\n") == 20) {
            platform::RequestStop();
        }
    }
    ASSERT_TRUE(bDone.load()) << "Start did not return";
    EXPECT_TRUE(oHost.Join(platform::kInfinite));
    EXPECT_TRUE(bInit);
    EXPECT_TRUE(bStart);
    const std::string sText = oDebug.Text();
    // Still 20 after Start has returned, so no further pass began once the stop was requested.
    EXPECT_EQ(Count(sText, "send unlogall\r\n"), 20u);
    // The later steps of the bring-up and the recovery tasks must not begin after the stop
    // request.
    EXPECT_EQ(sText.find("try to getVersion"), std::string::npos);
    EXPECT_EQ(sText.find("starting recovery Tasks"), std::string::npos);

    std::atomic<bool> bStopped{false};
    bool bStop = false;
    bool bCleanup = false;
    platform::Thread oStop;
    ASSERT_TRUE(oStop.Start([&] {
        bStop = SystemMgrC::getInstance()->Stop();
        bCleanup = SystemMgrC::getInstance()->Cleanup();
        SystemMgrC::Destroy();
        bStopped.store(true);
    }));
    for (uint64_t nMs = 0; !bStopped.load() && nMs < 60000; nMs += 10) {
        oClock.Advance(10);
    }
    ASSERT_TRUE(bStopped.load());
    EXPECT_TRUE(oStop.Join(platform::kInfinite));
    EXPECT_TRUE(bStop);
    EXPECT_TRUE(bCleanup);
    EXPECT_TRUE(oClock.Settle());
    // The request belongs to the whole process and would otherwise stop whatever runs next in it.
    platform::ClearStopRequest();
}
