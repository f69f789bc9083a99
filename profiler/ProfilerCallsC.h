#pragma once
// The platform calls that the profiler makes: the kernel profiler's
// start and stop calls, starting the CeLog flush tool, opening and ending it, and Sleep. This
// class makes the real calls through the platform layer; tests derive from it and record instead.
// Used on the program's one thread; owns the process opened by OpenProgram.

#include <cstdint>
#include <string_view>

#include "platform/Process.h"

class ProfilerCallsC {
public:
    virtual ~ProfilerCallsC() = default;

    // The kernel profiler's start call: interval in µs, mode flags.
    virtual void StartProfiling(uint32_t nIntervalUs, uint32_t nModeFlags);
    // The kernel profiler's stop call.
    virtual void StopProfiling();
    // Process creation without inherited handles and with a console of its own. Returns true and
    // fills oInfo when the program was started.
    [[nodiscard]] virtual bool StartProgram(std::wstring_view sDevicePath, std::wstring_view sCommandLine,
                                            platform::ProcessInfoT& oInfo);
    // Opens the process nProcessId (with full access) for ending it. Returns false when it cannot
    // be opened.
    [[nodiscard]] virtual bool OpenProgram(uint32_t nProcessId);
    // Ends the opened process with nExitCode. Returns 1 when it was ended, 0 otherwise.
    [[nodiscard]] virtual int TerminateProgram(int nExitCode);
    // Releases the opened process.
    virtual void CloseProgram();
    // Waits nMs on the process clock (not a busy wait).
    virtual void Sleep(uint32_t nMs);

private:
    platform::Process m_oProcess;
};
