#pragma once
// The profiler program: reads its command line, prints help and messages to its
// output with fprintf, starts or stops the kernel profiler or profiles for a fixed time in one of
// four modes, and in the CeLog mode starts the flush tool and ends it again when profiling stops.
// Runs on the program's one thread; uses the calls object and the output it is given.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "ProfilerArgsC.h"
#include "ProfilerCallsC.h"
#include "platform/Process.h"

class ProfilerC {
public:
    // Exit codes (the status byte on Linux is the code modulo 256: 255 to 252).
    static constexpr int kExitDone = 0;        // the action was carried out
    static constexpr int kExitNoAction = -1;   // no start, stop or auto option; help printed
    static constexpr int kExitBadMode = -2;    // bad "-mode" value, or the flush tool did not start
    static constexpr int kExitModeValues = -3; // "-mode" without exactly one value; help printed
    static constexpr int kExitBadValue = -4;   // "-i" below 1 or a negative "-auto"; message and help

    static constexpr uint32_t kDefaultIntervalUs = 211;
    static constexpr uint32_t kDefaultAutoMs = 10000;
    static constexpr uint32_t kModeMonteCarlo = 4;
    static constexpr uint32_t kModeSystemCall = 5;
    static constexpr uint32_t kModeKernelCall = 6;
    static constexpr uint32_t kModeCeLog = 0x40;

    ProfilerC(ProfilerCallsC& oCalls, FILE* pOut) : m_oCalls(oCalls), m_pOut(pOut) {}

    // Runs the main sequence on sCommandLine (without the program name); returns the exit code.
    [[nodiscard]] int Run(std::wstring_view sCommandLine);

    // atoi with the value clamped to the int range instead of overflowing: leading white space,
    // an optional sign, then digits; 0 when there are none.
    [[nodiscard]] static int Atoi(std::string_view sText);

private:
    enum ACTION { ACTION_NONE, ACTION_START, ACTION_STOP, ACTION_AUTO };

    void Print(const char* pszText);
    void PrintHelp();
    void PrintParameterError();  // "\r\n", "Error in parameter list\r\n", then the help text
    [[nodiscard]] bool StartFlushTool();
    void EndFlushTool();

    ProfilerCallsC& m_oCalls;
    FILE* m_pOut;
    ProfilerArgsC m_oArgs;
    bool m_bFlushToolStarted = false;  // this run started the flush tool
    platform::ProcessInfoT m_oFlushTool;
};
