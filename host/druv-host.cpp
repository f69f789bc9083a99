// The stand-in host application: prepares the device root, loads libdruv.so and runs the library
// through its exported lifecycle until SIGINT or SIGTERM.
//   druv-host [--root DIR]     (else DRUV_ROOT, else ./run/device)
//
// The host and the library share the one platform layer of the process (libdruv-platform.so):
// the device root set here is the one the library sees.

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DevicePath.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"

namespace {

const char* const kVolumes[] = {"Internal Memory", "Storage Card", "Hard Disk", "Windows", "Application Data"};
// The serial devices where field software connects.
const char* const kClientPorts[] = {"COM8:", "TTY3:"};

class CDruvInterface;

// The exported members, called through their decorated names: a member function takes its
// object as the first argument.
struct DruvApiT {
    CDruvInterface* (*pfnGetInstance)() = nullptr;
    bool (*pfnInit)(CDruvInterface*) = nullptr;
    bool (*pfnStart)(CDruvInterface*) = nullptr;
    bool (*pfnRun)(CDruvInterface*) = nullptr;
    bool (*pfnStop)(CDruvInterface*) = nullptr;
    bool (*pfnCleanup)(CDruvInterface*) = nullptr;
    void (*pfnDestroyInstance)() = nullptr;
};

int Usage() {
    std::fprintf(stderr, "usage: druv-host [--root DIR]\n");
    return 2;
}

template <typename FnT>
bool Resolve(void* pLib, const char* pszSymbol, FnT& fn) {
    void* p = dlsym(pLib, pszSymbol);
    if (p == nullptr) {
        std::fprintf(stderr, "druv-host: %s missing: %s\n", pszSymbol, dlerror());
        return false;
    }
    fn = reinterpret_cast<FnT>(p);
    return true;
}

bool LoadApi(void* pLib, DruvApiT& oApi) {
    return Resolve(pLib, "_ZN14CDruvInterface11GetInstanceEv", oApi.pfnGetInstance) &&
           Resolve(pLib, "_ZN14CDruvInterface4InitEv", oApi.pfnInit) &&
           Resolve(pLib, "_ZN14CDruvInterface5StartEv", oApi.pfnStart) &&
           Resolve(pLib, "_ZN14CDruvInterface3RunEv", oApi.pfnRun) &&
           Resolve(pLib, "_ZN14CDruvInterface4StopEv", oApi.pfnStop) &&
           Resolve(pLib, "_ZN14CDruvInterface7CleanupEv", oApi.pfnCleanup) &&
           Resolve(pLib, "_ZN14CDruvInterface15DestroyInstanceEv", oApi.pfnDestroyInstance);
}

// Creates the volumes and the default port map of a new device root.
bool PrepareRoot(const std::string& sRoot) {
    std::error_code ec;
    for (const char* pszVolume : kVolumes) {
        std::filesystem::create_directories(std::filesystem::path(sRoot) / pszVolume, ec);
        if (ec) {
            std::fprintf(stderr, "druv-host: cannot create %s/%s: %s\n", sRoot.c_str(), pszVolume,
                         ec.message().c_str());
            return false;
        }
    }
    if (!platform::WriteDefaultPortMap()) {
        std::fprintf(stderr, "druv-host: cannot write %s\n", platform::PortMapPath().c_str());
        return false;
    }
    return true;
}

// Prints the pseudo-terminals of the client ports that the library has opened.
void PrintClientPorts() {
    std::vector<platform::PortBindingT> vBindings;
    std::string sError;
    if (platform::ReadPortMap(vBindings, sError) != platform::kSerialOpenOk) {
        std::fprintf(stderr, "druv-host: %s\n", sError.c_str());
        return;
    }
    for (const char* pszPort : kClientPorts) {
        const platform::PortBindingT* pBinding = platform::FindPortBinding(vBindings, pszPort);
        std::error_code ec;
        if (pBinding != nullptr && pBinding->eBackEnd == platform::PORT_BACKEND::PORT_PTY &&
            std::filesystem::exists(pBinding->sTarget, ec)) {
            std::printf("druv-host: field software connects to %s at %s\n", pszPort, pBinding->sTarget.c_str());
        }
    }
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
    if (!PrepareRoot(sRoot)) {
        return 1;
    }

    // Every thread the library starts inherits this mask, so the signals reach sigwait below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::printf("druv-host: device root %s\n", sRoot.c_str());
    void* pLib = dlopen(DRUV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (pLib == nullptr) {
        std::fprintf(stderr, "druv-host: cannot load %s: %s\n", DRUV_LIBRARY_PATH, dlerror());
        return 1;
    }
    DruvApiT oApi;
    if (!LoadApi(pLib, oApi)) {
        return 1;
    }
    CDruvInterface* poDruv = oApi.pfnGetInstance();
    if (poDruv == nullptr) {
        std::fprintf(stderr, "druv-host: GetInstance failed\n");
        return 1;
    }
    if (!oApi.pfnInit(poDruv)) {
        std::printf("druv-host: Init failed\n");
        oApi.pfnDestroyInstance();
        return 1;
    }
    std::printf("druv-host: Init done\n");
    if (!oApi.pfnStart(poDruv)) {
        std::printf("druv-host: Start failed\n");
        (void)oApi.pfnStop(poDruv);
        (void)oApi.pfnCleanup(poDruv);
        oApi.pfnDestroyInstance();
        return 1;
    }
    std::printf("druv-host: Start done\n");
    (void)oApi.pfnRun(poDruv);
    std::printf("druv-host: Run done\n");
    PrintClientPorts();
    std::printf("druv-host: ready (Ctrl-C to stop)\n");
    std::fflush(stdout);

    int nSignal = 0;
    sigwait(&set, &nSignal);
    std::printf("druv-host: %s received\n", nSignal == SIGINT ? "SIGINT" : "SIGTERM");
    std::printf("druv-host: Stop %s\n", oApi.pfnStop(poDruv) ? "done" : "failed");
    std::printf("druv-host: Cleanup %s\n", oApi.pfnCleanup(poDruv) ? "done" : "failed");
    oApi.pfnDestroyInstance();
    std::printf("druv-host: DestroyInstance done\n");
    std::printf("druv-host: stopped\n");
    // The library stays loaded: threads that run until the process ends still execute its code.
    return 0;
}
