// The key actions on the device: the base/rover switch and the command queue (refused while a
// switch is under way, nothing queued without a consumer, a refused push leaves the key usable),
// each release action's effect and none of the others', and the power-off sequence step by step.

#include "system/KeyDeviceActionsC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlatformRun.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/LedDevice.h"
#include "gnss/GPSDataComC.h"
#include "links/NtripHandlerC.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Power.h"
#include "platform/SimSerial.h"
#include "platform/StorageCard.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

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

// A position the board reported (a simulator's line with its CRC): a single fix.
constexpr const char* kBestPos =
    "#BESTPOSA,COM3,0,80.0,FINESTEERING,2399,345685.000,02000000,0000,16809;SOL_COMPUTED,SINGLE,47.37653210000,"
    "8.54812340000,408.2500,47.6000,WGS84,1.2000,1.0000,2.4000,\"\",0.000,0.000,10,10,10,10,0,00,00,01*4dbd2975";

// The board commands the handler wrote ("m_pCommGPS->write(...)" lines), without their CR LF.
std::vector<std::string> BoardCommands(const std::string& sDebug) {
    std::vector<std::string> v;
    const std::string sHead = "m_pCommGPS->write(";
    for (size_t i = sDebug.find(sHead); i != std::string::npos; i = sDebug.find(sHead, i + 1)) {
        const size_t nStart = i + sHead.size();
        v.push_back(sDebug.substr(nStart, sDebug.find("\r\n)", nStart) - nStart));
    }
    return v;
}

// What a release action did to the device.
struct EffectsT {
    std::vector<std::string> vBoard;                     // board commands, in order
    bool bCardFormatted = false;                         // the card's files are gone
    bool bTablesCleared = false;                         // the stored task is gone
    std::vector<platform::PowerRequest> vPower;          // recorded power requests
    std::vector<platform::ModulePowerEvent> vRadio;      // radio power switched, in order
    NTRIP_MODE eNtrip = NM_None;                         // the NTRIP worker's job
    double dBaseLatitude = 0.0;                          // the stored base position
};

struct ActionCaseT {
    const char* pszName;
    KEY_SELECTION eSelection;
    int nWorkMode;
    EffectsT oExpected;
};

std::vector<std::string> FixPositionCommands() {
    const std::string sFix = "fix position 47.37653210000 8.54812340000 408.25000000000";
    return {"fix none", sFix, sFix};
}

std::vector<std::string> AlmanacResetCommands() {
    std::vector<std::string> v;
    for (const char* psz : {"gpsalmanac", "gpsephem", "gloalmanac", "gloephem", "bdsalmanac", "bdsephemeris",
                            "sbasalmanac", "galfnav_eph", "galinav_eph", "galfnav_alm", "galinav_alm", "qzssalmanac",
                            "qzssephemeris"}) {
        v.push_back(std::string("freset ") + psz);
    }
    return v;
}

using platform::ModulePowerEvent;

const ActionCaseT kActionCases[] = {
    {"fix position", KEY_SELECT_FIX_POSITION, 0, {FixPositionCommands(), false, false, {}, {}, NM_None, 47.3765321}},
    {"almanac reset", KEY_SELECT_ALMANAC_RESET, 0, {AlmanacResetCommands(), false, false, {}, {}, NM_None, 0.0}},
    {"card format", KEY_SELECT_CARD_FORMAT, 0, {{}, true, false, {}, {}, NM_None, 0.0}},
    // The radio's factory settings (its power cycled; no radio answers here), the tables
    // cleared, then the restart.
    {"factory reset",
     KEY_SELECT_FACTORY_RESET,
     0,
     {{},
      false,
      true,
      {platform::PowerRequest::kReset},
      {ModulePowerEvent::kUhfOff, ModulePowerEvent::kUhfOn, ModulePowerEvent::kSwitchMode},
      NM_None,
      0.0}},
    {"NTRIP connect", KEY_SELECT_NTRIP_CONNECT, 1, {{}, false, false, {}, {}, NM_Authorized, 0.0}},
};

// Each release action in a fresh process (the factory reset stops the store's inserts and the
// NTRIP job lives on): its own effect, and none of another action's.
TEST_F(KeyDeviceActionsTest, EachReleaseActionHasItsOwnEffect) {
    for (const ActionCaseT& c : kActionCases) {
        SCOPED_TRACE(c.pszName);
        druvtest::InFreshProcess([&] {
            ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [] { EXPECT_TRUE(SwitchC::getInstance()->Init()); }));
            std::mutex mtxRadio;
            std::vector<std::pair<ModulePowerEvent, uint64_t>> vRadio;
            const uint64_t nToken = platform::AddModulePowerListener([&](ModulePowerEvent e, uint32_t) {
                if (e == ModulePowerEvent::kUhfOn || e == ModulePowerEvent::kUhfOff || e == ModulePowerEvent::kSwitchMode) {
                    std::lock_guard<std::mutex> lk(mtxRadio);
                    vRadio.emplace_back(e, m_oClock.Now());
                }
            });
            // A factory reset is told before its radio programming begins (the host's console line).
            bool bToldFactoryReset = false;
            size_t nRadioEventsWhenTold = 0;
            platform::SetFactoryResetListener([&] {
                std::lock_guard<std::mutex> lk(mtxRadio);
                bToldFactoryReset = true;
                nRadioEventsWhenTold = vRadio.size();
            });
            platform::InsertStorageCard();
            const std::filesystem::path pCardFile = std::filesystem::path(m_oRoot.Path()) / "Storage Card" / "a.dat";
            std::ofstream(pCardFile) << "recorded";
            ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
            pDB->addTask(1, "$PQDUQ,GGA,0,1*00", 1);
            SetWorkMode(c.nWorkMode);
            WorkModeConfigC& oRover = pDB->getWorkModeConfig(1);
            oRover.getRtkConfig().setRtkPort(100);  // the caster
            NetConfigC& oNet = oRover.getNetConfig();
            oNet.setIP("127.0.0.1");
            oNet.setPort(2101);
            oNet.setMountPoint("MOUNT");
            oNet.setUser("user");
            oNet.setPassword("secret");
            oNet.setAutoConnect(0);
            CmdMsgHandler::getInstance()->setLastPOS(kBestPos);
            platform::DebugCapture oDebug;

            // The action runs on its own thread; between the clock's steps it is idle, and the
            // test notes when the tables were cleared and when the restart was asked for.
            const auto TablesCleared = [pDB] {
                std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY> aRows;
                (void)pDB->loadTasks(aRows);
                return aRows[0].SN == -1;
            };
            KeyDeviceActionsC oActions = Actions();
            platform::Thread oKey;
            ASSERT_TRUE(oKey.Start([&] { oActions.Run(c.eSelection); }));
            const uint64_t nStart = m_oClock.Now();
            uint64_t nClearedAt = 0;
            uint64_t nResetAt = 0;
            for (;;) {
                ASSERT_TRUE(m_oClock.Settle());
                if (nClearedAt == 0 && TablesCleared()) {
                    nClearedAt = m_oClock.Now();
                }
                if (nResetAt == 0 && !platform::PowerRequests().empty()) {
                    nResetAt = m_oClock.Now();
                }
                if (!oKey.IsRunning() || m_oClock.Now() - nStart > 60000) {
                    break;
                }
                m_oClock.Advance(10);
            }
            ASSERT_TRUE(oKey.Join(0));

            EffectsT oGot;
            oGot.vBoard = BoardCommands(oDebug.Text());
            oGot.bCardFormatted = !std::filesystem::exists(pCardFile);
            oGot.bTablesCleared = TablesCleared();
            oGot.vPower = platform::PowerRequests();
            platform::RemoveModulePowerListener(nToken);
            platform::SetFactoryResetListener(nullptr);
            EXPECT_EQ(bToldFactoryReset, c.eSelection == KEY_SELECT_FACTORY_RESET);
            EXPECT_EQ(nRadioEventsWhenTold, 0u);
            for (const auto& [e, nAt] : vRadio) {
                oGot.vRadio.push_back(e);
            }
            oGot.eNtrip = NtripHandlerC::GetInstance()->GetMode();
            oGot.dBaseLatitude = pDB->getWorkModeConfig(0).getRtkConfig().getBaseLatitude();

            const EffectsT& e = c.oExpected;
            EXPECT_EQ(oGot.vBoard, e.vBoard);
            EXPECT_EQ(oGot.bCardFormatted, e.bCardFormatted);
            EXPECT_EQ(oGot.bTablesCleared, e.bTablesCleared);
            EXPECT_EQ(oGot.vPower, e.vPower);
            EXPECT_EQ(oGot.vRadio, e.vRadio);
            EXPECT_EQ(oGot.eNtrip, e.eNtrip);
            EXPECT_NEAR(oGot.dBaseLatitude, e.dBaseLatitude, 1e-9);
            if (e.bTablesCleared) {
                // The radio first, then the tables, and 1000 ms later the restart.
                ASSERT_FALSE(vRadio.empty());
                EXPECT_GE(nClearedAt, vRadio.back().second);
                EXPECT_EQ(nResetAt - nClearedAt, 1000u);
            }
        });
    }
}

// The power-off sequence on the clock: three "unlogall" 200 ms apart, a beep, the LEDs' power-off
// modes, and 1000 ms later the power-off pattern, in its order, then the power-off request.
TEST_F(KeyDeviceActionsTest, PowerOffRunsItsStepsInOrder) {
    // The board link and the display thread live until the process ends.
    druvtest::InFreshProcess([&] {
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY2: sim:keysboard\n";
        const std::shared_ptr<platform::SimSerialLine> pBoard = platform::SimSerialLine::Get("TTY2:");
        ASSERT_TRUE(GPSDataComC::GetInstance()->Init());
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [] { EXPECT_TRUE(DisplayMgr::getInstance()->Start()); }));
        (void)pBoard->TakeAll();
        platform::ClearDeviceCalls("LED1:");
        platform::ClearDeviceCalls("BUZ1:");
        platform::DebugCapture oCapture;
        KeyDeviceActionsC oActions = Actions();

        const uint64_t nStart = m_oClock.Now();
        std::vector<uint64_t> vUnlogAll;  // when each "unlogall" reached the board
        platform::Thread oKey;
        ASSERT_TRUE(oKey.Start([&] { oActions.PowerOff(); }));
        ASSERT_TRUE(m_oClock.Settle());
        for (;;) {
            const std::string sBytes = pBoard->TakeAll();
            for (size_t n = druvtest::Count(sBytes, "unlogall\r\n"); n > 0; --n) {
                vUnlogAll.push_back(m_oClock.Now() - nStart);
            }
            EXPECT_EQ(sBytes.size(), druvtest::Count(sBytes, "unlogall\r\n") * 10) << sBytes;
            if (!oKey.IsRunning() || m_oClock.Now() - nStart > 5000) {
                break;
            }
            m_oClock.Advance(10);
        }
        ASSERT_TRUE(oKey.Join(0));
        EXPECT_EQ(oCapture.Text().find("~~~send unlogall"), 0u);
        EXPECT_EQ(vUnlogAll, (std::vector<uint64_t>{0, 200, 400}));
        const std::vector<platform::DeviceCallT> vBeeps = platform::DeviceCalls("BUZ1:");
        ASSERT_EQ(vBeeps.size(), 1u);
        EXPECT_EQ(vBeeps[0].nTimeMs - nStart, 400u);
        // The display thread writes the seven modes (in the order of its events); then the
        // key thread writes the pattern itself, 1000 ms later.
        struct LedWriteT {
            uint64_t nAtMs;
            uint32_t nLed;
            uint32_t nMode;
            bool operator==(const LedWriteT&) const = default;
            bool operator<(const LedWriteT& o) const {
                return std::tie(nAtMs, nLed, nMode) < std::tie(o.nAtMs, o.nLed, o.nMode);
            }
        };
        std::vector<LedWriteT> vModes;
        std::vector<LedWriteT> vPattern;
        for (const platform::DeviceCallT& oCall : platform::DeviceCalls("LED1:")) {
            platform::LedRequestT o;
            std::memcpy(&o, oCall.vInput.data(), sizeof(o));
            (oCall.nTimeMs - nStart < 1400 ? vModes : vPattern).push_back({oCall.nTimeMs - nStart, o.nLed, o.nMode});
        }
        std::sort(vModes.begin(), vModes.end());
        EXPECT_EQ(vModes, (std::vector<LedWriteT>{
                              {400, 0, 2}, {400, 1, 9}, {400, 2, 9}, {400, 3, 0}, {400, 4, 4}, {400, 5, 2}, {400, 6, 8}}));
        EXPECT_EQ(vPattern, (std::vector<LedWriteT>{
                                {1400, 0, 2}, {1400, 1, 5}, {1400, 2, 5}, {1400, 3, 0}, {1400, 4, 0}, {1400, 5, 1},
                                {1400, 6, 0}}));
        EXPECT_EQ(platform::PowerRequests(), (std::vector<platform::PowerRequest>{platform::PowerRequest::kPowerOff}));
        EXPECT_EQ(m_oClock.Now() - nStart, 1400u);
    });
}

}  // namespace
