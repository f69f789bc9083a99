/*
 * Drives the flash driver against a simulated device and judges it by its return codes, by the raw
 * flash contents and by the device calls recorded. The first tests cover the data flash "DFP1:",
 * the later ones the NAND "DSK1:" with its bad blocks. The tests share the one driver from
 * getInstance(), and its NAND writer carries a bad-block shift from one call to the next, so the
 * order of writes matters. Failures are armed just before the call that is to meet them.
 */
#include "Loader/LDR/FlashDeviceC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LoaderTestSupport.h"
#include "TestSupport.h"
#include "platform/DataFlashDevice.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/NandDevice.h"

namespace {

constexpr uint32_t kAddress = 0x105000;

TEST(FlashDeviceC, WriteErasesTheSectorAndVerifies) {
    druvtest::TempDeviceRoot oRoot;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    // Programming flash can clear bits but not set them, so over a sector of zeros the data comes
    // out right only if the driver erases first.
    std::vector<uint8_t> vSector(4096, 0x00);
    ASSERT_TRUE(platform::WriteDataFlashRaw(kAddress, vSector));  // all bits cleared
    std::vector<uint8_t> vData(56);
    for (size_t i = 0; i < vData.size(); ++i) {
        // The pattern runs from 0xA0 to 0xD7, so no byte can be mistaken for a cleared 0x00 or an
        // erased 0xFF.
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

// The first argument picks the operation: 0 reads, 1 erases, writes and reads back, 2 leaves
// device and buffer alone. A device call that fails gives 3, a read-back that differs gives
// 0x7507.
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
    // A write call reuses the caller's buffer for the read-back, so the data is put back first.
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

namespace {

using ldrtest::kBlock;

std::vector<platform::DeviceCallT> NandCalls(uint32_t nCode) {
    std::vector<platform::DeviceCallT> v;
    for (const platform::DeviceCallT& c : platform::DeviceCalls("DSK1:")) {
        if (c.nCode == nCode) {
            v.push_back(c);
        }
    }
    return v;
}

// The top byte is widened before its shift because 24 places could move a set bit into the sign of
// an int.
uint32_t Le32(const std::vector<uint8_t>& v, size_t nAt) {
    return v[nAt] | (v[nAt + 1] << 8) | (v[nAt + 2] << 16) | (static_cast<uint32_t>(v[nAt + 3]) << 24);
}

// The seed's product wraps modulo 2^32, which sets the blocks of one test apart from their first
// byte on: seeds 10, 11 and 12 begin with 0x3A, 0xF3 and 0xAC. Holding words also gives the buffer
// the alignment that WriteNewFwBlock demands.
std::vector<uint32_t> Words(uint32_t nBytes, uint32_t nSeed) {
    std::vector<uint32_t> v(nBytes / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = nSeed * 0x9E3779B9u + static_cast<uint32_t>(i);
    }
    return v;
}

// Reads the simulated NAND without the driver, so a shifted block shows up at its physical
// address.
uint8_t NandByte(uint32_t nAddress) {
    std::vector<uint8_t> v(1);
    // EXPECT rather than ASSERT, which works only in functions returning void.
    EXPECT_TRUE(platform::ReadNandRaw(nAddress, v));
    return v[0];
}

TEST(FlashDeviceC, EraseCoversTheImageAndTheBadBlocksItMeets) {
    druvtest::TempDeviceRoot oRoot;
    ldrtest::BadBlocksC oBad;
    platform::ClearDeviceCalls("DSK1:");
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    // One byte more than a block takes a second block: 131073 is rounded up to 262144.
    EXPECT_EQ(pFlash->eraseFlash(131073, 0x200000), 0);
    oBad.Mark(0x220000 / kBlock);
    // The second of the two blocks is bad, so the erase grows to three and leaves room for the
    // shifted data.
    EXPECT_EQ(pFlash->eraseFlash(2 * kBlock, 0x200000), 0);
    EXPECT_EQ(pFlash->eraseFlash(kBlock, 0x200000), 0);  // the bad block lies beyond the image
    oBad.Mark(0x60000 / kBlock);
    // With block 3 bad, four blocks would grow to five, but the erase stays at 0x80000 bytes.
    EXPECT_EQ(pFlash->eraseFlash(0x80000, 0), 0);  // never past the region's end
    const auto vErase = NandCalls(platform::kNandErase);
    ASSERT_EQ(vErase.size(), 4u);
    const std::pair<uint32_t, uint32_t> aWant[] = {{0x200000, 262144}, {0x200000, 3 * kBlock}, {0x200000, kBlock}, {0, 0x80000}};
    for (size_t i = 0; i < vErase.size(); ++i) {
        // The erase request holds the start address at offset 0 and the length at offset 4.
        EXPECT_EQ(Le32(vErase[i].vInput, 0), aWant[i].first) << i;
        EXPECT_EQ(Le32(vErase[i].vInput, 4), aWant[i].second) << i;
    }
    platform::FailDeviceCode("DSK1:", platform::kNandErase, 1);
    platform::DebugCapture oCapture;
    EXPECT_EQ(pFlash->eraseFlash(kBlock, 0x80000), 33);
    EXPECT_EQ(oCapture.Text(), "IOCTL_DISK_DEV_ERASE Failed!\r\n");
}

TEST(FlashDeviceC, BadBlockTest) {
    druvtest::TempDeviceRoot oRoot;
    ldrtest::BadBlocksC oBad;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    oBad.Mark(9);
    platform::DebugCapture oCapture;
    EXPECT_FALSE(pFlash->isBadBlock(8));
    EXPECT_TRUE(pFlash->isBadBlock(9));
    // A validity query that fails counts as a bad block: block 8 passed above and is now reported
    // bad.
    platform::FailDeviceCode("DSK1:", platform::kNandIsBlockValid, 1);
    EXPECT_TRUE(pFlash->isBadBlock(8));
    EXPECT_EQ(oCapture.Text(), "NandFlash Bad block:9!\r\ncall IOCTL_DISK_IS_BLOCK_VALID faile!\r\nNandFlash Bad block:8!\r\n");
}

TEST(FlashDeviceC, BlockWritesRefuseBadArguments) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceCalls("DSK1:");
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    std::vector<uint32_t> v = Words(2 * kBlock, 1);
    auto* p = reinterpret_cast<uint8_t*>(v.data());
    platform::DebugCapture oCapture;
    EXPECT_EQ(pFlash->WriteNewFwBlock(nullptr, 4, 0x200000), 0x7507);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 0, 0x200000), 0x7507);
    EXPECT_EQ(oCapture.Text(), "");
    // 131074 is not a multiple of four, and p + 1 breaks the word alignment. Unlike the null
    // pointer and the zero length, these refusals leave a message.
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 131074, 0x200000), 0x7507);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p + 1, 16, 0x200000), 0x7507);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, kBlock + 4, 0x200000), 0x7507);  // above one block
    EXPECT_EQ(oCapture.Text(), "WriteNewFwBlock error1\r\nWriteNewFwBlock error1\r\nWriteNewFwBlock error1\r\n");
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 16, 0x2C00000), 0x7507);  // outside the area
    EXPECT_TRUE(NandCalls(platform::kNandWrite).empty());
}

TEST(FlashDeviceC, BadBlocksMoveTheRestOfTheRegion) {
    druvtest::TempDeviceRoot oRoot;
    ldrtest::BadBlocksC oBad;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    oBad.Mark(0x220000 / kBlock);
    for (uint32_t i = 0; i < 3; ++i) {
        std::vector<uint32_t> v = Words(kBlock, 10 + i);
        const std::vector<uint32_t> vWritten = v;
        // The shift outlives the call: the block for 0x220000 goes to 0x240000, and the one for
        // 0x240000 on to 0x260000.
        ASSERT_EQ(pFlash->WriteNewFwBlock(reinterpret_cast<uint8_t*>(v.data()), kBlock, 0x200000 + i * kBlock), 0);
        EXPECT_EQ(v, vWritten);  // the buffer holds the read-back
    }
    EXPECT_EQ(NandByte(0x200000), static_cast<uint8_t>(10 * 0x9E3779B9u));
    EXPECT_EQ(NandByte(0x220000), 0xFF);  // skipped
    EXPECT_EQ(NandByte(0x240000), static_cast<uint8_t>(11 * 0x9E3779B9u));
    EXPECT_EQ(NandByte(0x260000), static_cast<uint8_t>(12 * 0x9E3779B9u));
    // A region start clears the shift.
    std::vector<uint32_t> v = Words(kBlock, 20);
    // With the old shift this block would land at 0x1720000.
    ASSERT_EQ(pFlash->WriteNewFwBlock(reinterpret_cast<uint8_t*>(v.data()), kBlock, 0x1700000), 0);
    EXPECT_EQ(NandByte(0x1700000), static_cast<uint8_t>(20 * 0x9E3779B9u));

    // The skip stops at the region's end.
    oBad.Mark(0x60000 / kBlock);
    v = Words(kBlock, 30);
    ASSERT_EQ(pFlash->WriteNewFwBlock(reinterpret_cast<uint8_t*>(v.data()), kBlock, 0), 0);
    // The region's last block is bad, and the next candidate, 0x80000, already belongs to another
    // region, so the write fails.
    ASSERT_EQ(pFlash->WriteNewFwBlock(reinterpret_cast<uint8_t*>(v.data()), kBlock, 0x60000), 0x7507);
    EXPECT_EQ(NandByte(0x80000), 0xFF);  // the boot loader's region is not touched
}

TEST(FlashDeviceC, BlockWriteFailures) {
    druvtest::TempDeviceRoot oRoot;
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    std::vector<uint32_t> v = Words(64, 1);
    auto* p = reinterpret_cast<uint8_t*>(v.data());
    // A failed write, a short write, a failed read and a differing read-back all end in the same
    // 0x7507.
    platform::FailDeviceCode("DSK1:", platform::kNandWrite, 1);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 64, 0x80000), 0x7507);
    platform::ShortNandWrites(1);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 64, 0x80000), 0x7507);
    platform::FailDeviceCode("DSK1:", platform::kNandRead, 1);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 64, 0x80000), 0x7507);
    const std::vector<uint32_t> vData = Words(64, 1);
    std::copy(vData.begin(), vData.end(), v.begin());
    platform::CorruptNandReadBacks(1);
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 64, 0x80000), 0x7507);
    // The first word is 0x9E3779B9, so its low byte 0xB9 comes back inverted as 0x46.
    EXPECT_EQ(p[0], static_cast<uint8_t>(~vData[0] & 0xFF));  // what was read
    std::copy(vData.begin(), vData.end(), v.begin());
    // The same block succeeds once no failure is armed, so the earlier ones leave nothing behind
    // that blocks a retry.
    EXPECT_EQ(pFlash->WriteNewFwBlock(p, 64, 0x80000), 0);
}

}  // namespace
