// The GSM modem's manager in the system's start-up: Init makes it (which writes the dialing
// location) and initialises it on the default port map, where the built-in modem simulator
// answers on "COM2:".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "links/RasDialerMgr.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PortMap.h"
#include "platform/Registry.h"
#include "sim/BoardStarter.h"
#include "sim/GsmStarter.h"
#include "system/SystemMgrC.h"

namespace {

TEST(SystemMgrGsm, InitMakesAndInitialisesTheModemManager) {
    platform::VirtualClock oClock;
    druvtest::TempDeviceRoot oRoot;
    ASSERT_TRUE(platform::WriteDefaultPortMap());
    sim::RegisterBoardStarter();
    sim::RegisterGsmStarter();
    platform::DebugCapture oDebug(false);
    bool bInit = false;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { bInit = SystemMgrC::getInstance()->Init(); }));
    ASSERT_TRUE(bInit);
    EXPECT_EQ(oDebug.Text().find("RasDialerMgr init failed"), std::string::npos);

    platform::RegistryKey oKey;
    ASSERT_TRUE(oKey.Open(platform::RegistryRoot::kCurrentUser, L"ControlPanel\\Dial\\Locations"));
    std::vector<uint8_t> v(512);
    uint32_t nSize = 0;
    EXPECT_EQ(oKey.ReadValue(L"0", v, nSize), platform::kRegistryOk) << "the manager was made by Init";

    // Initialised: the identity query's start powers the modem and opens "COM2:".
    bool bStarted = false;
    std::string sSerial;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] {
        bStarted = RasDialerMgr::Instance()->Start() && RasDialerMgr::Instance()->GetCGSN(sSerial);
    }));
    EXPECT_TRUE(bStarted);
    EXPECT_EQ(sSerial, "356938035643809");
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [] {
        (void)RasDialerMgr::Instance()->Stop();
        (void)SystemMgrC::getInstance()->Stop();
        (void)SystemMgrC::getInstance()->Cleanup();
        SystemMgrC::Destroy();
    }));
}

}  // namespace
