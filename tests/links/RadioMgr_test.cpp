// The UHF radio link against the radio simulator on the in-process line "TTY9:": the bytes the
// library sends and the rates it sends them at, as the radio saw them, on the virtual clock.

#include "links/RadioMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../system/PlatformRun.h"
#include "TestSupport.h"
#include "common/TrafficCounters.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/LedDevice.h"
#include "platform/ModulePowerDevice.h"
#include "platform/Registry.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "sim/UhfRadioSimC.h"
#include "store/ConfigDatabaseC.h"
#include "store/GeneralConfigC.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

namespace sim {
// Readable failure messages.
void PrintTo(const RadioExchangeT& st, std::ostream* pOut) {
    *pOut << (st.eDirection == RADIO_DIRECTION::FROM_LIBRARY ? "from library" : "to library") << " @" << st.nBaudRate
          << (st.bUnderstood ? "" : " (not understood)") << " " << ::testing::PrintToString(st.sBytes);
}
}  // namespace sim

namespace {

using sim::RADIO_DIRECTION;
using sim::RadioExchangeT;

constexpr uint32_t kFast = 115200;
constexpr uint32_t kSlow = 9600;
const std::string kFactoryCode = "mqit%uv";
const std::vector<uint32_t> kTableMHz = {410, 441, 442, 443, 444, 445, 446, 447, 448, 420, 430, 440, 450, 460, 470, 480};

RadioExchangeT From(uint32_t nBaud, std::string s, bool bUnderstood = true) {
    return RadioExchangeT{RADIO_DIRECTION::FROM_LIBRARY, nBaud, bUnderstood, std::move(s)};
}
RadioExchangeT To(uint32_t nBaud, std::string s) { return RadioExchangeT{RADIO_DIRECTION::TO_LIBRARY, nBaud, true, std::move(s)}; }

// A radio at 9600 found by the fallback: the probe at 115200 not understood, then command mode and
// S102 = 1 at 9600, after which the radio runs at 115200.
std::vector<RadioExchangeT> FoundAt9600() {
    return {From(kFast, "at\r\n+++", false), From(kSlow, "at\r\n+++"), To(kSlow, "\r\nNO CARRIER\r\nOK\r\n"),
            From(kSlow, "ATS102=1\r\n"), To(kSlow, "ATS102=1\r\nOK\r\n")};
}

// Everything the library sent, in order, and whether the radio understood all of it at nBaud.
std::string SentBytes(const std::vector<RadioExchangeT>& v, uint32_t nBaud) {
    std::string s;
    for (const RadioExchangeT& st : v) {
        if (st.eDirection == RADIO_DIRECTION::FROM_LIBRARY) {
            EXPECT_EQ(st.nBaudRate, nBaud);
            EXPECT_TRUE(st.bUnderstood);
            s += st.sBytes;
        }
    }
    return s;
}

// The dialogue's bytes for channels 0 to nLast, each with its frequency, 25 kHz and both directions.
std::string ChannelBytes(size_t nLast) {
    std::string s;
    for (size_t n = 0; n <= nLast; ++n) {
        s += std::to_string(n) + "\r" + std::to_string(kTableMHz[n] * 1000000) + "\r2\r2\r";
    }
    return s;
}

std::map<int, sim::RadioChannelT> Table(size_t nCount) {
    std::map<int, sim::RadioChannelT> m;
    for (size_t n = 0; n < nCount; ++n) {
        m[static_cast<int>(n)] = sim::RadioChannelT{kTableMHz[n] * 1000000, 2, 2};
    }
    return m;
}

size_t Count(const std::string& sText, const std::string& sPart) {
    size_t n = 0;
    for (size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) {
        ++n;
    }
    return n;
}

// One clock for the process: the display thread that a test starts lives until the end.
platform::VirtualClock& ProcessClock() {
    static platform::VirtualClock* const s_pClock = new platform::VirtualClock();
    return *s_pClock;
}

// The radio simulator powered through "WMC1:" and the started radio link, the radio in data mode
// and "radio_event" set as after start-up.
class RadioMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_oRoot.Path() + "/Internal Memory");
        std::ofstream(m_oRoot.Path() + "/ports.conf") << "TTY9: sim:radio\n";
        (void)ConfigDatabaseC::getInstance();
        m_pSwitch = SwitchC::getInstance();
        RunAdvancing([this] {
            EXPECT_TRUE(m_pSwitch->Init());
            EXPECT_TRUE(m_pSwitch->switchOFFUHF());
        });
        m_pRadio = std::make_unique<sim::UhfRadioSimC>(m_stSettings);
        ASSERT_EQ(platform::RegisterSimSerialPeer("radio", *m_pRadio), platform::kSerialOpenOk);
        ASSERT_TRUE(m_pRadio->Start());
        ASSERT_TRUE(m_pSwitch->switchONUHF());
        m_pLink = RadioMgr::GetInstance();
        ASSERT_TRUE(m_pLink->Init());
        ASSERT_TRUE(m_pLink->Start());
        RadioEvent()->Set();
        m_pRadio->ClearTranscript();
    }
    void TearDown() override {
        RunAdvancing([this] { EXPECT_TRUE(m_pLink->Stop()); });
        m_pRadio->Stop();
        platform::ClearDeviceFailures("WMC1:");
    }

    // Runs fn on a platform thread while the clock advances; returns the virtual ms it took.
    uint64_t RunAdvancing(const std::function<void()>& fn) {
        const uint64_t nStart = Clock().Now();
        EXPECT_TRUE(druvtest::RunAdvancing(Clock(), fn, 10, 120000));
        return Clock().Now() - nStart;
    }
    bool Run(const std::function<bool(RadioMgr&)>& fn) {
        bool b = false;
        RunAdvancing([&] { b = fn(*m_pLink); });
        return b;
    }
    static platform::VirtualClock& Clock() { return ProcessClock(); }
    static std::shared_ptr<platform::Event> RadioEvent() { return platform::Event::OpenNamed("radio_event", true, true); }
    static uint32_t LibraryBaud() { return platform::SimSerialLine::Get("TTY9:")->Line().nBaudRate; }

    sim::RadioSettingsT m_stSettings;
    druvtest::TempDeviceRoot m_oRoot;
    std::unique_ptr<sim::UhfRadioSimC> m_pRadio;
    SwitchC* m_pSwitch = nullptr;
    RadioMgr* m_pLink = nullptr;
};

// A radio whose stored rate is 9600 baud.
class SlowRadioTest : public RadioMgrTest {
protected:
    SlowRadioTest() { m_stSettings.nBaudRate = kSlow; }
};

TEST_F(RadioMgrTest, CommandModeProbe) {
    struct CaseT {
        const char* pszName;
        bool bInCommandMode;
        bool bPowered;
        bool bResult;
        std::vector<RadioExchangeT> vExpected;
    };
    const CaseT aCases[] = {
        {"already in command mode", true, true, true, {From(kFast, "at\r\n"), To(kFast, "at\r\nOK\r\n")}},
        {"in data mode", false, true, true, {From(kFast, "at\r\n+++"), To(kFast, "\r\nNO CARRIER\r\nOK\r\n")}},
        {"switched off", false, false, false, {From(kFast, "at\r\n+++", false)}},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(m_pSwitch->switchOFFUHF());
        ASSERT_TRUE(m_pSwitch->switchONUHF());
        if (c.bInCommandMode) {
            ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
        }
        if (!c.bPowered) {
            ASSERT_TRUE(m_pSwitch->switchOFFUHF());
        }
        RadioEvent()->Set();
        m_pRadio->ClearTranscript();
        platform::DebugCapture oDebug;
        EXPECT_EQ(Run([](RadioMgr& o) { return o.EnterCommandMode(); }), c.bResult);
        EXPECT_EQ(m_pRadio->Transcript(), c.vExpected);
        EXPECT_FALSE(RadioEvent()->IsSet());
        if (!c.bResult) {
            EXPECT_EQ(oDebug.Text(), "cmdcheck return is not correct: lenth=0  str:!\n+++cmd return is wrong: lenth=0    str:\n");
        }
    }
}

// With S102 = 1 the radio moves to 115200 right after its "OK"; the self test brings the port
// back to 115200 and leaves command mode there.
TEST_F(SlowRadioTest, SelfTestFindsTheRadioAt9600AndEndsAt115200) {
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.TestCommandMode(); }));
    std::vector<RadioExchangeT> vExpected = FoundAt9600();
    vExpected.push_back(From(kFast, "ATA\r\n"));
    vExpected.push_back(To(kFast, "ATA\r\nOK\r\n"));
    EXPECT_EQ(m_pRadio->Transcript(), vExpected);
    EXPECT_EQ(LibraryBaud(), kFast);
    const sim::RadioStateT st = m_pRadio->State();
    EXPECT_EQ(st.nBaudRate, kFast);
    EXPECT_EQ(st.eMode, sim::RADIO_MODE::MODE_DATA);
    EXPECT_TRUE(RadioEvent()->IsSet());
}

TEST_F(RadioMgrTest, SelfTestOnARadioInDataMode) {
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.TestCommandMode(); }));
    EXPECT_EQ(m_pRadio->Transcript(),
              (std::vector<RadioExchangeT>{From(kFast, "at\r\n+++"), To(kFast, "\r\nNO CARRIER\r\nOK\r\n"),
                                           From(kFast, "ATA\r\n"), To(kFast, "ATA\r\nOK\r\n")}));
    EXPECT_TRUE(RadioEvent()->IsSet());
    EXPECT_EQ(m_pRadio->State().eMode, sim::RADIO_MODE::MODE_DATA);
}

// A radio that does not answer at either rate: the self test still leaves the port at 115200,
// tries "ATA" and sets "radio_event".
TEST_F(RadioMgrTest, SelfTestOfASilentRadioFails) {
    m_pRadio->SetFaults(sim::RadioFaultsT{.bSilent = true});
    EXPECT_FALSE(Run([](RadioMgr& o) { return o.TestCommandMode(); }));
    EXPECT_EQ(m_pRadio->Transcript(),
              (std::vector<RadioExchangeT>{From(kFast, "at\r\n+++", false), From(kSlow, "at\r\n+++", false),
                                           From(kFast, "ATA\r\n", false)}));
    EXPECT_EQ(LibraryBaud(), kFast);
    EXPECT_TRUE(RadioEvent()->IsSet());
}

TEST_F(RadioMgrTest, RegisterWrites) {
    struct CaseT {
        std::function<bool(RadioMgr&)> fnWrite;
        std::string sCommand;
        int nRegister;
        uint32_t nValue;
        bool bStored;
    };
    const CaseT aCases[] = {
        {[](RadioMgr& o) { return o.SetS102(1); }, "ATS102=1\r\n", 102, 1, false},
        {[](RadioMgr& o) { return o.SetS108(30); }, "ATS108=30\r\n", 108, 30, false},
        {[](RadioMgr& o) { return o.SetS186(2); }, "ATS186=2\r\n", 186, 2, true},
        {[](RadioMgr& o) { return o.SetTxFrequency(3); }, "ATS131=3\r\n", 131, 3, true},
        {[](RadioMgr& o) { return o.SetRxFrequency(7); }, "ATS132=7\r\n", 132, 7, true},
    };
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.sCommand);
        m_pRadio->ClearTranscript();
        EXPECT_TRUE(Run(c.fnWrite));
        std::vector<RadioExchangeT> vExpected{From(kFast, c.sCommand), To(kFast, c.sCommand + "OK\r\n")};
        if (c.bStored) {
            vExpected.push_back(From(kFast, "AT&W\r\n"));
            vExpected.push_back(To(kFast, "AT&W\r\nOK\r\n"));
        }
        EXPECT_EQ(m_pRadio->Transcript(), vExpected);
        const sim::RadioStateT st = m_pRadio->State();
        EXPECT_EQ(st.mapRegisters.at(c.nRegister), c.nValue);
        EXPECT_EQ(st.mapStoredRegisters.count(c.nRegister) != 0, c.bStored || c.nRegister == 102);
    }
    // A refused write answers "ERROR" and is not stored.
    m_pRadio->SetFaults(sim::RadioFaultsT{.nRefusedRegister = 131});
    m_pRadio->ClearTranscript();
    platform::DebugCapture oDebug;
    EXPECT_FALSE(Run([](RadioMgr& o) { return o.SetTxFrequency(9); }));
    EXPECT_EQ(m_pRadio->Transcript(),
              (std::vector<RadioExchangeT>{From(kFast, "ATS131=9\r\n"), To(kFast, "ATS131=9\r\nERROR\r\n")}));
    EXPECT_EQ(oDebug.Text(), "return is not correct 4: lenth=14  str:ATS131=9\r\nERRO!\n");
}

// The access code comes from the registry, and the factory code without it; either way it is
// written as it is and appears in no debug line.
TEST_F(RadioMgrTest, FullChannelDialogue) {
    struct CaseT {
        const char* pszName;
        std::string sSetting;  // empty: no value in the registry
        std::string sCode;
    };
    const CaseT aCases[] = {
        {"factory code", "", kFactoryCode},
        {"code from the registry", "z%s%n%u", "z%s%n%u"},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        platform::RegistryKey oKey;
        ASSERT_TRUE(oKey.Create(platform::RegistryRoot::kLocalMachine, L"Comm\\UHFRadio"));
        if (c.sSetting.empty()) {
            (void)oKey.DeleteValue(L"ChannelAccessCode");
        } else {
            ASSERT_TRUE(oKey.WriteBinary(L"ChannelAccessCode",
                                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.sSetting.data()),
                                                                  c.sSetting.size())));
        }
        m_pRadio->Stop();
        sim::RadioSettingsT stSettings;
        stSettings.sAccessCode = c.sCode;
        m_pRadio = std::make_unique<sim::UhfRadioSimC>(stSettings);
        ASSERT_EQ(platform::RegisterSimSerialPeer("radio", *m_pRadio), platform::kSerialOpenOk);
        ASSERT_TRUE(m_pRadio->Start());
        ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
        m_pRadio->ClearTranscript();

        platform::DebugCapture oDebug;
        EXPECT_TRUE(Run([](RadioMgr& o) { return o.ProgramChannelTable(); }));
        const std::vector<RadioExchangeT> v = m_pRadio->Transcript();
        EXPECT_EQ(SentBytes(v, kFast), "ATP0=\r" + c.sCode + ChannelBytes(15) + "\x1b" + "AT&W\r\n");
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[1], To(kFast, "ATP0=\r\n"));
        EXPECT_EQ(v[2], From(kFast, c.sCode));
        const sim::RadioStateT st = m_pRadio->State();
        EXPECT_EQ(st.mapStoredChannels, Table(16));
        EXPECT_EQ(st.eMode, sim::RADIO_MODE::MODE_COMMAND);
        EXPECT_EQ(oDebug.Text().find(c.sCode), std::string::npos);
    }
}

// A missing frequency prompt at channel 5: ESC after channels 0 to 4, no "AT&W", false.
TEST_F(RadioMgrTest, MissingPromptAtChannelFiveAbortsTheDialogue) {
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    m_pRadio->SetFaults(sim::RadioFaultsT{.nNoFrequencyPromptAt = 5});
    m_pRadio->ClearTranscript();
    EXPECT_FALSE(Run([](RadioMgr& o) { return o.ProgramChannelTable(); }));
    EXPECT_EQ(SentBytes(m_pRadio->Transcript(), kFast), "ATP0=\r" + kFactoryCode + ChannelBytes(4) + "5\r\x1b");
    const sim::RadioStateT st = m_pRadio->State();
    EXPECT_EQ(st.mapChannels, Table(5));
    EXPECT_TRUE(st.mapStoredChannels.empty());
}

// "ATP0=" answered with more than its echo: no access code and no channel, still ESC and
// "AT&W", and true.
TEST_F(RadioMgrTest, WrongFirstReplyProgramsNoChannel) {
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    m_pRadio->SetFaults(sim::RadioFaultsT{.bRefuseProgramming = true});
    m_pRadio->ClearTranscript();
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.ProgramChannelTable(); }));
    const std::vector<RadioExchangeT> v = m_pRadio->Transcript();
    EXPECT_EQ(SentBytes(v, kFast), "ATP0=\r\x1b" "AT&W\r\n");
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[1], To(kFast, "ATP0=\r\nERROR\r\n"));
    EXPECT_TRUE(m_pRadio->State().mapChannels.empty());
}

TEST_F(RadioMgrTest, FactoryRegisters) {
    const std::string sRegisters =
        "ATS101=2\r\nATS124=1\r\nATS125=2\r\nATS113=0\r\nATS140=255\r\nATS185=0\r\nATS231=1\r\n";
    const std::map<int, uint32_t> mapFactory{{101, 2}, {124, 1}, {125, 2}, {113, 0}, {140, 255}, {185, 0}, {231, 1}};
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    struct CaseT {
        int nRefused;
        bool bResult;
    };
    for (const CaseT& c : {CaseT{124, false}, CaseT{-1, true}}) {
        SCOPED_TRACE(c.nRefused);
        m_pRadio->SetFaults(sim::RadioFaultsT{.nRefusedRegister = c.nRefused});
        m_pRadio->ClearTranscript();
        platform::DebugCapture oDebug;
        EXPECT_EQ(Run([](RadioMgr& o) { return o.SetCommandsAccordingtoFactoryRequiement(); }), c.bResult);
        EXPECT_EQ(SentBytes(m_pRadio->Transcript(), kFast), sRegisters + (c.bResult ? "AT&W\r\n" : ""));
        const std::string sDebug = oDebug.Text();
        EXPECT_EQ(sDebug.find("SetCommandsAccordingtoFactoryRequiement---\r\n"), 0u);
        for (const auto& [nRegister, nValue] : mapFactory) {
            const std::string sLine = "ATS" + std::to_string(nRegister) + "=" + std::to_string(nValue) + ":" +
                                      (nRegister == c.nRefused ? "0" : "1") + "\r\n";
            EXPECT_EQ(Count(sDebug, sLine), 1u) << sLine;
        }
        const sim::RadioStateT st = m_pRadio->State();
        for (const auto& [nRegister, nValue] : mapFactory) {
            EXPECT_EQ(st.mapStoredRegisters.count(nRegister), c.bResult ? 1u : 0u) << nRegister;
        }
    }
}

// The whole factory reset at 115200: power cycle with its pauses, command mode, S186 and S108,
// the channel table and the factory registers, then power off with "radio_event" still reset.
TEST_F(RadioMgrTest, ResetToFactory) {
    platform::ClearDeviceCalls("WMC1:");
    std::vector<platform::ModulePowerEvent> vPower;
    const uint64_t nToken =
        platform::AddModulePowerListener([&](platform::ModulePowerEvent e, uint32_t) { vPower.push_back(e); });
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.ResetToFactory(); }));
    platform::RemoveModulePowerListener(nToken);
    EXPECT_EQ(vPower, (std::vector<platform::ModulePowerEvent>{
                          platform::ModulePowerEvent::kUhfOff, platform::ModulePowerEvent::kUhfOn,
                          platform::ModulePowerEvent::kSwitchMode, platform::ModulePowerEvent::kUhfOff}));
    const std::vector<platform::DeviceCallT> vCalls = platform::DeviceCalls("WMC1:");
    ASSERT_EQ(vCalls.size(), 4u);
    EXPECT_EQ(vCalls[1].nTimeMs - vCalls[0].nTimeMs, 2000u);
    EXPECT_EQ(vCalls[2].nTimeMs - vCalls[1].nTimeMs, 1000u);
    EXPECT_EQ(vCalls[2].vInput, (std::vector<uint8_t>{0, 0, 0, 0}));

    EXPECT_EQ(SentBytes(m_pRadio->Transcript(), kFast),
              "at\r\n+++ATS186=2\r\nAT&W\r\nATS108=30\r\nATP0=\r" + kFactoryCode + ChannelBytes(15) +
                  "\x1b" "AT&W\r\n"
                  "ATS101=2\r\nATS124=1\r\nATS125=2\r\nATS113=0\r\nATS140=255\r\nATS185=0\r\nATS231=1\r\nAT&W\r\n");
    const sim::RadioStateT st = m_pRadio->State();
    EXPECT_FALSE(st.bPowered);
    EXPECT_EQ(st.mapStoredRegisters,
              (std::map<int, uint32_t>{{101, 2}, {102, 1}, {108, 30}, {113, 0}, {124, 1}, {125, 2}, {140, 255},
                                       {185, 0}, {186, 2}, {231, 1}}));
    EXPECT_EQ(st.mapStoredChannels, Table(16));
    EXPECT_FALSE(RadioEvent()->IsSet());
    EXPECT_FALSE(m_pSwitch->GetUHFPowerStatus());
    EXPECT_EQ(LibraryBaud(), kFast);
}

// Found at 9600 by the fallback, the radio moves to 115200 with S102 = 1 while the port stays at
// 9600: the rest of the reset goes out at 9600 and the radio understands none of it.
TEST_F(SlowRadioTest, ResetToFactoryCarriesOnAt9600) {
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.ResetToFactory(); }));
    const std::string sRest =
        "ATS186=2\r\nATS108=30\r\nATP0=\r\x1b" "AT&W\r\n"
        "ATS101=2\r\nATS124=1\r\nATS125=2\r\nATS113=0\r\nATS140=255\r\nATS185=0\r\nATS231=1\r\n";
    std::vector<RadioExchangeT> vExpected = FoundAt9600();
    vExpected.push_back(From(kSlow, sRest, false));
    EXPECT_EQ(m_pRadio->Transcript(), vExpected);
    EXPECT_EQ(LibraryBaud(), kSlow);
    const sim::RadioStateT st = m_pRadio->State();
    EXPECT_FALSE(st.bPowered);
    EXPECT_EQ(st.mapStoredRegisters, (std::map<int, uint32_t>{{102, 0}}));
    EXPECT_FALSE(RadioEvent()->IsSet());
}

// Switched off, the radio is silent; a power cycle through SwitchC brings it back in data mode,
// so command mode needs "+++" again.
TEST_F(RadioMgrTest, SilentWhileSwitchedOffAndInDataModeAfterPowerOn) {
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    ASSERT_TRUE(m_pSwitch->switchOFFUHF());
    m_pRadio->HearOverAir("heard while switched off");
    m_pRadio->ClearTranscript();
    EXPECT_FALSE(Run([](RadioMgr& o) { return o.TestCommandMode(); }));
    EXPECT_EQ(m_pRadio->Transcript(),
              (std::vector<RadioExchangeT>{From(kFast, "at\r\n+++", false), From(kSlow, "at\r\n+++", false),
                                           From(kFast, "ATA\r\n", false)}));

    ASSERT_TRUE(m_pSwitch->switchONUHF());
    EXPECT_EQ(m_pRadio->State().eMode, sim::RADIO_MODE::MODE_DATA);
    m_pRadio->ClearTranscript();
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    EXPECT_EQ(m_pRadio->Transcript(),
              (std::vector<RadioExchangeT>{From(kFast, "at\r\n+++"), To(kFast, "\r\nNO CARRIER\r\nOK\r\n")}));
}

// The reader counts reads of more than 10 bytes while "radio_event" is set, and lights the
// ROVER LED in rover mode; while the event is reset it reads nothing.
TEST_F(RadioMgrTest, CountsOnlyWhileRadioEventIsSet) {
    ConfigDatabaseC::getInstance()->getGeneralConfig().setWorkMode(1);
    bool bDisplay = false;
    RunAdvancing([&] { bDisplay = DisplayMgr::getInstance()->Start(); });
    ASSERT_TRUE(bDisplay);
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_ROVER, 0);
    ResetRoverRadioBytes();
    const auto fnHear = [this](const std::string& s) {
        m_pRadio->HearOverAir(s);
        Clock().Advance(1000);
    };
    fnHear("0123456789");
    EXPECT_EQ(GetRoverRadioBytes(), 0u);
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_ROVER), 0u);
    fnHear("0123456789A");
    EXPECT_EQ(GetRoverRadioBytes(), 11u);
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_ROVER), 6u);

    RadioEvent()->Reset();
    Clock().Advance(1000);
    fnHear(std::string(40, 'x'));
    Clock().Advance(5000);
    EXPECT_EQ(GetRoverRadioBytes(), 11u);
    RadioEvent()->Set();
    Clock().Advance(1000);
    EXPECT_EQ(GetRoverRadioBytes(), 51u);
}

// Stop ends the reader wherever it waits: in command mode, and after the factory reset, which
// leaves "radio_event" reset; the link starts again afterwards.
TEST_F(RadioMgrTest, StopEndsTheReaderWhateverItWaitsFor) {
    const uint32_t nDetached = platform::Thread::DetachedCount();
    ASSERT_TRUE(Run([](RadioMgr& o) { return o.EnterCommandMode(); }));
    Clock().Advance(2000);
    EXPECT_LT(RunAdvancing([this] { EXPECT_TRUE(m_pLink->Stop()); }), 1000u);
    EXPECT_FALSE(platform::SimSerialLine::Get("TTY9:")->NearOpen());

    platform::DebugCapture oDebug;
    ASSERT_TRUE(m_pLink->Start());
    EXPECT_NE(oDebug.Text().find("RadioMgr::m_hThread="), std::string::npos);
    EXPECT_TRUE(Run([](RadioMgr& o) { return o.ResetToFactory(); }));
    Clock().Advance(2000);
    EXPECT_LT(RunAdvancing([this] { EXPECT_TRUE(m_pLink->Stop()); }), 1000u);
    EXPECT_EQ(platform::Thread::DetachedCount(), nDetached);
}

}  // namespace
