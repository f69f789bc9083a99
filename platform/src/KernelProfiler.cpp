#include "platform/KernelProfiler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/Debug.h"
#include "platform/DevicePath.h"

namespace platform {

std::string ProfilerRecordPath() {
    return (std::filesystem::path(DeviceRoot()) / std::string(kProfilerRecordName)).string();
}

bool AppendProfilerRecord(std::string_view sLine) {
    std::error_code ec;
    // The error code is not looked at: if the folder is still missing, the open below fails and
    // reports it.
    std::filesystem::create_directories(DeviceRoot(), ec);
    const std::string sPath = ProfilerRecordPath();
    const int fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::string sText(sLine);
    sText.push_back('\n');
    // One write per line: O_APPEND keeps the lines of several processes whole.
    const ssize_t n = ::write(fd, sText.data(), sText.size());
    ::close(fd);
    return n == static_cast<ssize_t>(sText.size());
}

void StartKernelProfiling(uint32_t nIntervalUs, uint32_t nModeFlags) {
    char acLine[80];
    std::snprintf(acLine, sizeof(acLine), "profiler start interval=%u flags=0x%x", nIntervalUs, nModeFlags);
    if (!AppendProfilerRecord(acLine)) {
        DebugPrintf("KernelProfiler::StartKernelProfiling: cannot write %s\n", ProfilerRecordPath().c_str());
        return;
    }
    DebugPrintf("kernel profiler: started, interval %u us, mode flags 0x%x; recorded in %s\n", nIntervalUs,
                nModeFlags, ProfilerRecordPath().c_str());
}

void StopKernelProfiling() {
    if (!AppendProfilerRecord("profiler stop")) {
        DebugPrintf("KernelProfiler::StopKernelProfiling: cannot write %s\n", ProfilerRecordPath().c_str());
        return;
    }
    DebugPrintf("kernel profiler: stopped; recorded in %s\n", ProfilerRecordPath().c_str());
}

}  // namespace platform
