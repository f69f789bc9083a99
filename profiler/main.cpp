// The profiler program: on the device it receives one command line; here the arguments are joined
// with single blanks into that line and split again as on the device.

#include <cstdio>
#include <string>

#include "ProfilerC.h"
#include "ProfilerCallsC.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    std::string sCommandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            sCommandLine.push_back(' ');
        }
        sCommandLine += argv[i];
    }
    ProfilerCallsC oCalls;
    ProfilerC oProfiler(oCalls, stdout);
    const int nExit = oProfiler.Run(platform::Utf8ToWide(sCommandLine));
    std::fflush(stdout);
    return nExit;
}
