/*
 * The tests switch the modules through SwitchC and compare its answers and power flags with what
 * the "WMC1:" driver saw. Init must succeed before a switch call can reach the driver. Init and
 * switchModeSet pause on the process clock, so they run on another thread while the test advances
 * the virtual clock. Driver failures are set per code and count, and one failure is used up by one
 * call.
 */
#include "system/SwitchC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Thread.h"
#include "PlatformRun.h"

namespace {

// Reads the mode from the first four bytes of the input, so it may be used only on calls that
// carry a mode.
uint32_t ModeOf(const platform::DeviceCallT& c) {
    uint32_t n = 0;
    std::memcpy(&n, c.vInput.data(), sizeof(n));
    return n;
}

TEST(SwitchC, RefusedPowerOnLeavesTheFlag) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    SwitchC* pSwitch = SwitchC::getInstance();
    bool bInit = false;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = pSwitch->Init(); }));
    ASSERT_TRUE(bInit);

    platform::FailDeviceCode("WMC1:", platform::kModuleGsmOn, 1);
    // The flag follows the driver's answer and not the request: a refused power-on leaves it
    // false, and the same call made again succeeds because the one failure is used up.
    EXPECT_FALSE(pSwitch->switchONGSM());
    EXPECT_FALSE(pSwitch->GetGSMPowerStatus());
    EXPECT_FALSE(platform::ModulePowerState().bGsmOn);
    EXPECT_TRUE(pSwitch->switchONGSM());
    EXPECT_TRUE(pSwitch->GetGSMPowerStatus());

    platform::FailDeviceCode("WMC1:", platform::kModuleGsmOff, 1);
    EXPECT_FALSE(pSwitch->switchOFFGSM());
    // After a refused power-off the module still has power, so the flag must stay true.
    EXPECT_TRUE(pSwitch->GetGSMPowerStatus());
    EXPECT_TRUE(pSwitch->switchOFFGSM());
    EXPECT_FALSE(pSwitch->GetGSMPowerStatus());

    EXPECT_TRUE(pSwitch->switchONUHF());
    EXPECT_TRUE(pSwitch->GetUHFPowerStatus());
    platform::FailDeviceCode("WMC1:", platform::kModuleUhfOff, 1);
    EXPECT_FALSE(pSwitch->switchOFFUHF());
    EXPECT_TRUE(pSwitch->GetUHFPowerStatus());
}

TEST(SwitchC, InitSetsModeZeroAndFailsWithoutTheDevice) {
    // The switch opens its device when it is created: a fresh process shows the refused open.
    druvtest::InFreshProcess([] {
        druvtest::TempDeviceRoot oRoot;
        platform::VirtualClock oClock;
        SwitchC* pSwitch = SwitchC::getInstance();
        // Set after the instance exists and still enough to make Init fail, so Init itself depends
        // on opening the device.
        platform::RefuseDeviceOpen("WMC1:", true);
        // Starts as true so that the false below must come from Init.
        bool bInit = true;
        ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = pSwitch->Init(); }));
        EXPECT_FALSE(bInit);
        EXPECT_FALSE(pSwitch->switchONUHF());
        EXPECT_TRUE(platform::DeviceCalls("WMC1:").empty());

        platform::RefuseDeviceOpen("WMC1:", false);
        // A failed Init is not final: the same instance can be initialised again once the device
        // opens.
        ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = pSwitch->Init(); }));
        EXPECT_TRUE(bInit);
        const auto vCalls = platform::DeviceCalls("WMC1:");
        ASSERT_EQ(vCalls.size(), 1u);
        EXPECT_EQ(vCalls[0].nCode, platform::kModuleSetSwitchMode);
        EXPECT_EQ(ModeOf(vCalls[0]), 0u);
    });
}

TEST(SwitchC, ResetPrintsItsResult) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    SwitchC* pSwitch = SwitchC::getInstance();
    bool bInit = false;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = pSwitch->Init(); }));
    std::vector<platform::ModulePowerEvent> vEvents;
    // The listener writes to the local vEvents, so it must be removed before the test returns. The
    // checks up to the removal are EXPECTs, since an ASSERT could leave with the listener still
    // registered.
    const uint64_t nToken =
        platform::AddModulePowerListener([&](platform::ModulePowerEvent e, uint32_t) { vEvents.push_back(e); });
    platform::DebugCapture oCapture;
    EXPECT_TRUE(pSwitch->resetNovatel());
    platform::FailDeviceCode("WMC1:", platform::kModuleResetBoard, 1);
    EXPECT_FALSE(pSwitch->resetNovatel());
    EXPECT_EQ(oCapture.Text(), "reset Novatel:1\nreset Novatel:0\n");
    // Only the accepted reset counts and raises an event; the refused one is merely printed as 0.
    EXPECT_EQ(platform::ModulePowerState().nBoardResets, 1u);
    EXPECT_EQ(vEvents, std::vector<platform::ModulePowerEvent>{platform::ModulePowerEvent::kBoardReset});
    platform::RemoveModulePowerListener(nToken);
}

TEST(SwitchC, ModesFromTwoThreadsKeepOrderAndSpacing) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    SwitchC* pSwitch = SwitchC::getInstance();
    bool bInit = false;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = pSwitch->Init(); }));
    // Init has already sent mode 0, which would spoil the counts below.
    platform::ClearDeviceCalls("WMC1:");

    platform::Thread oFirst;
    platform::Thread oSecond;
    ASSERT_TRUE(oFirst.Start([&] { (void)pSwitch->switchModeSet(1); }));
    ASSERT_TRUE(oClock.Settle());  // the first thread holds the lock in its pause
    ASSERT_TRUE(oSecond.Start([&] { (void)pSwitch->switchModeSet(2); }));
    ASSERT_TRUE(oClock.Settle());  // the second waits for the lock
    // The second mode is not sent yet, because the first thread keeps the lock through its pause
    // after sending.
    ASSERT_EQ(platform::DeviceCalls("WMC1:").size(), 1u);
    // At most 25 steps of 10 ms, 250 ms in all, which leaves room for two pauses of 100 ms.
    // Joining without this would wait for threads that sleep on a clock nobody moves.
    for (int i = 0; i < 25 && (oFirst.IsRunning() || oSecond.IsRunning()); ++i) {
        oClock.Advance(10);
    }
    ASSERT_TRUE(oFirst.Join(1000));
    ASSERT_TRUE(oSecond.Join(1000));

    const auto vCalls = platform::DeviceCalls("WMC1:");
    ASSERT_EQ(vCalls.size(), 2u);
    EXPECT_EQ(ModeOf(vCalls[0]), 1u);
    EXPECT_EQ(ModeOf(vCalls[1]), 2u);
    // The times are virtual, so the distance does not depend on how fast the machine runs.
    EXPECT_GE(vCalls[1].nTimeMs - vCalls[0].nTimeMs, 100u);
    EXPECT_EQ(platform::ModulePowerState().nSwitchMode, 2u);
}

}  // namespace
