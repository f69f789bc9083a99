/*
 * Runs SystemUtilityC against simulated devices, a simulated registry and a virtual clock, and
 * checks return codes, stored bytes, device requests and debug text. A test usually creates a
 * fresh device root, injects a fault or changes a setting, calls the utility and then reads the
 * raw device or its call log. The utility is a singleton that outlives each test, so objects
 * registered with it are taken out again before they are destroyed. Call logs and injected faults
 * are kept outside the utility, which is why logs are cleared just before the step being measured.
 */
#include "SystemUtility/SystemUtilityC.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "PlatformRun.h"
#include "SystemUtility/KeyLockC.h"
#include "SystemUtility/WorkModeSourceC.h"
#include "TestSupport.h"
#include "UploadFileWriter.h"
#include "platform/Clock.h"
#include "platform/DataFlashDevice.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/LedDevice.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/StorageCard.h"
#include "platform/TemperatureDevice.h"
#include "platform/TimeZone.h"
#include "system/DataFlashMgr.h"
#include "system/DisplayMgr.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kUtc20260301_0400 = 1772337600000LL;  // 2026-03-01 04:00:00 UTC

// A failed read is reported but does not stop the test; the caller then gets whatever the buffer
// holds, at the requested length.
std::vector<uint8_t> Raw(uint32_t nAddress, uint32_t nLength) {
    std::vector<uint8_t> v(nLength);
    EXPECT_TRUE(platform::ReadDataFlashRaw(nAddress, v));
    return v;
}

// Failed requests count as well, which lets the retry tests see each attempt.
size_t CountCalls(const char* pszDevice, uint32_t nCode) {
    size_t n = 0;
    for (const auto& c : platform::DeviceCalls(pszDevice)) {
        n += c.nCode == nCode ? 1 : 0;
    }
    return n;
}

TEST(SystemUtilityC, Crc32CheckValues) {
    const auto* p = reinterpret_cast<const uint8_t*>("123456789");
    // Starts at 1 so that the result shows the value is overwritten and not used as a starting
    // CRC. The later call with length 0 likewise replaces the old result with 0.
    uint32_t ulCrc = 1;
    SystemUtilityC::Crc32(p, 9, &ulCrc);
    EXPECT_EQ(ulCrc, 0xCBF43926u);
    SystemUtilityC::Crc32(p, 0, &ulCrc);
    EXPECT_EQ(ulCrc, 0u);
    EXPECT_TRUE(SystemUtilityC::CheckCrc32(0xCBF43926u, p, 9));
    EXPECT_FALSE(SystemUtilityC::CheckCrc32(0xCBF43927u, p, 9));
}

TEST(SystemUtilityC, TimeZoneFromTheSeededRegistry) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock(kUtc20260301_0400);
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    ASSERT_TRUE(pUtil->Init());
    const platform::TimeZoneInfoT oZone = platform::GetTimeZoneInfo();
    // The bias is in minutes and is added to local time to get UTC, so -480 means eight hours
    // ahead. The clock's 04:00 UTC therefore has to read as 12:00 below.
    EXPECT_EQ(oZone.nBias, -480);
    EXPECT_EQ(oZone.sStandardName, L"China Standard Time");
    EXPECT_EQ(oZone.sDaylightName, L"China Daylight Time");
    uint8_t ucHour = 0;
    uint8_t ucMinute = 0;
    uint8_t ucSecond = 0;
    EXPECT_EQ(pUtil->GetVornTime(ucHour, ucMinute, ucSecond), 0);
    EXPECT_EQ(ucHour, 12);
    EXPECT_EQ(ucMinute, 0);
    bool bValid = false;
    EXPECT_EQ(pUtil->IsSystemTimeValid(bValid), 0);
    EXPECT_TRUE(bValid);
}

TEST(SystemUtilityC, TimeZoneNeedsAWholeRecordAndAStandardName) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    platform::RegistryKey oKey;
    ASSERT_TRUE(oKey.Open(platform::RegistryRoot::kLocalMachine, L"Time Zones\\China Standard Time"));
    // A Windows TZI record is three 32-bit biases and two 16-byte dates, 12 + 32 = 44 bytes.
    std::vector<uint8_t> vTzi(44);
    uint32_t nSize = 0;
    ASSERT_EQ(oKey.ReadValue(L"TZI", vTzi, nSize), platform::kRegistryOk);
    ASSERT_EQ(nSize, 44u);

    platform::TimeZoneInfoT oUtc;
    // A recognisable name set beforehand: if it is still there after a failed SetTimeZone, the
    // active zone was not replaced.
    oUtc.sStandardName = L"Before";
    ASSERT_TRUE(platform::SetTimeZoneInfo(oUtc));
    struct RowT {
        const char* pszWhat;
        std::function<void()> fnBreak;
    } aRows[] = {
        {"short record", [&] { ASSERT_TRUE(oKey.WriteBinary(L"TZI", std::span(vTzi).first(40))); }},
        {"long record", [&] {
             std::vector<uint8_t> v = vTzi;
             v.resize(48);
             ASSERT_TRUE(oKey.WriteBinary(L"TZI", v));
         }},
        {"no record", [&] { ASSERT_TRUE(oKey.DeleteValue(L"TZI")); }},
        {"no standard name", [&] { ASSERT_TRUE(oKey.DeleteValue(L"Std")); }},
    };
    for (const RowT& r : aRows) {
        // Both values are written back before each row, so a row fails for its own defect and not
        // for one left by the row before.
        ASSERT_TRUE(oKey.WriteBinary(L"TZI", vTzi));
        ASSERT_TRUE(oKey.WriteString(L"Std", L"China Standard Time"));
        r.fnBreak();
        EXPECT_FALSE(pUtil->SetTimeZone()) << r.pszWhat;
        EXPECT_EQ(platform::GetTimeZoneInfo().sStandardName, L"Before") << r.pszWhat;
    }

    // A missing daylight name gives an empty one; a long name is cut to 31 characters.
    ASSERT_TRUE(oKey.WriteBinary(L"TZI", vTzi));
    // The 31 characters expected below are what fits a 32-element name field with its terminator.
    ASSERT_TRUE(oKey.WriteString(L"Std", std::wstring(40, L's')));
    ASSERT_TRUE(oKey.DeleteValue(L"Dlt"));
    EXPECT_TRUE(pUtil->SetTimeZone());
    EXPECT_EQ(platform::GetTimeZoneInfo().sStandardName, std::wstring(31, L's'));
    EXPECT_EQ(platform::GetTimeZoneInfo().sDaylightName, L"");
    EXPECT_EQ(platform::GetTimeZoneInfo().nBias, -480);

    // With the whole key gone the call has to fail too, again without replacing the zone that is
    // set right after this.
    ASSERT_TRUE(platform::DeleteRegistryKey(platform::RegistryRoot::kLocalMachine, L"Time Zones\\China Standard Time"));
    ASSERT_TRUE(platform::SetTimeZoneInfo(oUtc));
    EXPECT_FALSE(pUtil->SetTimeZone());
    EXPECT_EQ(platform::GetTimeZoneInfo().sStandardName, L"Before");
}

// Brings up the utility and the display manager on a virtual clock, so that LED requests can be
// read from the device log. Tests have to settle the clock before they look at the log or at an
// LED.
class PowerLedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pUtil->Init());
        bool bStarted = false;
        // The outcome of Start is carried out in bStarted, because RunAdvancing has a return value
        // of its own. Both have to be true.
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { bStarted = DisplayMgr::getInstance()->Start(); }));
        ASSERT_TRUE(bStarted);
        ASSERT_TRUE(m_oClock.Settle());
    }
    // Applies the power source, refreshes the LEDs and returns the LED writes it caused.
    std::vector<std::pair<uint32_t, uint32_t>> Refresh(bool bAcLine, uint8_t nPercent) {
        // Clearing comes before the power source changes, so the log holds only what this refresh
        // caused.
        platform::ClearDeviceCalls("LED1:");
        platform::SetPowerSource(bAcLine, nPercent);
        m_pUtil->UpdatePowerLeds();
        EXPECT_TRUE(m_oClock.Settle());
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (const auto& c : platform::DeviceCalls("LED1:")) {
            platform::LedRequestT o;
            // The request is copied out of the logged bytes, which avoids reading a struct through
            // a byte pointer.
            std::memcpy(&o, c.vInput.data(), sizeof(o));
            v.emplace_back(o.nLed, o.nMode);
        }
        // Sorted by LED and then by mode, so the table does not depend on the order in which the
        // two LEDs are written.
        std::sort(v.begin(), v.end());
        return v;
    }

    // Members are built in this order and destroyed in reverse, so the device root exists before
    // the clock and outlasts it.
    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    SystemUtilityC* m_pUtil = SystemUtilityC::getInstance();
};

TEST_F(PowerLedTest, PowerLedTable) {
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    // The rows form a sequence and can't be reordered, since each depends on the state left by the
    // one before. On battery LED 4 gets mode 1 from 20 % up, 2 from 5 to 19 % and 3 below that,
    // apart from the 1 % case. A new percentage writes the LEDs even if the mode stays the same,
    // as 19 followed by 5 shows, while a repeated one writes nothing.
    struct RowT {
        bool bAcLine;
        uint8_t nPercent;
        W vWrites;  // sorted by LED
        bool bExternal;
        bool bPowerOff;
    } aRows[] = {
        {false, 50, {{4, 1}, {5, 1}}, false, false},
        {false, 50, {}, false, false},                // unchanged: no LED
        {false, 20, {{4, 1}, {5, 1}}, false, false},
        {false, 19, {{4, 2}, {5, 1}}, false, false},
        {false, 5, {{4, 2}, {5, 1}}, false, false},
        {false, 4, {{4, 3}, {5, 1}}, false, false},
        {false, 2, {{4, 3}, {5, 1}}, false, false},
        {false, 0, {{4, 3}, {5, 1}}, false, false},   // 0 % stays on
        {true, 0, {{4, 0}, {5, 0}}, true, false},
        {true, 30, {}, true, false},                  // still on the AC line
        {false, 0, {{4, 3}, {5, 1}}, false, false},   // first battery call after the AC line
        {false, 1, {{4, 0}, {5, 1}}, false, true},    // exactly 1 %: switched off
    };
    for (const RowT& r : aRows) {
        // Cleared for each row, so a power-off request is credited to the row that raised it.
        platform::ClearPowerRequests();
        EXPECT_EQ(Refresh(r.bAcLine, r.nPercent), r.vWrites) << (r.bAcLine ? "AC " : "battery ") << int(r.nPercent);
        EXPECT_EQ(m_pUtil->IsOnExternalPower(), r.bExternal);
        EXPECT_EQ(!platform::PowerRequests().empty(), r.bPowerOff) << int(r.nPercent);
        // The percentage is compared on battery only; the table makes no statement about the
        // stored value while on the AC line.
        if (!r.bAcLine) {
            EXPECT_EQ(m_pUtil->GetLastBatteryPercent(), r.nPercent);
        }
    }
    platform::FailPowerStatus(true);
    platform::DebugCapture oCapture;
    m_pUtil->UpdatePowerLeds();
    platform::PowerStatusT oStatus;
    EXPECT_EQ(m_pUtil->GetPowerStatus(oStatus), 26);
    // One line comes from UpdatePowerLeds and one from GetPowerStatus, so both report the failed
    // query.
    EXPECT_EQ(oCapture.Text(), "GetSystemPowerStatusEx failed!\r\nGetSystemPowerStatusEx failed!\r\n");
}

// A work-mode source with a fixed answer, so that a row can choose the mode, including a value
// that is neither 0 nor 1.
class WorkModeC final : public WorkModeSourceC {
public:
    explicit WorkModeC(int nMode) : m_nMode(nMode) {}
    int getWorkMode() override { return m_nMode; }
    int m_nMode;
};

TEST_F(PowerLedTest, WorkModeAndCardLeds) {
    // The writes are listed in the order they are made: the other LED gets mode 0 first, then the
    // selected one gets 5. Mode 7 touches no LED but is still printed.
    struct RowT {
        int nMode;
        std::vector<std::pair<uint32_t, uint32_t>> vWrites;
        const char* pszText;
    } aRows[] = {
        {1, {{2, 0}, {1, 5}}, "base/rover mode:1\r\n*display rover 0\r\n*display base 3\r\n"},
        {0, {{1, 0}, {2, 5}}, "base/rover mode:0\r\ndisplay base 0\r\ndisplay rover 3\r\n"},
        {7, {}, "base/rover mode:7\r\n"},
    };
    for (const RowT& r : aRows) {
        WorkModeC oSource(r.nMode);
        m_pUtil->SetWorkModeSource(&oSource);
        platform::ClearDeviceCalls("LED1:");
        platform::DebugCapture oCapture;
        ASSERT_TRUE(druvtest::RunAdvancing(m_oClock, [&] { m_pUtil->UpdateWorkModeLeds(); }));
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (const auto& c : platform::DeviceCalls("LED1:")) {
            platform::LedRequestT o;
            std::memcpy(&o, c.vInput.data(), sizeof(o));
            v.emplace_back(o.nLed, o.nMode);
        }
        // Compared without sorting, unlike in Refresh, because the order of the two writes is part
        // of the expectation.
        EXPECT_EQ(v, r.vWrites) << r.nMode;
        EXPECT_EQ(oCapture.Text(), r.pszText);
        // The utility holds a pointer to a source local to this loop pass, so it is withdrawn
        // before that source is destroyed.
        m_pUtil->SetWorkModeSource(nullptr);
    }

    // The card LED: 4 without a card, 1 with one, 2 while data is written to it.
    m_pUtil->UpdateSdCardLed(1);
    ASSERT_TRUE(m_oClock.Settle());
    // The argument 1 asks for the writing state, but a missing card takes precedence and gives 4.
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 4u);
    platform::InsertStorageCard();
    m_pUtil->UpdateSdCardLed(0);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 1u);
    m_pUtil->UpdateSdCardLed(1);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 2u);
    // A card with capacity 0 is treated like no card, so the LED goes from 2 back to 4 although
    // the argument is still 1.
    platform::SetStorageCardCapacity(0);
    m_pUtil->UpdateSdCardLed(1);
    ASSERT_TRUE(m_oClock.Settle());
    EXPECT_EQ(platform::LedMode(DISPLAY_LED_SDCARD), 4u);
}

TEST(SystemUtilityC, TemperatureReadings) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    int8_t cFirst = 0;
    int8_t cSecond = 0;
    // The values are used in pairs. The first pair starts with 1, so 0x123 is taken and cut to its
    // low byte 0x23. The second starts with 0, so its 55 is dropped and -128 is returned.
    platform::SetTemperatureReadings({1, 0x123, 0, 55});
    EXPECT_EQ(pUtil->GetTemperature(cFirst, cSecond), 0);
    EXPECT_EQ(cFirst, 0x23);
    EXPECT_EQ(cSecond, -128);

    platform::DebugCapture oCapture;
    platform::FailDeviceCode("TMP1:", platform::kTemperatureQuery, 1);
    EXPECT_EQ(pUtil->GetTemperature(cFirst, cSecond), 26);
    // A failed query overwrites the earlier 0x23 with -128, so a caller that ignores the code does
    // not keep using an old temperature.
    EXPECT_EQ(cFirst, -128);
    platform::RefuseDeviceOpen("TMP1:", true);
    EXPECT_EQ(pUtil->GetTemperature(cFirst, cSecond), 26);
    EXPECT_EQ(oCapture.Text(), "Query the temperature failed\r\n++CreateFile[TMP1:] Device  Failed!++\r\n");
}

TEST(SystemUtilityC, SensorPropertiesFromFlashOrFile) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    // The seeded block has no property; the fixed codes are always there.
    ASSERT_TRUE(pUtil->Init());
    // The neighbours of each fixed code are tested as well, which shows that codes such as 203 and
    // 302 are matched singly and not as part of a range.
    struct RowT {
        int32_t nCode;
        bool bWant;
    } aFixed[] = {{-1, false}, {0, false}, {19, false}, {20, false}, {21, false}, {22, true}, {23, true},
                  {24, false}, {202, false}, {203, true}, {204, false}, {301, false}, {302, true}, {303, false},
                  {304, true}, {305, true}, {306, true}, {307, false}};
    for (const RowT& r : aFixed) {
        EXPECT_EQ(pUtil->HasProperty(r.nCode), r.bWant) << r.nCode;
    }

    // Written to the flash and loaded back, without the file.
    std::string sDigits;
    // Each property takes three digits, so 20 properties make the 60 characters written below.
    // Every third group is 001, which sets codes 0, 3, 6 and so on up to 18.
    for (int i = 0; i < 20; ++i) {
        sDigits += (i % 3 == 0) ? "001" : "000";
    }
    ASSERT_EQ(pUtil->WriteSensorBlock(reinterpret_cast<const uint8_t*>(sDigits.data()), 60), 0);
    ASSERT_EQ(pUtil->LoadSensorProperties(), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(pUtil->HasProperty(i), i % 3 == 0) << i;
    }
    // Without this file the digits can only have come from the flash.
    EXPECT_FALSE(fs::exists(oRoot.Path() + "/Windows/SENSORPROPERTY.conf"));

    // Too long a block is refused and nothing is written.
    const std::vector<uint8_t> vBefore = Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE);
    std::vector<uint8_t> vLong(2041, '1');
    EXPECT_EQ(pUtil->WriteSensorBlock(vLong.data(), 2041), 4);
    EXPECT_EQ(Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE), vBefore);

    // A block whose CRC does not match leaves every property word 0.
    std::vector<uint8_t> vBlock = Raw(DATAFLASH_FACTORY_ADDRESS + 4096, 2048);
    // The digit is changed with a raw write, which leaves the stored CRC as it was. Codes 0 and 3
    // were set before, so their being false afterwards shows that a failed load does not keep the
    // old properties.
    vBlock[0] = '2';
    ASSERT_TRUE(platform::WriteDataFlashRaw(DATAFLASH_FACTORY_ADDRESS + 4096, vBlock));
    EXPECT_EQ(pUtil->LoadSensorProperties(), 4);
    EXPECT_FALSE(pUtil->HasProperty(0));
    EXPECT_FALSE(pUtil->HasProperty(3));

    // No magic: the file supplies the digits and the flash keeps them from then on.
    std::fill(vBlock.begin(), vBlock.end(), 0xFF);
    ASSERT_TRUE(platform::WriteDataFlashRaw(DATAFLASH_FACTORY_ADDRESS + 4096, vBlock));
    EXPECT_EQ(pUtil->LoadSensorProperties(), 4);  // no file yet
    fs::create_directories(oRoot.Path() + "/Windows");
    // The 57 zeros fill groups 0 to 18, so the final 001 belongs to code 19.
    std::ofstream(oRoot.Path() + "/Windows/SENSORPROPERTY.conf") << std::string(57, '0') + "001";
    EXPECT_EQ(pUtil->LoadSensorProperties(), 0);
    EXPECT_TRUE(pUtil->HasProperty(19));
    EXPECT_FALSE(pUtil->HasProperty(0));
    // With the file removed, the next load can succeed only from the copy that the previous one
    // stored in the flash.
    fs::remove(oRoot.Path() + "/Windows/SENSORPROPERTY.conf");
    EXPECT_EQ(pUtil->LoadSensorProperties(), 0);
    EXPECT_TRUE(pUtil->HasProperty(19));

    // The nines make it visible that a failed read leaves the caller's buffer alone.
    uint8_t aucOut[4] = {9, 9, 9, 9};
    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 1);
    EXPECT_EQ(pUtil->ReadSensorBlock(aucOut, 4), 4);
    EXPECT_EQ(aucOut[0], 9);
}

TEST(SystemUtilityC, SensorBlockWriteFailurePrintsItsLine) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    platform::FailDeviceCode("DFP1:", platform::kDataFlashErase, 1);
    platform::DebugCapture oCapture;
    const uint8_t aucDigits[3] = {'0', '0', '1'};
    EXPECT_EQ(pUtil->WriteSensorBlock(aucDigits, 3), 4);
    const std::string sText = oCapture.Text();
    // A search with rfind at position 0 is a test for the beginning of the text. Only the
    // beginning and the final message are compared, so whatever stands between them may change.
    EXPECT_EQ(sText.rfind("Fail:.\\SystemUtility\\SystemUtility, ", 0), 0u) << sText;
    EXPECT_NE(sText.find(" DataFlashMgr::getInstance()->SetFactoryData Error= 31!\n"), std::string::npos) << sText;
}

TEST(SystemUtilityC, VersionRecordsRewrittenWithoutTouchingTheirNeighbours) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    FwVersionT oSeeded;
    ASSERT_EQ(pUtil->GetFwVersion(oSeeded), 0);
    EXPECT_EQ(oSeeded.usMajor, 1);
    EXPECT_EQ(oSeeded.usMinor, 0);

    // Give every record its own bytes first.
    for (int nKind = 0; nKind < 4; ++nKind) {
        // The major version runs from 10 to 13 and the last field from 0x0700 to 0x0703, so the
        // value read back later tells which record it came from.
        FwVersionT o{static_cast<uint16_t>(10 + nKind), 2, 3, 4, 5, 6, static_cast<uint16_t>(0x0700 + nKind)};
        ASSERT_EQ(pUtil->SetImageVersion(nKind, o), 0);
    }
    // The table is four records of seven 16-bit fields, 4 * 14 = 56 bytes.
    const std::vector<uint8_t> vBefore = Raw(DATAFLASH_VERSION_TABLE_ADDRESS, 56);
    const FwVersionT oNew{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E};
    ASSERT_EQ(pUtil->SetImageVersion(FW_IMAGE_BOOTLOADER, oNew), 0);
    const std::vector<uint8_t> vAfter = Raw(DATAFLASH_VERSION_TABLE_ADDRESS, 56);
    // The bootloader's record is bytes 14 to 27. The bytes before and after it have to be the same
    // as before the write.
    EXPECT_TRUE(std::equal(vAfter.begin(), vAfter.begin() + 14, vBefore.begin()));
    EXPECT_TRUE(std::equal(vAfter.begin() + 28, vAfter.end(), vBefore.begin() + 28));
    // Fields are stored with the low byte first, so 0x0102 becomes 02 01.
    const std::vector<uint8_t> vRecord{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B, 0x0E, 0x0D};
    EXPECT_TRUE(std::equal(vRecord.begin(), vRecord.end(), vAfter.begin() + 14));

    FwVersionT oRead;
    ASSERT_EQ(pUtil->GetEBootVersion(oRead), 0);
    EXPECT_EQ(oRead.usMajor, 0x0102);
    EXPECT_EQ(oRead.usInfoC, 0x0D0E);
    ASSERT_EQ(pUtil->GetFirstBootVersion(oRead), 0);
    // 12 is 10 + 2, so this getter reads the record of kind 2.
    EXPECT_EQ(oRead.usMajor, 12);
    ASSERT_EQ(pUtil->GetImageVersion(FW_IMAGE_GNSS, oRead), 0);
    EXPECT_EQ(oRead.usInfoC, 0x0703);

    // Unknown kinds and a refused read.
    FwVersionT oUntouched{7, 7, 7, 7, 7, 7, 7};
    // Kinds run from 0 to 3; 4 and -1 lie just outside on either side and are refused with 2.
    EXPECT_EQ(pUtil->GetImageVersion(4, oUntouched), 2);
    EXPECT_EQ(pUtil->GetImageVersion(-1, oUntouched), 2);
    EXPECT_EQ(pUtil->SetImageVersion(4, oNew), 2);
    // Two failures are needed: one for GetImageVersion and one for the read that SetImageVersion
    // does before it writes. If that read fails, the table stays as it was, because the
    // neighbouring records could not be preserved.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 2);
    EXPECT_EQ(pUtil->GetImageVersion(0, oUntouched), 3);
    EXPECT_EQ(oUntouched.usMajor, 7);
    platform::DebugCapture oCapture;
    EXPECT_EQ(pUtil->SetImageVersion(0, oNew), 3);
    EXPECT_EQ(oCapture.Text(), "read image version failed!\r\n");
    EXPECT_EQ(Raw(DATAFLASH_VERSION_TABLE_ADDRESS, 56), vAfter);
    FwVersionT oOther{7, 7, 7, 7, 7, 7, 7};
    // These two report success without filling in the version, so a caller has to initialise the
    // structure itself.
    EXPECT_EQ(pUtil->GetSappVersion(oOther), 0);
    EXPECT_EQ(pUtil->GetVornVersion(oOther), 0);
    EXPECT_EQ(oOther.usMajor, 7);
}

// Returns the same block on each call, so a test can write one and encode another for comparison.
// The byte in aucKept shows whether data outside the named fields survives the round trip.
BootControlBlockT SampleBlock() {
    BootControlBlockT o;
    o.ulBootMarker = BOOT_MARKER_PRIMARY;
    o.oPrimary.ulMagic = IMAGE_DESCRIPTOR_MAGIC;
    o.oPrimary.ulLength = 0x123456;
    o.aucKept[0] = 0x42;
    return o;
}

TEST(SystemUtilityC, BootBlockRetriedAfterACorruptReadBack) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    platform::ClearDeviceCalls("DFP1:");
    // Spoils one read-back only. The first attempt is therefore rejected and the second accepted,
    // which makes two erases and two writes.
    platform::CorruptDataFlashReadBacks(1);
    EXPECT_EQ(pUtil->WriteBootBlock(SampleBlock()), 0);
    EXPECT_EQ(CountCalls("DFP1:", platform::kDataFlashErase), 2u);
    EXPECT_EQ(CountCalls("DFP1:", platform::kDataFlashWrite), 2u);
    // The second attempt wrote the block as given, not the corrupted read-back.
    uint8_t aucWant[BOOT_BLOCK_SIZE];
    EncodeBootControlBlock(SampleBlock(), aucWant);
    const std::vector<uint8_t> vFlash = Raw(DATAFLASH_BOOT_BLOCK_ADDRESS, BOOT_BLOCK_SIZE);
    EXPECT_EQ(std::memcmp(vFlash.data(), aucWant, BOOT_BLOCK_SIZE), 0);
    BootControlBlockT oBack;
    uint8_t aucFlash[BOOT_BLOCK_SIZE];
    std::memcpy(aucFlash, vFlash.data(), BOOT_BLOCK_SIZE);
    DecodeBootControlBlock(aucFlash, oBack);
    EXPECT_EQ(oBack.oPrimary.ulLength, 0x123456u);
    EXPECT_EQ(oBack.aucKept[0], 0x42);
}

TEST(SystemUtilityC, BootBlockFailsAfterThreeAttemptsWithItsCode) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    platform::ClearDeviceCalls("DFP1:");
    // One corrupt read-back for each attempt, so none of the three can be verified and the
    // mismatch code is returned.
    platform::CorruptDataFlashReadBacks(3);
    platform::DebugCapture oCapture;
    EXPECT_EQ(pUtil->WriteBootBlock(SampleBlock()), 0x7507);
    EXPECT_EQ(CountCalls("DFP1:", platform::kDataFlashWrite), 3u);
    EXPECT_EQ(oCapture.Text(), "SystemUtilityC::WriteBootBlock failed after 3 attempts, code 0x7507\r\n");

    platform::ClearDeviceCalls("DFP1:");
    // Given no count, the failure lasts through all three attempts. The result is now 3 and not
    // 0x7507, and no write is tried on a sector that was not erased.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashErase);
    EXPECT_EQ(pUtil->WriteBootBlock(SampleBlock()), 3);
    EXPECT_EQ(CountCalls("DFP1:", platform::kDataFlashErase), 3u);
    EXPECT_EQ(CountCalls("DFP1:", platform::kDataFlashWrite), 0u);
}

// Records the requested key states in order, so a test can check how often the keys were switched
// as well as the last state.
class KeyLockRecorderC final : public KeyLockC {
public:
    void SetDisabled(bool bDisabled) override { m_vCalls.push_back(bDisabled); }
    std::vector<bool> m_vCalls;
};

TEST(SystemUtilityC, UploadFromFile) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    KeyLockRecorderC oKeys;
    pUtil->SetKeyLock(&oKeys);
    fs::create_directories(oRoot.Path() + "/Storage Card/System");
    fs::create_directories(oRoot.Path() + "/Internal Memory/System");
    std::ofstream(oRoot.Path() + "/Storage Card/System/bad.upd") << "x";
    druvtest::UploadObjectT oLayout;
    oLayout.usType = 716;
    oLayout.sName = "Field";
    oLayout.vData = {'l', 'a', 'y'};
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\Storage Card\\System\\fw.upd", druvtest::MakeUploadFile({oLayout}).vBytes));

    // A missing file and a rejected one both return 0; only the beep and the text tell them apart.
    // An accepted file returns 1 with the 400 beep, a rejected one gives 60, and a missing one is
    // silent.
    struct RowT {
        const char* pszPath;
        int nWant;
        std::vector<uint32_t> vBeeps;
        const char* pszText;
    } aRows[] = {
        {"\\Storage Card\\System\\none.upd", 0, {}, ""},
        {"\\Storage Card\\System\\fw.upd", 1, {400}, "upload successfully!\r\n"},
        {"\\Storage Card\\System\\bad.upd", 0, {60}, "upload failed!\r\n"},
    };
    for (const RowT& r : aRows) {
        SCOPED_TRACE(r.pszPath);
        platform::ClearDeviceCalls("BUZ1:");
        oKeys.m_vCalls.clear();
        platform::DebugCapture oCapture;
        int nResult = -1;
        const uint64_t nStart = oClock.Now();
        ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { nResult = pUtil->UploadFromFile(r.pszPath); }, 100));
        EXPECT_EQ(nResult, r.nWant);
        EXPECT_EQ(druvtest::BeepValues(), r.vBeeps);
        const std::string sText = oCapture.Text();
        // Only the end of the text is compared, since the upload may print more before it. The min
        // keeps the start position from wrapping below zero when the text is shorter than
        // expected. An empty expectation matches any text.
        EXPECT_EQ(sText.substr(sText.size() - std::min(sText.size(), std::strlen(r.pszText))), r.pszText);
        // Exactly one call is expected, and it disables the keys, even if the file does not exist.
        EXPECT_EQ(oKeys.m_vCalls, std::vector<bool>{true});
        // The virtual clock has to move on by at least 1000 in each case, including the missing
        // file.
        EXPECT_GE(oClock.Now() - nStart, 1000u);
    }
    // Shows that the accepted row really delivered its object: the three data bytes arrive in a
    // file whose name is built around the object's name.
    EXPECT_EQ(druvtest::ReadHostFile(oRoot.Path() + "/Internal Memory/System/QuillMark_Field.lay"), "lay");
    // A path that does not fit the 261-character buffer is not opened.
    int nResult = -1;
    const std::string sLong(300, 'a');
    platform::DebugCapture oCapture;
    ASSERT_TRUE(druvtest::RunAdvancing(oClock, [&] { nResult = pUtil->UploadFromFile(sLong.c_str()); }, 100));
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(oCapture.Text(), "");
    // The recorder is a local object, so the singleton must let go of it before the test ends.
    pUtil->SetKeyLock(nullptr);
}

TEST(SystemUtilityC, FormatStorageCardRemountsAnEmptyCard) {
    druvtest::TempDeviceRoot oRoot;
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    platform::MessageQueue oQueue(0, platform::kStorageNoticeMaxSize);
    // Registered before a card is inserted, so the insertion is the first notice in the queue.
    ASSERT_TRUE(platform::RegisterStorageNotifications(&oQueue, true));
    EXPECT_EQ(pUtil->FormatStorageCard(), 4);  // no card
    // Without a card a remount succeeds and sends no notice, while formatting is refused with 4.
    EXPECT_EQ(pUtil->RemountStorageCard(false), 0);
    EXPECT_EQ(oQueue.Count(), 0u);

    platform::InsertStorageCard();
    std::ofstream(oRoot.Path() + "/Storage Card/a.dat") << "data";
    // The argument false remounts without formatting, so the file has to survive this call and
    // disappear only with FormatStorageCard.
    EXPECT_EQ(pUtil->RemountStorageCard(false), 0);
    EXPECT_TRUE(fs::exists(oRoot.Path() + "/Storage Card/a.dat"));
    EXPECT_EQ(pUtil->FormatStorageCard(), 0);
    EXPECT_TRUE(platform::IsStorageCardMounted());
    EXPECT_FALSE(fs::exists(oRoot.Path() + "/Storage Card/a.dat"));
    // Insert, then dismount and mount twice (remount and format) and the formatting pair.
    std::vector<bool> vAttached;
    uint8_t aucMsg[platform::kStorageNoticeMaxSize];
    size_t nRead = 0;
    // A timeout of 0 makes the loop end as soon as the queue is empty.
    while (oQueue.Read(aucMsg, nRead, 0) == 0) {
        platform::StorageNoticeT oNotice;
        ASSERT_TRUE(platform::DecodeStorageNotice(std::span(aucMsg, nRead), oNotice));
        EXPECT_EQ(oNotice.sVolume, L"Storage Card");
        vAttached.push_back(oNotice.bAttached);
    }
    EXPECT_EQ(vAttached, (std::vector<bool>{true, false, true, false, true, false, true}));
    // The registration refers to the local queue, so it is removed before the queue goes out of
    // scope.
    platform::UnregisterStorageNotifications(&oQueue);
}

TEST(SystemUtilityC, TextConversionsStayInTheirBuffers) {
    SystemUtilityC* pUtil = SystemUtilityC::getInstance();
    char acOut[261];
    EXPECT_TRUE(pUtil->WCharToAscii(L"\\Storage Card\\a.dat", acOut));
    EXPECT_STREQ(acOut, "\\Storage Card\\a.dat");
    // The buffer has 261 elements: 260 characters and the terminator just fit, and one more is
    // refused.
    EXPECT_TRUE(pUtil->WCharToAscii(std::wstring(260, L'x').c_str(), acOut));
    EXPECT_FALSE(pUtil->WCharToAscii(std::wstring(261, L'x').c_str(), acOut));
    wchar_t awcOut[261];
    // The return value counts the terminator, so "abc" gives 4. The last argument has no influence
    // on it: 99 is passed here and 0 below, and the length follows the text in both cases.
    EXPECT_EQ(pUtil->AsciiToWChar(awcOut, "abc", 99), 4);
    EXPECT_STREQ(awcOut, L"abc");
    EXPECT_EQ(pUtil->AsciiToWChar(awcOut, std::string(260, 'y').c_str(), 0), 261);
    // Text that does not fit gives 0, which can't be mistaken for a length because even an empty
    // text would need its terminator.
    EXPECT_EQ(pUtil->AsciiToWChar(awcOut, std::string(261, 'y').c_str(), 0), 0);
    // Starts as true so that the false below proves the call stored a result.
    bool bAbnormal = true;
    EXPECT_EQ(pUtil->IsAbnormalShutdown(bAbnormal), 0);
    EXPECT_FALSE(bAbnormal);
}

}  // namespace
