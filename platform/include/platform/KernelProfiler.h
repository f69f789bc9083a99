#pragma once
// Recording stand-in for the device's kernel profiler. The host has no kernel profiler: each
// start and stop call appends one line to the recording file "<device root>/profiler-record.log"
// (ProfilerRecordPath), so that a test can read what a program asked for after it ended. The
// CeLog flush-tool stand-in ("celogflush", built in profiler/) appends its lines to the same file.
//
// Lines, each ended by '\n' and appended with one write, so that the lines of several processes
// never interleave:
//   "profiler start interval=211 flags=0x40"   start call: interval in µs, mode flags in hex
//   "profiler stop"                             stop call
//   "celogflush start pid=4242 args=-z 0"       flush tool started: its process id, its arguments
//   "celogflush end exit=0"                     flush tool ended by its end request, with the code
// The file is never truncated here; a test starts from a fresh device root. Each recorded call
// also says on the debug output what it did ("kernel profiler: started, interval 211 us, mode
// flags 0x4; recorded in PATH"), which a program without a log file shows on standard error.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kProfilerRecordName = "profiler-record.log";

// The host path of the recording file in the current device root.
[[nodiscard]] std::string ProfilerRecordPath();

// Starts profiling with a sampling interval of nIntervalUs microseconds and the mode flags
// nModeFlags (4 monte carlo, 5 system call, 6 kernel call, 0x40 CeLog); records the call. A
// recording that cannot be written is reported on the debug output.
void StartKernelProfiling(uint32_t nIntervalUs, uint32_t nModeFlags);
// Stops profiling; records the call.
void StopKernelProfiling();

// Appends sLine and '\n' to the recording file, creating the file and the device root when
// missing. Returns false when the file cannot be written.
[[nodiscard]] bool AppendProfilerRecord(std::string_view sLine);

}  // namespace platform
