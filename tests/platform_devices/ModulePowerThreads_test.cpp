// The module-power driver's listeners against the threads that request and remove them.

#include <gtest/gtest.h>

#include <atomic>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Thread.h"

namespace {

// A listener still running on the requesting thread holds up its removal: once
// RemoveModulePowerListener returns, the listener has ended and what it uses may go.
TEST(ModulePowerDevice, RemovalWaitsForTheListenerStillRunning) {
    druvtest::TempDeviceRoot oRoot;
    platform::Event oEntered(true, false);
    platform::Event oRelease(true, false);
    std::atomic<bool> bListenerDone{false};
    std::atomic<bool> bRemoved{false};
    std::atomic<bool> bDoneAtRemoval{false};
    const uint64_t nToken = platform::AddModulePowerListener([&](platform::ModulePowerEvent, uint32_t) {
        oEntered.Set();
        (void)platform::WaitOne(oRelease, platform::kInfinite);
        bListenerDone = true;
    });
    platform::DeviceHandle h = platform::OpenDevice("WMC1:");
    platform::Thread oRequester;
    ASSERT_TRUE(oRequester.Start(
        [&] { EXPECT_TRUE(platform::DeviceControl(h, platform::kModuleUhfOn, nullptr, 0, nullptr, 0, nullptr)); }));
    ASSERT_TRUE(platform::WaitOne(oEntered, 5000));

    platform::Thread oRemover;
    ASSERT_TRUE(oRemover.Start([&] {
        platform::RemoveModulePowerListener(nToken);
        bDoneAtRemoval = bListenerDone.load();
        bRemoved = true;
    }));
    platform::Sleep(100);
    EXPECT_FALSE(bRemoved.load());
    oRelease.Set();
    ASSERT_TRUE(oRemover.Join(5000));
    ASSERT_TRUE(oRequester.Join(5000));
    EXPECT_TRUE(bDoneAtRemoval.load());
}

}  // namespace
