#include "Loader/LDR/FlashDeviceC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "platform/DataFlashDevice.h"
#include "platform/Device.h"

namespace {

constexpr uint32_t kAddress = 0x105000;

TEST(FlashDeviceC, WriteErasesTheSectorAndVerifies) {
    druvtest::TempDeviceRoot oRoot;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    std::vector<uint8_t> vSector(4096, 0x00);
    ASSERT_TRUE(platform::WriteDataFlashRaw(kAddress, vSector));  // all bits cleared
    std::vector<uint8_t> vData(56);
    for (size_t i = 0; i < vData.size(); ++i) {
        vData[i] = static_cast<uint8_t>(0xA0 + i);
    }
    std::vector<uint8_t> vBuffer = vData;
    EXPECT_EQ(pFlash->dataFlashTransfer(1, kAddress, 56, vBuffer.data()), 0);
    EXPECT_EQ(vBuffer, vData);  // what was read back
    std::vector<uint8_t> vFlash(4096);
    ASSERT_TRUE(platform::ReadDataFlashRaw(kAddress, vFlash));
    EXPECT_TRUE(std::equal(vData.begin(), vData.end(), vFlash.begin()));
    EXPECT_TRUE(std::all_of(vFlash.begin() + 56, vFlash.end(), [](uint8_t b) { return b == 0xFF; }));

    std::vector<uint8_t> vRead(56);
    EXPECT_EQ(pFlash->dataFlashTransfer(0, kAddress, 56, vRead.data()), 0);
    EXPECT_EQ(vRead, vData);
}

TEST(FlashDeviceC, RefusalsAndMismatches) {
    druvtest::TempDeviceRoot oRoot;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    std::vector<uint8_t> vData(56, 0x11);
    std::vector<uint8_t> vBuffer = vData;

    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 1);
    EXPECT_EQ(pFlash->dataFlashTransfer(0, kAddress, 56, vBuffer.data()), 3);
    platform::FailDeviceCode("DFP1:", platform::kDataFlashErase, 1);
    EXPECT_EQ(pFlash->dataFlashTransfer(1, kAddress, 56, vBuffer.data()), 3);
    platform::FailDeviceCode("DFP1:", platform::kDataFlashWrite, 1);
    EXPECT_EQ(pFlash->dataFlashTransfer(1, kAddress, 56, vBuffer.data()), 3);

    platform::CorruptDataFlashReadBacks(1);
    vBuffer = vData;
    EXPECT_EQ(pFlash->dataFlashTransfer(1, kAddress, 56, vBuffer.data()), 0x7507);
    EXPECT_EQ(vBuffer[0], static_cast<uint8_t>(~0x11));  // the buffer holds what was read
    EXPECT_EQ(vBuffer[1], 0x11);

    platform::ClearDeviceCalls("DFP1:");
    vBuffer = vData;
    EXPECT_EQ(pFlash->dataFlashTransfer(2, kAddress, 56, vBuffer.data()), 0);
    EXPECT_TRUE(platform::DeviceCalls("DFP1:").empty());
    EXPECT_EQ(vBuffer, vData);
}

}  // namespace
