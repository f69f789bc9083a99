// The stand-in host application: prepares the device root and runs until SIGINT or SIGTERM.
//   druv-host [--root DIR]     (else DRUV_ROOT, else ./run/device)

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/DevicePath.h"

namespace {
const char* const kVolumes[] = {"Internal Memory", "Storage Card", "Hard Disk", "Windows", "Application Data"};

int Usage() {
    std::fprintf(stderr, "usage: druv-host [--root DIR]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            platform::SetDeviceRoot(argv[++i]);
        } else {
            return Usage();
        }
    }
    const std::string sRoot = platform::DeviceRoot();
    std::error_code ec;
    for (const char* pszVolume : kVolumes) {
        std::filesystem::create_directories(std::filesystem::path(sRoot) / pszVolume, ec);
        if (ec) {
            std::fprintf(stderr, "druv-host: cannot create %s/%s: %s\n", sRoot.c_str(), pszVolume,
                         ec.message().c_str());
            return 1;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::printf("druv-host: device root %s\ndruv-host: ready (Ctrl-C to stop)\n", sRoot.c_str());
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&set, &nSignal);
    std::printf("druv-host: stopped\n");
    return 0;
}
