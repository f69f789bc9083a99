/*
 * Forwards each call to the platform layer; the only state is m_oProcess, which OpenProgram,
 * TerminateProgram and CloseProgram share, so they belong in that order.
 */
#include "ProfilerCallsC.h"

#include "platform/Clock.h"
#include "platform/KernelProfiler.h"

void ProfilerCallsC::StartProfiling(uint32_t nIntervalUs, uint32_t nModeFlags) {
    platform::StartKernelProfiling(nIntervalUs, nModeFlags);
}

void ProfilerCallsC::StopProfiling() { platform::StopKernelProfiling(); }

bool ProfilerCallsC::StartProgram(std::wstring_view sDevicePath, std::wstring_view sCommandLine,
                                  platform::ProcessInfoT& oInfo) {
    return platform::StartProgram(sDevicePath, sCommandLine, oInfo);
}

bool ProfilerCallsC::OpenProgram(uint32_t nProcessId) { return m_oProcess.Open(nProcessId); }

int ProfilerCallsC::TerminateProgram(int nExitCode) { return m_oProcess.Terminate(nExitCode); }

void ProfilerCallsC::CloseProgram() { m_oProcess.Close(); }

// The platform qualifier matters: a plain Sleep would name this method and call itself.
void ProfilerCallsC::Sleep(uint32_t nMs) { platform::Sleep(nMs); }
