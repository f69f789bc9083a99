// One platform per process: libdruv.so loaded as druv-host loads it sees the device root, the
// clock and the stop request that this program (the host's side) set through the platform.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DevicePath.h"
#include "platform/StopRequest.h"

namespace {

class CDruvInterface;

// The library loaded through its path, as the host loads it.
class LoadedLibraryC {
public:
    LoadedLibraryC() : m_pLib(dlopen(DRUV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibraryC() = default;  // stays loaded: its threads may still run its code
    LoadedLibraryC(const LoadedLibraryC&) = delete;
    LoadedLibraryC& operator=(const LoadedLibraryC&) = delete;

    [[nodiscard]] void* Handle() const { return m_pLib; }
    template <typename FnT>
    [[nodiscard]] FnT Symbol(const char* pszName) const {
        return reinterpret_cast<FnT>(dlsym(m_pLib, pszName));
    }

private:
    void* m_pLib;
};

}  // namespace

TEST(SharedPlatform, TheLibrarySeesTheHostsRootClockAndStopRequest) {
    druvtest::TempDir oRoot;
    unsetenv("DRUV_ROOT");
    platform::SetDeviceRoot(oRoot.Path());
    platform::VirtualClock oClock;
    LoadedLibraryC oLib;
    ASSERT_NE(oLib.Handle(), nullptr) << dlerror();
    auto pfnGetInstance = oLib.Symbol<CDruvInterface* (*)()>("_ZN14CDruvInterface11GetInstanceEv");
    auto pfnMakeDir = oLib.Symbol<short (*)(CDruvInterface*, const wchar_t*)>("_ZN14CDruvInterface7makeDirEPKw");
    auto pfnWaitOnEvent = oLib.Symbol<short (*)(CDruvInterface*, long, bool, short&, short&, short&, short&, short&,
                                                short&, short&, short&)>(
        "_ZN14CDruvInterface11WaitOnEventElbRsS0_S0_S0_S0_S0_S0_S0_");
    ASSERT_NE(pfnGetInstance, nullptr);
    ASSERT_NE(pfnMakeDir, nullptr);
    ASSERT_NE(pfnWaitOnEvent, nullptr);
    CDruvInterface* poDruv = pfnGetInstance();
    ASSERT_NE(poDruv, nullptr);

    // The root: a folder the library makes lands in the root set here, with no DRUV_ROOT.
    std::filesystem::create_directories(oRoot.Path() + "/Hard Disk");
    (void)pfnMakeDir(poDruv, L"\\Hard Disk\\shared");
    EXPECT_TRUE(std::filesystem::is_directory(oRoot.Path() + "/Hard Disk/shared"));

    // The clock: the library's 10 s event wait ends when this program's virtual clock passes it.
    std::atomic<bool> bReturned{false};
    std::thread oWaiter([&] {
        short sKey = 0, sTouch = 0, sRs232 = 0, sSpare = 0, sPool = 0, sVorn = 0, sSignal = 0, sTimer = 0;
        (void)pfnWaitOnEvent(poDruv, 10000, true, sKey, sTouch, sRs232, sSpare, sPool, sVorn, sSignal, sTimer);
        bReturned = true;
    });
    EXPECT_TRUE(druvtest::WaitUntil([&] {
        oClock.Advance(1000);
        return bReturned.load();
    }));
    oWaiter.join();

    // The stop request: the one the library's code reaches is the one set here.
    auto pfnLibraryStopRequest = oLib.Symbol<platform::Event& (*)()>("_ZN8platform11StopRequestEv");
    ASSERT_NE(pfnLibraryStopRequest, nullptr);
    EXPECT_FALSE(pfnLibraryStopRequest().IsSet());
    platform::RequestStop();
    EXPECT_TRUE(pfnLibraryStopRequest().IsSet());
    EXPECT_EQ(&pfnLibraryStopRequest(), &platform::StopRequest());
    platform::ClearStopRequest();
}
