// Stand-in for the device's CeLog flush tool ("\Windows\celogflush.exe"), which the profiler
// starts in perfalyzer mode with "-z 0" and ends again. It flushes nothing: it records its start
// (process id and arguments) in the profiler's recording file (see platform/KernelProfiler.h),
// waits until it is ended, records its end with the exit code it was given, and exits with it.
// Tests install a copy of it into a device root as "Windows/celogflush.exe".

#include <string>

#include "platform/KernelProfiler.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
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
