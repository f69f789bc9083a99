// The external radio's board port from its stored "EXT_RADIO" row. A binary of its own: the store
// is opened once per process, in the device root of the first test that uses it, so a row saved
// by a later test of a larger binary would go nowhere.

#include <gtest/gtest.h>

#include "LinkTestFixture.h"
#include "gnss/WorkModeHandlerC.h"
#include "platform/Device.h"
#include "platform/ModulePowerDevice.h"
#include "store/ConfigDatabaseC.h"
#include "store/PortConfigC.h"
#include "system/SwitchC.h"

namespace {

class ExternalRadioRow : public linktest::LinkFixture {};

}  // namespace

TEST_F(ExternalRadioRow, SetsTheBoardsRadioPortToTheStoredSettings) {
    (void)RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
    StartBoardLink();
    PortConfigC oRow(ConfigDatabaseC::getInstance()->getDBMgr());
    oRow.setName("EXT_RADIO");
    oRow.setBaudRate(38400);
    oRow.setParity(1);
    ASSERT_EQ(oRow.save(), 1);
    m_pBoard->ClearCommands();
    platform::ClearDeviceCalls("WMC1:");
    (void)RunAdvancing([] { WorkModeHandlerC().setupExternalRadio(); });
    const std::vector<platform::DeviceCallT> vCalls = platform::DeviceCalls("WMC1:");
    ASSERT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls[0].nCode, platform::kModuleSetSwitchMode);
    EXPECT_EQ(platform::ModulePowerState().nSwitchMode, 3u);
    EXPECT_EQ(m_pBoard->CommandTexts(), std::vector<std::string>{"serialconfig com2 38400 E 8 1 n off"});
}
