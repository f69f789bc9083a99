// The device status and control handlers on the cable link: sentence in, the exact reply bytes
// and the platform's state out (LED modes, recorded power requests, key states, battery, card
// space, self tests, identity).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SystemUtility/SystemUtilityC.h"
#include "TasksFixture.h"
#include "common/ProtocolText.h"
#include "links/RadioMgr.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/LedDevice.h"
#include "platform/Memory.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Power.h"
#include "platform/StorageCard.h"
#include "sim/RadioStarter.h"
#include "system/DataFlashMgr.h"
#include "system/DisplayMgr.h"
#include "system/FwVersionT.h"
#include "system/KeyMonitorC.h"
#include "system/SwitchC.h"

using taskstest::Ack;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

// Sends sentences to the device handlers over a client link, compares the reply bytes and then
// reads the platform's state to see what the handler did. The base fixture supplies the links, the
// clock and the exchange; Ask wraps a body into a sentence and sends it down the cable. LED modes,
// power source, power requests and device calls are platform state outside the fixture, so the
// tests clear or set them before they look. The derived fixture adds a simulated board and radio,
// so that the same queries can be checked with answering devices and without them.
class DeviceHandlers : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        StartLinks();
        // Cleared last, so that a test comparing the whole list sees no request left from before
        // its own sentences.
        platform::ClearPowerRequests();
    }
    // The failure switch and the power source are set through free functions and outlive the
    // fixture object; a value left behind would reach the next test in the same process. The base
    // is torn down last.
    void TearDown() override {
        platform::FailPowerStatus(false);
        platform::SetPowerSource(true, 100);
        platform::ClearPowerRequests();
        TasksFixture::TearDown();
    }
    // The default wait of 500 suits handlers that answer from local state; the self tests and the
    // version query pass more, up to 10000 for the radio.
    std::string Ask(const std::string& sBody, uint64_t nMs = 500) { return Exchange(LINK_UART, Sentence(sBody), nMs); }
};

TEST_F(DeviceHandlers, LedCodesSetTheirLedAndMode) {
    RunAdvancing([] { EXPECT_TRUE(DisplayMgr::getInstance()->Start()); });
    struct CaseT {
        const char* pszBody;
        uint32_t nLed;
        uint32_t nMode;
    };
    // The mode is not the value sent but is derived from it: code 6 with value 1 gives mode 4, an
    // offset of 3, and code 3 with value 0 gives 9. Codes 6 and 7 both act on LED 0, and the last
    // row leaves it in mode 0.
    const CaseT aCases[] = {{"PQDUS,LED,6,1", 0, 4},  {"PQDUS,LED,0,2", 1, 9},  {"PQDUS,LED,3,0", 2, 9},
                            {"PQDUS,LED,5,1", 3, 8},  {"PQDUS,LED,11,0", 4, 6}, {"PQDUS,LED,8,1", 5, 3},
                            {"PQDUS,LED,13,1", 6, 8}, {"PQDUS,LED,7,-5", 0, 0}};
    for (const CaseT& c : aCases) {
        EXPECT_EQ(Ask(c.pszBody), Ack("LED", 0)) << c.pszBody;
        EXPECT_EQ(platform::LedMode(c.nLed), c.nMode) << c.pszBody;
    }
    // Code 6 drives LED 0, so its mode is read before the refused sentences and must be the same
    // after them. Codes 14 and -1 have no LED and get 12, while a missing value gets 2.
    const uint32_t nBt = platform::LedMode(0);
    EXPECT_EQ(Ask("PQDUS,LED,14,1"), Ack("LED", 12));
    EXPECT_EQ(Ask("PQDUS,LED,-1,1"), Ack("LED", 12));
    EXPECT_EQ(Ask("PQDUS,LED,6"), Ack("LED", 2));
    EXPECT_EQ(platform::LedMode(0), nBt);
}

TEST_F(DeviceHandlers, LedValuesNearTheIntBoundsWrapAsTheDriverTakesThem) {
    RunAdvancing([] { EXPECT_TRUE(DisplayMgr::getInstance()->Start()); });
    EXPECT_EQ(Ask("PQDUS,LED,1,2147483647"), Ack("LED", 0));
    // Unsigned addition is defined past the int range: 2147483647 + 9 gives 2147483656, where a
    // signed sum would overflow.
    EXPECT_EQ(platform::LedMode(1), 2147483647u + 9u);
    EXPECT_EQ(Ask("PQDUS,LED,6,-2147483648"), Ack("LED", 0));
    // -2147483648 becomes 2147483648 as a uint32_t, and code 6 adds its 3, which gives 2147483651.
    EXPECT_EQ(platform::LedMode(0), 2147483648u + 3u);
}

TEST_F(DeviceHandlers, PowerSettingsAckThenRecordTheirRequest) {
    using platform::PowerRequest;
    EXPECT_EQ(Ask("PQDUS,PWR,3"), Ack("PWR", 0));
    EXPECT_EQ(Ask("PQDUS,PWR,5"), Ack("PWR", 0));
    // An unknown setting answers 2, but a sentence with no field at all answers 12.
    EXPECT_EQ(Ask("PQDUS,PWR,9"), Ack("PWR", 2));
    EXPECT_EQ(Ask("PQDUS,PWR"), Ack("PWR", 12));  // a set sentence needs a field
    // Settings 3 and 5 are acknowledged yet record no request, so the list is still empty here.
    EXPECT_TRUE(platform::PowerRequests().empty());
    EXPECT_EQ(Ask("PQDUS,PWR,0"), Ack("PWR", 0));
    EXPECT_EQ(platform::PowerRequests(), (std::vector<PowerRequest>{PowerRequest::kPowerOff}));
    EXPECT_EQ(Ask("PQDUS,PWR,4"), Ack("PWR", 0));
    // The list accumulates: the power-off from the sentence before is still its first entry.
    EXPECT_EQ(platform::PowerRequests(), (std::vector<PowerRequest>{PowerRequest::kPowerOff, PowerRequest::kReset}));
}

TEST_F(DeviceHandlers, KeyQueryReportsTheLastKeyState) {
    EXPECT_EQ(Ask("PQDUQ,KEY,0,200"), AppendNmeaChecksum("$PQDUR,KEY,0"));
    KeyMonitorC::getInstance()->Poll(3, 3, true);
    EXPECT_EQ(Ask("PQDUQ,KEY,0,200"), AppendNmeaChecksum("$PQDUR,KEY,3"));
    // A poll with no key down does not reset the answer; the query keeps reporting 3, the last key
    // seen, and not the current state.
    KeyMonitorC::getInstance()->Poll(0, 0, true);
    EXPECT_EQ(Ask("PQDUQ,KEY,0,200"), AppendNmeaChecksum("$PQDUR,KEY,3"));
}

TEST_F(DeviceHandlers, BatteryTenthsUnknownAndFailure) {
    platform::SetPowerSource(false, 57);
    // The charge is given in whole tenths, rounded down: 57 percent gives 5, and 100 percent gives
    // 10.
    EXPECT_EQ(Ask("PQDUQ,BAT,0,200"), AppendNmeaChecksum("$PQDUR,BAT,0,5,0,0,0,0,0"));
    platform::SetPowerSource(true, 100);
    EXPECT_EQ(Ask("PQDUQ,BAT,0,200"), AppendNmeaChecksum("$PQDUR,BAT,0,10,0,0,0,0,0"));
    platform::SetPowerSource(false, platform::kBatteryPercentUnknown);
    // An unknown charge is not reported as a failure: the field reads 25, above the 10 of a full
    // battery, so a client can tell it apart.
    EXPECT_EQ(Ask("PQDUQ,BAT,0,200"), AppendNmeaChecksum("$PQDUR,BAT,0,25,0,0,0,0,0"));
    platform::FailPowerStatus(true);
    // A failed status read still gets a full BAT reply, with -1 in the first three value fields
    // instead of an Ack.
    EXPECT_EQ(Ask("PQDUQ,BAT,0,200"), AppendNmeaChecksum("$PQDUR,BAT,0,-1,-1,-1,0,0,0"));
}

TEST_F(DeviceHandlers, CardSpaceWithTheCardInAndOut) {
    const auto Memory = [] {
        const platform::MemoryStatusT o = platform::GetMemoryStatus();
        return std::to_string(o.nTotalPhys / 1024);
    };
    platform::SetStorageCardCapacity(64ULL * 1024 * 1024);
    platform::InsertStorageCard();
    Advance(500);
    std::string sReply = Ask("PQDUQ,MST,0,200");
    // Sizes are in units of 1024 bytes, so 64 MiB reads 65536. A match of rfind at position 0
    // means "starts with"; the fields after the total memory are left unchecked.
    EXPECT_EQ(sReply.rfind("$PQDUR,MST,80,65536,0," + Memory() + ",", 0), 0u) << sReply;
    platform::RemoveStorageCard();
    Advance(500);
    sReply = Ask("PQDUQ,MST,0,200");
    EXPECT_EQ(sReply.rfind("$PQDUR,MST,80,0,0," + Memory() + ",", 0), 0u) << sReply;
    // The refusal must return on the link that asked, here Bluetooth and not the cable.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,MST,5,200")), Ack("MST", 12));
    EXPECT_EQ(Ask("PQDUQ,MST,0,4"), Ack("MST", 12));
}

TEST_F(DeviceHandlers, SelfTestsWithoutTheirDevices) {
    // The checksum is written out, so these replies are checked without the helper that builds the
    // other expected ones. The device letter directly follows PQDUR, with no TST before it.
    EXPECT_EQ(Ask("PQDUQ,TST,N", 1000), "$PQDUR,N,E*49\r\n");
    EXPECT_EQ(Ask("PQDUQ,TST,G", 4000), "$PQDUR,G,E*40\r\n");
    // An unknown device letter gets silence, not an Ack.
    EXPECT_EQ(Ask("PQDUQ,TST,X"), "");
}

TEST_F(DeviceHandlers, IdentityQueries) {
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char acHead[64];
    // The serial is padded with zeros to seven digits, so 42 would appear as 0000042.
    std::snprintf(acHead, sizeof(acHead), "$PQDUR,INF,Halcor 15,%07d,1,", static_cast<int>(nSerial));
    platform::DebugCapture oCapture;
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0,21"), Ack("INF", 8));
    // The 8 comes from the modem manager that did not start; the debug line ties the answer to
    // that cause.
    EXPECT_NE(oCapture.Text().find("RasDialerMgr start failed!\r\n"), std::string::npos);
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,1,5"), Ack("INF", 12));
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0,7"), Ack("INF", 12));
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0"), Ack("INF", 12));
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0,20"), AppendNmeaChecksum(std::string(acHead) + "20,"));
    const std::string sVersions = Ask("PQDUQ,INF,0,200,0,5", 5000);
    EXPECT_EQ(sVersions.rfind(std::string(acHead) + "5,", 0), 0u) << sVersions;
    // With no board answering, group 1 holds stars in place of its two version numbers, and the
    // reply is still sent.
    EXPECT_NE(sVersions.find(",1,**,***"), std::string::npos) << sVersions;
    int32_t nMbs = 0;
    (void)DataFlashMgr::getInstance()->GetMbsNumber(nMbs);
    char acMbs[32];
    std::snprintf(acMbs, sizeof(acMbs), "$PQDUR,MBS,%08d", static_cast<int>(nMbs));
    EXPECT_EQ(Ask("PQDUQ,MBS,0,200"), AppendNmeaChecksum(acMbs));
}

// Silence is the expected result for these three: not even a refusing Ack may come back.
TEST_F(DeviceHandlers, PrtPdoAndOnfAnswerNothing) {
    EXPECT_EQ(Ask("PQDUQ,PRT,0,200"), "");
    EXPECT_EQ(Ask("PQDUS,PDO,1"), "");
    EXPECT_EQ(Ask("PQDUS,ONF,1"), "");
}

// The self tests and the versions with their devices present: the board simulator on the board's
// port, the radio simulator on "TTY9:".
class DeviceHandlersWithDevices : public DeviceHandlers {
protected:
    void SetUp() override {
        DeviceHandlers::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // simulators would be set up for a skipped test.
        if (IsSkipped()) {
            return;
        }
        // Opened for appending, so the port lines already in the map are kept.
        std::ofstream(m_oRoot.Path() + "/ports.conf", std::ios::app) << "TTY9: sim:radio\n";
        sim::RegisterRadioStarter();
        RunAdvancing([] { EXPECT_TRUE(SwitchC::getInstance()->Init()); });
        sim::BoardSettingsT stBoard;
        stBoard.sVersionBody =
            "1,GPSCARD,\"SIMRT2\",\"SIM00000001\",\"SIM-1.00\",\"OEM061234RN0000\",\"OEM060200RB0000\","
            "\"2026/Jan/01\",\"00:00:00\"";
        m_pBoard = std::make_unique<sim::GnssBoardSimC>(stBoard);
        StartBoard();
    }

    // Made with the fixture object, before SetUp runs, so it also captures what the board's start
    // prints.
    platform::DebugCapture m_oDebug;
};

TEST_F(DeviceHandlersWithDevices, SelfTestsPassWithTheirDevices) {
    EXPECT_EQ(Ask("PQDUQ,TST,G", 4000), "$PQDUR,G,A*44\r\n");
    // The radio answers only when switched on and started.
    ASSERT_TRUE(RadioMgr::GetInstance()->Init());
    ASSERT_TRUE(RadioMgr::GetInstance()->Start());
    // Cleared after Start, so that the first call recorded belongs to the self test: it must
    // switch the radio on by itself.
    platform::ClearDeviceCalls("WMC1:");
    EXPECT_EQ(Ask("PQDUQ,TST,R", 10000), "$PQDUR,R,A*51\r\n");
    const std::vector<platform::DeviceCallT> vCalls = platform::DeviceCalls("WMC1:");
    ASSERT_FALSE(vCalls.empty());
    EXPECT_EQ(vCalls.front().nCode, platform::kModuleUhfOn);
    // One failed switch-on is enough to turn the same query's answer from A to E.
    platform::FailDeviceCode("WMC1:", platform::kModuleUhfOn, 1);
    EXPECT_EQ(Ask("PQDUQ,TST,R", 10000), "$PQDUR,R,E*55\r\n");
}

TEST_F(DeviceHandlersWithDevices, VersionsListEveryImageGroupInOrderWithTheBoardsVersion) {
    SystemUtilityC* pUtility = SystemUtilityC::getInstance();
    // These three images get fixed versions; group 1 is the board's, whose 12 and 34 are the
    // digits after "OEM06" in the first OEM field of the simulated version line.
    ASSERT_EQ(pUtility->SetImageVersion(FW_IMAGE_OS, FwVersionT{3, 4, 0, 0, 0, 0, 0}), 0);
    ASSERT_EQ(pUtility->SetImageVersion(FW_IMAGE_BOOTLOADER, FwVersionT{5, 6, 0, 0, 0, 0, 0}), 0);
    ASSERT_EQ(pUtility->SetImageVersion(FW_IMAGE_FIRSTBOOT, FwVersionT{7, 8, 0, 0, 0, 0, 0}), 0);
    int32_t nSerial = 0;
    (void)DataFlashMgr::getInstance()->GetSerialNumber(nSerial);
    char acWant[96];
    std::snprintf(acWant, sizeof(acWant), "$PQDUR,INF,Halcor 15,%07d,1,5,0,03,04,1,12,34,2,05,06,3,07,08",
                  static_cast<int>(nSerial));
    // The board is asked for its version first, then the captured line is used again.
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0,5", 5000), AppendNmeaChecksum(acWant));
    EXPECT_NE(m_oDebug.Text().find("+++++GetVersion OK: #VERSIONA,"), std::string::npos) << m_oDebug.Text();
    // Emptied so that the next search covers the second query alone.
    m_oDebug.Clear();
    EXPECT_EQ(Ask("PQDUQ,INF,0,200,0,5", 5000), AppendNmeaChecksum(acWant));
    EXPECT_EQ(m_oDebug.Text().find("GetVersion"), std::string::npos) << m_oDebug.Text();
}

}  // namespace
