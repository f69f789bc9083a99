// The simulated drivers reached by name, and the data flash's chip rules.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "TestSupport.h"
#include "platform/DataFlashDevice.h"
#include "platform/Device.h"
#include "platform/KeypadDevice.h"
#include "platform/LedDevice.h"
#include "platform/ModulePowerDevice.h"

namespace {

// Reads v.size() bytes. The request record travels as the output buffer, but the data arrive
// through the pointer inside it, so the returned count is compared with the data length and not
// with the record's size.
bool FlashRead(const platform::DeviceHandle& h, uint32_t nAddress, std::vector<uint8_t>& v) {
    platform::DataFlashRequestT o{nAddress, static_cast<uint32_t>(v.size()), v.data()};
    uint32_t nReturned = 0;
    return platform::DeviceControl(h, platform::kDataFlashRead, nullptr, 0, &o, sizeof(o), &nReturned) &&
           nReturned == v.size();
}

// Here the record is the input buffer. The bytes are taken by value because the record needs a
// pointer to writable data, and so a call can pass a braced list.
bool FlashWrite(const platform::DeviceHandle& h, uint32_t nAddress, std::vector<uint8_t> v) {
    platform::DataFlashRequestT o{nAddress, static_cast<uint32_t>(v.size()), v.data()};
    return platform::DeviceControl(h, platform::kDataFlashWrite, &o, sizeof(o), nullptr, 0, nullptr);
}

// An erase needs only a range, so the data pointer stays null.
bool FlashErase(const platform::DeviceHandle& h, uint32_t nAddress, uint32_t nLength) {
    platform::DataFlashRequestT o{nAddress, nLength, nullptr};
    return platform::DeviceControl(h, platform::kDataFlashErase, &o, sizeof(o), nullptr, 0, nullptr);
}

TEST(DataFlashDevice, SeededOnFirstUseAndKeptInTheRoot) {
    druvtest::TempDeviceRoot oRoot;
    // Lower case on purpose: device names are found in any case, as the other tests open "DFP1:".
    auto h = platform::OpenDevice("dfp1:");
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> vSector(512);
    ASSERT_TRUE(FlashRead(h, 0x82000, vSector));
    EXPECT_STREQ(reinterpret_cast<const char*>(vSector.data()), "1000001");
    // The second text starts 256 bytes into the same 512-byte read. Both must end in a NUL, or the
    // string comparison would run on.
    EXPECT_STREQ(reinterpret_cast<const char*>(vSector.data() + 256), "2000001");
    EXPECT_EQ(std::filesystem::file_size(oRoot.Path() + "/dev/dataflash.bin"), platform::kDataFlashSize);
    std::vector<uint8_t> vErased(16);
    // An address outside the seeded data reads as erased flash, all bits set.
    ASSERT_TRUE(FlashRead(h, 0x80000, vErased));
    EXPECT_EQ(vErased, std::vector<uint8_t>(16, 0xFF));
}

TEST(DataFlashDevice, WritesClearBitsAndEraseSetsThem) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("DFP1:");
    auto h2 = platform::OpenDevice("DFP1:");  // several opens share the driver
    ASSERT_NE(h2, nullptr);
    std::vector<uint8_t> v(2);
    ASSERT_TRUE(FlashWrite(h, 0x90000, {0x0F, 0xF0}));
    // Without an erase a write can only turn ones into zeros, so the result is the AND of both:
    // 0x0F & 0x3C = 0x0C and 0xF0 & 0xFF = 0xF0.
    ASSERT_TRUE(FlashWrite(h2, 0x90000, {0x3C, 0xFF}));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));
    EXPECT_EQ(v, (std::vector<uint8_t>{0x0C, 0xF0}));
    ASSERT_TRUE(FlashErase(h, 0x90000, 4096));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));
    EXPECT_EQ(v, (std::vector<uint8_t>{0xFF, 0xFF}));

    // Whole sectors only, and nothing beyond the flash.
    EXPECT_FALSE(FlashErase(h, 0x90001, 4096));
    EXPECT_FALSE(FlashErase(h, 0x90000, 100));
    // The first of the two bytes is the last of the flash, the second lies beyond it.
    EXPECT_FALSE(FlashWrite(h, platform::kDataFlashSize - 1, {0, 0}));
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a range check that simply added the two would let
    // this through.
    EXPECT_FALSE(FlashRead(h, 0xFFFFFFFFu, v));
    EXPECT_EQ(platform::LastDeviceError(), platform::kDeviceErrorBadParameter);
    // A record of the wrong size is refused.
    uint32_t nWord = 0;
    // Four bytes where a whole DataFlashRequestT is expected.
    EXPECT_FALSE(platform::DeviceControl(h, platform::kDataFlashWrite, &nWord, sizeof(nWord), nullptr, 0, nullptr));
}

TEST(DataFlashDevice, CorruptsOnlyReadBacks) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("DFP1:");
    std::vector<uint8_t> v(2);
    // Arms two corruptions. One is used up by the first read of an address after a write to it,
    // not by just any read.
    platform::CorruptDataFlashReadBacks(2);
    ASSERT_TRUE(FlashRead(h, 0x82000, v));  // no write before it: not a read-back
    EXPECT_EQ(v[0], '1');
    ASSERT_TRUE(FlashWrite(h, 0x90000, {0x12, 0x34}));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));
    // Only the first byte is inverted, 0x12 to 0xED. The flash itself keeps 0x12, as the next read
    // shows.
    EXPECT_EQ(v, (std::vector<uint8_t>{static_cast<uint8_t>(~0x12), 0x34}));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));  // a second read is not a read-back
    EXPECT_EQ(v[0], 0x12);
    // Writing the same bytes again needs no erase, since no bit has to go from 0 to 1.
    ASSERT_TRUE(FlashWrite(h, 0x90000, {0x12, 0x34}));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));
    EXPECT_EQ(v[0], static_cast<uint8_t>(~0x12));
    ASSERT_TRUE(FlashWrite(h, 0x90000, {0x12, 0x34}));
    ASSERT_TRUE(FlashRead(h, 0x90000, v));  // the two corruptions are spent
    EXPECT_EQ(v[0], 0x12);
}

// A running device keeps no record of its calls: only while a test asks for it do they add up.
TEST(DeviceDrivers, CallsAreRecordedOnlyWhileAsked) {
    druvtest::TempDeviceRoot oRoot;
    auto h = platform::OpenDevice("LED1:");
    platform::ClearDeviceCalls("LED1:");
    const platform::LedRequestT oReq{2, 6};
    const auto fnSet = [&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(platform::DeviceControl(h, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr));
        }
    };
    platform::RecordDeviceCalls(false);
    fnSet();
    EXPECT_TRUE(platform::DeviceCalls("LED1:").empty());
    platform::RecordDeviceCalls(true);
    fnSet();
    EXPECT_EQ(platform::DeviceCalls("LED1:").size(), 100u);
    platform::ClearDeviceCalls("LED1:");
}

TEST(DeviceDrivers, CallLogAndInjectedFailures) {
    druvtest::TempDeviceRoot oRoot;
    EXPECT_EQ(platform::OpenDevice("XYZ9:"), nullptr);
    EXPECT_EQ(platform::LastDeviceError(), platform::kDeviceErrorNoDevice);
    auto h = platform::OpenDevice("LED1:");
    const platform::LedRequestT oReq{3, 7};
    // The next two calls with this code fail, the third goes through.
    platform::FailDeviceCode("LED1:", platform::kLedSetMode, 2);
    EXPECT_FALSE(platform::DeviceControl(h, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr));
    EXPECT_EQ(platform::LastDeviceError(), platform::kDeviceErrorRefused);
    EXPECT_FALSE(platform::DeviceControl(h, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr));
    // A refused call must not have touched the mode.
    EXPECT_EQ(platform::LedMode(3), 0u);
    EXPECT_TRUE(platform::DeviceControl(h, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr));
    EXPECT_EQ(platform::LedMode(3), 7u);
    const auto vCalls = platform::DeviceCalls("LED1:");
    // The log keeps refused calls too, so two failures and one success make three.
    ASSERT_EQ(vCalls.size(), 3u);
    EXPECT_FALSE(vCalls[0].bOk);
    EXPECT_TRUE(vCalls[2].bOk);
    // The request as raw bytes: two 32-bit fields, 3 and 7, low byte first.
    EXPECT_EQ(vCalls[2].vInput, (std::vector<uint8_t>{3, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_FALSE(platform::DeviceControl(nullptr, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr));
    EXPECT_EQ(platform::LastDeviceError(), platform::kDeviceErrorBadHandle);

    // Unlike the counted failures, this refusal lasts until it is switched off again.
    platform::RefuseDeviceOpen("KBD1:", true);
    EXPECT_EQ(platform::OpenDevice("KBD1:"), nullptr);
    platform::RefuseDeviceOpen("KBD1:", false);
    auto hKeys = platform::OpenDevice("KBD1:");
    platform::SetKeypadState(platform::kKeyPower | platform::kKeyFunction);
    uint32_t nBits = 0;
    uint32_t nReturned = 0;
    ASSERT_TRUE(platform::DeviceControl(hKeys, platform::kKeypadRead, nullptr, 0, &nBits, sizeof(nBits), &nReturned));
    // The two key flags together give 3, and the driver reports the 4 bytes of the word it filled.
    EXPECT_EQ(nBits, 3u);
    EXPECT_EQ(nReturned, 4u);
}

TEST(DeviceDrivers, ModulePowerTellsEveryListenerUntilItsTokenRemovesIt) {
    druvtest::TempDeviceRoot oRoot;
    using HeardT = std::vector<std::pair<platform::ModulePowerEvent, uint32_t>>;
    HeardT vFirst, vSecond;
    // Both listeners write to local vectors by reference, so they have to be removed before the
    // test ends.
    const uint64_t nFirst =
        platform::AddModulePowerListener([&](platform::ModulePowerEvent e, uint32_t nMode) { vFirst.emplace_back(e, nMode); });
    const uint64_t nSecond = platform::AddModulePowerListener(
        [&](platform::ModulePowerEvent e, uint32_t nMode) { vSecond.emplace_back(e, nMode); });
    EXPECT_NE(nFirst, 0u);
    EXPECT_NE(nFirst, nSecond);
    // An empty listener is not registered and gets 0, which is why a real token must differ from
    // 0.
    EXPECT_EQ(platform::AddModulePowerListener(nullptr), 0u);
    auto h = platform::OpenDevice("WMC1:");
    const uint32_t nMode = 2;
    // The mode set here goes along with the later events as well: switching GSM on and resetting
    // the board both report 2.
    ASSERT_TRUE(platform::DeviceControl(h, platform::kModuleSetSwitchMode, &nMode, sizeof(nMode), nullptr, 0, nullptr));
    ASSERT_TRUE(platform::DeviceControl(h, platform::kModuleGsmOn, nullptr, 0, nullptr, 0, nullptr));
    // A request that fails is not told to the listeners, so neither list has an entry for it.
    platform::FailDeviceCode("WMC1:", platform::kModuleUhfOn, 1);
    EXPECT_FALSE(platform::DeviceControl(h, platform::kModuleUhfOn, nullptr, 0, nullptr, 0, nullptr));
    // From here on only the second listener hears anything: the reset makes its list one entry
    // longer than the first.
    platform::RemoveModulePowerListener(nFirst);
    ASSERT_TRUE(platform::DeviceControl(h, platform::kModuleResetBoard, nullptr, 0, nullptr, 0, nullptr));
    platform::RemoveModulePowerListener(nSecond);
    platform::RemoveModulePowerListener(nSecond);  // a second removal does nothing
    // No listener is left, yet the driver still accepts the request.
    ASSERT_TRUE(platform::DeviceControl(h, platform::kModuleUhfOff, nullptr, 0, nullptr, 0, nullptr));
    const HeardT vBoth{{platform::ModulePowerEvent::kSwitchMode, 2}, {platform::ModulePowerEvent::kGsmOn, 2}};
    EXPECT_EQ(vFirst, vBoth);
    HeardT vAll = vBoth;
    vAll.emplace_back(platform::ModulePowerEvent::kBoardReset, 2);
    EXPECT_EQ(vSecond, vAll);
    // The state is kept apart from the listeners: GSM stays on and the one reset is counted
    // although both have gone.
    const platform::ModulePowerStateT o = platform::ModulePowerState();
    EXPECT_TRUE(o.bGsmOn);
    EXPECT_FALSE(o.bUhfOn);
    EXPECT_EQ(o.nBoardResets, 1u);
}

}  // namespace
