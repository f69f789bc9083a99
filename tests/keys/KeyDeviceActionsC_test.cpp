// The key actions on the device: the base/rover switch and the command queue (refused while a
// switch is under way, nothing queued without a consumer, a refused push leaves the key usable),
// and the power-off sequence.

#include "system/KeyDeviceActionsC.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "PlatformRun.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/LedDevice.h"
#include "platform/Power.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

namespace {

class KeyDeviceActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbCnfSetting.store(false);
        // The configuration database lives in the internal memory.
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        ASSERT_EQ(ConfigDatabaseC::getInstance()->resetAll(), 1);
        platform::ClearPowerRequests();
    }
    void TearDown() override { gbCnfSetting.store(false); }

    KeyDeviceActionsC Actions() {
        return KeyDeviceActionsC({[this] { return m_bConsumer; },
                                  [this](const char* psz) {
                                      m_vPushed.emplace_back(psz);
                                      return m_nPushResult;
                                  }});
    }
    void SetWorkMode(int nMode) {
        GeneralConfigC& oGeneral = ConfigDatabaseC::getInstance()->getGeneralConfig();
        oGeneral.setWorkMode(nMode);
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    bool m_bConsumer = true;
    int m_nPushResult = 1;
    std::vector<std::string> m_vPushed;
};

TEST_F(KeyDeviceActionsTest, SwitchQueuesTheOtherModeOnce) {
    KeyDeviceActionsC oActions = Actions();
    platform::DebugCapture oCapture;
    SetWorkMode(0);
    oActions.SwitchWorkMode();
    EXPECT_EQ(m_vPushed, (std::vector<std::string>{"$PQDUS,CNF,rover,1*69\r\n"}));
    EXPECT_TRUE(gbCnfSetting.load());
    EXPECT_NE(oCapture.Text().find("KeyMonitor pushToBuffer:$PQDUS,CNF,rover,1*69\r\n\n"), std::string::npos);
    // A second press while the switch is under way is refused.
    oActions.SwitchWorkMode();
    EXPECT_EQ(m_vPushed.size(), 1u);
    EXPECT_NE(oCapture.Text().find("KeyMonitor: cnf setting\r\n"), std::string::npos);
    // The CNF handler has applied rover: the next press switches back to base.
    gbCnfSetting.store(false);
    SetWorkMode(1);
    oActions.SwitchWorkMode();
    ASSERT_EQ(m_vPushed.size(), 2u);
    EXPECT_EQ(m_vPushed[1], "$PQDUS,CNF,base,1*00\r\n");
}

TEST_F(KeyDeviceActionsTest, RefusedPushLeavesTheKeyUsable) {
    KeyDeviceActionsC oActions = Actions();
    m_nPushResult = 0;
    oActions.SwitchWorkMode();
    EXPECT_EQ(m_vPushed.size(), 1u);
    EXPECT_FALSE(gbCnfSetting.load());
    m_nPushResult = 1;
    oActions.SwitchWorkMode();
    EXPECT_EQ(m_vPushed.size(), 2u);
    EXPECT_TRUE(gbCnfSetting.load());
}

TEST_F(KeyDeviceActionsTest, NoConsumerQueuesNothing) {
    KeyDeviceActionsC oActions = Actions();
    m_bConsumer = false;
    oActions.SwitchWorkMode();
    EXPECT_TRUE(m_vPushed.empty());
    EXPECT_FALSE(gbCnfSetting.load());
}

TEST_F(KeyDeviceActionsTest, ProcessQueueWithoutItsConsumerQueuesNothing) {
    // The library's own queue: its consumer is started by the Bluetooth link, not here.
    KeyDeviceActionsC oActions;
    oActions.SwitchWorkMode();
    EXPECT_FALSE(gbCnfSetting.load());
}

TEST_F(KeyDeviceActionsTest, PowerOffSequence) {
    KeyDeviceActionsC oActions = Actions();
    (void)CmdMsgHandler::getInstance();
    platform::ClearDeviceCalls("LED1:");
    platform::ClearDeviceCalls("BUZ1:");
    platform::DebugCapture oCapture;
    const uint64_t nStart = m_oClock.Now();
    ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { oActions.PowerOff(); }));
    EXPECT_GE(m_oClock.Now() - nStart, 1400u);
    EXPECT_NE(oCapture.Text().find("~~~send unlogall"), std::string::npos);
    EXPECT_EQ(platform::DeviceCalls("BUZ1:").size(), 1u);
    EXPECT_EQ(platform::PowerRequests(), (std::vector<platform::PowerRequest>{platform::PowerRequest::kPowerOff}));
    // The power-off pattern reached the driver last.
    const std::vector<uint32_t> vExpected = {2, 5, 5, 0, 0, 1, 0};
    for (uint32_t nLed = 0; nLed < vExpected.size(); ++nLed) {
        EXPECT_EQ(platform::LedMode(nLed), vExpected[nLed]) << "LED " << nLed;
    }
}

}  // namespace
