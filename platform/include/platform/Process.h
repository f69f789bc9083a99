#pragma once
// Programs of the device, started by device path and ended again. "\Windows\celogflush.exe" maps
// through the device root (MapDevicePath) to a host executable; the profiler starts its CeLog
// flush tool this way and ends it with Terminate.
//
// A started program gets nothing of ours: its standard input, output and error are /dev/null, no
// other descriptor is passed on, it runs in a session of its own (as with a console of its own)
// and DRUV_ROOT in its environment names this process's device root, so both share one root.
//
// It starts with its end request (SIGTERM) held back, so that a Terminate that follows the start
// at once cannot end it before it is ready. A program that ends cleanly calls WaitForEndRequest
// once ready; any other program is ended outright when Terminate's grace time runs out.
// The waits here run in real time: the other process does not follow the virtual clock.

#include <cstdint>
#include <string_view>

namespace platform {

// What StartProgram returns about the program it started.
struct ProcessInfoT {
    uint32_t nProcessId = 0;
};

// Starts the program at sDevicePath with the arguments in sCommandLine (split at runs of blanks;
// quotes have no meaning). Returns true and fills oInfo once the program runs; false when the
// path does not map into the device root, names no executable file, or the host refused.
[[nodiscard]] bool StartProgram(std::wstring_view sDevicePath, std::wstring_view sCommandLine, ProcessInfoT& oInfo);

// The id of this process.
[[nodiscard]] uint32_t CurrentProcessId();

// In a program started by StartProgram: lets the held-back end request through and blocks until
// an end request arrives. Returns the exit code it carries (Terminate's nExitCode; 0 for a plain
// SIGTERM from elsewhere). The caller then records what it must and returns that code.
[[nodiscard]] int WaitForEndRequest();

// One opened process, by id. Closing (or destroying) the object does not end the process.
class Process {
public:
    static constexpr uint32_t kTerminateGraceMs = 5000;

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Opens the running process nProcessId. Returns false for id 0, an id out of range, a
    // process that does not exist or one this process may not signal.
    [[nodiscard]] bool Open(uint32_t nProcessId);
    [[nodiscard]] bool IsOpen() const { return m_nPid > 0; }
    // Ends the process: sends it the end request carrying nExitCode, waits up to nGraceMs for it
    // to end, then kills it outright. Returns 1 when the process ended, 0 when the object is not
    // open, the process had already been waited for or is gone, or it could not be ended.
    [[nodiscard]] int Terminate(int nExitCode, uint32_t nGraceMs = kTerminateGraceMs);
    // Waits up to nTimeoutMs for the process to end. Returns true when it ended; nExitStatus is
    // then its exit code, 128 + the signal number when a signal ended it, or -1 when it is not a
    // child of this process (its status cannot be known).
    [[nodiscard]] bool Wait(uint32_t nTimeoutMs, int& nExitStatus);
    void Close();

private:
    bool PollEnded();

    int m_nPid = 0;  // 0 when not open
    bool m_bEnded = false;
    int m_nExitStatus = -1;
};

}  // namespace platform
