#pragma once
// Test helpers for the profiler's recording file and for installing the flush-tool stand-in.

#include <filesystem>
#include <string>
#include <vector>

namespace profilertest {

// The recording file's lines; the process id of "celogflush start pid=N ..." becomes "pid=*" and
// is returned in *pnPid when asked for.
std::vector<std::string> RecordLines(unsigned* pnPid = nullptr);
// Copies the built celogflush into the device root as "Windows/celogflush.exe" (a copy: the root
// refuses links that lead outside it).
bool InstallFlushTool(const std::string& sRoot);
// Copies any host executable into the device root at sRelative.
bool InstallProgram(const std::string& sRoot, const std::string& sHostExe, const std::string& sRelative);

}  // namespace profilertest
