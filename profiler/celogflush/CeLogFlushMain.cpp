// Stand-in for the device's CeLog flush tool ("\Windows\celogflush.exe"), which the profiler
// starts in perfalyzer mode with "-z 0" and ends again. It flushes nothing: it records its start
// (process id and arguments) in the profiler's recording file (see platform/KernelProfiler.h),
// waits until it is ended, records its end with the exit code it was given, and exits with it.
// Tests install a copy of it into a device root as "Windows/celogflush.exe".

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/KernelProfiler.h"
#include "platform/Process.h"

namespace {

const char kHelp[] =
    "usage: celogflush [ARGUMENTS...]\n"
    "Stand-in for the device's CeLog flush tool, which `profiler -mode l` starts as\n"
    "<device root>/Windows/celogflush.exe with \"-z 0\" and ends again. It flushes nothing and\n"
    "writes no log file: it appends \"celogflush start pid=PID args=ARGUMENTS\" to\n"
    "<device root>/profiler-record.log, waits until it is ended (SIGTERM, as the profiler ends\n"
    "it), appends \"celogflush end exit=CODE\" and exits with that code. The device root is\n"
    "DRUV_ROOT, else ./run/device.\n"
    "  --help  this text (nothing is recorded)\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::string sArgs;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            sArgs.push_back(' ');
        }
        sArgs += argv[i];
    }
    if (!platform::AppendProfilerRecord("celogflush start pid=" + std::to_string(platform::CurrentProcessId()) + " args=" + sArgs)) {
        return 1;
    }
    const int nExit = platform::WaitForEndRequest();
    (void)platform::AppendProfilerRecord("celogflush end exit=" + std::to_string(nExit));
    return nExit;
}
