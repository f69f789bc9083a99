/*
 * Reads the profiler's recording file into lines that can be compared with fixed text, and copies
 * host programs into a temporary device root. The process id differs on each run, so it is masked
 * in the lines and handed back separately.
 */
#include "ProfilerRecord.h"

#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "platform/KernelProfiler.h"

namespace fs = std::filesystem;

namespace profilertest {

std::vector<std::string> RecordLines(unsigned* pnPid) {
    std::istringstream ss(druvtest::ReadHostFile(platform::ProfilerRecordPath()));
    std::vector<std::string> v;
    // Three groups split "celogflush start pid=42 args=-z 0" into the text before the number, "42"
    // and the rest, which gives "celogflush start pid=* args=-z 0".
    const std::regex rePid("^(celogflush start pid=)([0-9]+)(.*)$");
    for (std::string s; std::getline(ss, s);) {
        std::smatch m;
        if (std::regex_match(s, m, rePid)) {
            if (pnPid != nullptr) {
                *pnPid = static_cast<unsigned>(std::stoul(m[2].str()));
            }
            s = m[1].str() + "*" + m[3].str();
        }
        v.push_back(s);
    }
    return v;
}

bool InstallProgram(const std::string& sRoot, const std::string& sHostExe, const std::string& sRelative) {
    std::error_code ec;
    const fs::path pTarget = fs::path(sRoot) / sRelative;
    fs::create_directories(pTarget.parent_path(), ec);
    // This call sets ec afresh, so a failure to create the directories shows up only through the
    // copy failing.
    fs::copy_file(sHostExe, pTarget, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool InstallFlushTool(const std::string& sRoot) {
    return InstallProgram(sRoot, DRUV_CELOGFLUSH_EXE, "Windows/celogflush.exe");
}

}  // namespace profilertest
