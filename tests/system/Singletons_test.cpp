// The device services' singletons reached first by several threads at once (the system thread
// and a host call): every thread gets the one instance.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>

#include "SystemUtility/SystemUtilityC.h"
#include "TestSupport.h"
#include "platform/Thread.h"
#include "system/BuzzerMgr.h"
#include "system/DataFlashMgr.h"
#include "system/DisplayMgr.h"
#include "system/FSMgrC.h"
#include "system/SwitchC.h"

namespace {

constexpr size_t kThreads = 6;

// Runs fnGet on kThreads threads released together; true when all got the same pointer.
bool AllGetTheSame(const std::function<const void*()>& fnGet) {
    std::atomic<bool> bGo{false};
    std::array<const void*, kThreads> aGot{};
    std::array<platform::Thread, kThreads> aThreads;
    for (size_t n = 0; n < kThreads; ++n) {
        EXPECT_TRUE(aThreads[n].Start([&, n] {
            while (!bGo.load()) {
            }
            aGot[n] = fnGet();
        }));
    }
    bGo.store(true);
    for (platform::Thread& t : aThreads) {
        EXPECT_TRUE(t.Join(platform::kInfinite));
    }
    for (const void* p : aGot) {
        if (p == nullptr || p != aGot[0]) {
            return false;
        }
    }
    return true;
}

TEST(Singletons, ThreadsReachingThemFirstAtOnceShareOneInstance) {
    druvtest::TempDeviceRoot oRoot;
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(FSMgrC::getInstance()); }));
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(DisplayMgr::getInstance()); }));
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(SwitchC::getInstance()); }));
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(DataFlashMgr::getInstance()); }));
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(BuzzerMgr::getInstance()); }));
    EXPECT_TRUE(AllGetTheSame([] { return static_cast<const void*>(SystemUtilityC::getInstance()); }));
}

}  // namespace
