/*
 * These tests drive the one DataFlashMgr instance and check it from outside: through the raw flash
 * content, read past the manager, and through the recorded driver calls on "DFP1:". Each test
 * makes a TempDeviceRoot before it reaches the manager, so the seeded flash is in place first.
 * Faults are set per driver code with a count and used up by the next matching calls, so they have
 * to be set just before the call they are meant for. Call counts likewise mean something only
 * after the record was cleared.
 */
#include "system/DataFlashMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "platform/DataFlashDevice.h"
#include "platform/Device.h"

namespace {

// The size of the vector sets how much is read. EXPECT is used because an ASSERT cannot stand in a
// function that returns a value.
std::vector<uint8_t> Raw(uint32_t nAddress, uint32_t nLength) {
    std::vector<uint8_t> v(nLength);
    EXPECT_TRUE(platform::ReadDataFlashRaw(nAddress, v));
    return v;
}

// Always writes 128 bytes, the text followed by zeros, so nothing of a longer earlier text stays
// behind it. The text must be shorter than 128 characters: the copy has no check of its own, and
// 128 would leave no closing zero.
void PutSystemField(uint32_t nOffset, const char* pszText) {
    std::vector<uint8_t> v(128, 0);
    std::memcpy(v.data(), pszText, std::strlen(pszText));
    ASSERT_TRUE(platform::WriteDataFlashRaw(DATAFLASH_SYSTEM_SECTOR_ADDRESS + nOffset, v));
}

// Refused calls count too: three writes that are made to fail still give 3.
size_t CountCalls(uint32_t nCode) {
    size_t n = 0;
    for (const auto& c : platform::DeviceCalls("DFP1:")) {
        n += c.nCode == nCode ? 1 : 0;
    }
    return n;
}

TEST(DataFlashMgr, SerialAndMbsNumbersFromTheSystemSector) {
    druvtest::TempDeviceRoot oRoot;
    DataFlashMgr* pFlash = DataFlashMgr::getInstance();
    int32_t nSerial = -1;
    int32_t nMbs = -1;
    ASSERT_TRUE(pFlash->GetSerialNumber(nSerial));
    ASSERT_TRUE(pFlash->GetMbsNumber(nMbs));
    EXPECT_EQ(nSerial, 1000001);  // the seeded sector
    EXPECT_EQ(nMbs, 2000001);

    struct RowT {
        const char* pszField;
        int32_t nWant;
    } aRows[] = {{"0042", 42}, {"", 0}, {"12ab", 12}};
    // The same text goes to both fields, the serial number at offset 0 and the MBS number at 256.
    // Digits are read as decimal up to the first other character, so "0042" gives 42 and "12ab"
    // gives 12.
    for (const RowT& r : aRows) {
        PutSystemField(0, r.pszField);
        PutSystemField(256, r.pszField);
        ASSERT_TRUE(pFlash->GetSerialNumber(nSerial));
        ASSERT_TRUE(pFlash->GetMbsNumber(nMbs));
        EXPECT_EQ(nSerial, r.nWant) << r.pszField;
        EXPECT_EQ(nMbs, r.nWant) << r.pszField;
    }

    // One refused read is enough to fail the call, and the output is then set to 0 rather than
    // left at -1.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 1);
    nSerial = -1;
    EXPECT_FALSE(pFlash->GetSerialNumber(nSerial));
    EXPECT_EQ(nSerial, 0);
}

TEST(DataFlashMgr, FactoryDataBounds) {
    druvtest::TempDeviceRoot oRoot;
    DataFlashMgr* pFlash = DataFlashMgr::getInstance();
    const std::vector<uint8_t> vData(2048, 0x5A);
    struct RowT {
        const uint8_t* pData;
        uint32_t nLength;
        uint32_t nOffset;
        bool bWant;
    } aRows[] = {
        {vData.data(), 2048, 4096, true},       // the sensor block
        {vData.data(), 2048, 6144, true},       // ends exactly at 8192
        {vData.data(), 2048, 6145, false},      // one byte beyond
        {vData.data(), 8193, 0, false},
        {vData.data(), 2, 0xFFFFFFFFu, false},  // the sum would wrap
        {vData.data(), 0, 0, false},
        {nullptr, 16, 0, false},
    };
    // The limit is offset plus length: 6144 + 2048 = 8192 is accepted, 6145 + 2048 = 8193 is not.
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which a plain comparison of the sum would accept. The
    // row with 8193 bytes has only 2048 behind its pointer, so the refusal must come before any
    // data is read.
    for (const RowT& r : aRows) {
        // Cleared for each row, since the accepted rows before it leave calls in the record.
        platform::ClearDeviceCalls("DFP1:");
        EXPECT_EQ(pFlash->SetFactoryData(r.pData, r.nLength, r.nOffset), r.bWant) << r.nOffset << " " << r.nLength;
        if (!r.bWant) {
            EXPECT_TRUE(platform::DeviceCalls("DFP1:").empty()) << "no driver call on refusal";
        }
    }
    uint8_t auc[8] = {};
    // Reading refuses a null buffer and a zero length just as writing does.
    EXPECT_FALSE(pFlash->ReadFactoryData(nullptr, 8, 0));
    EXPECT_FALSE(pFlash->ReadFactoryData(auc, 0, 0));
}

TEST(DataFlashMgr, FactoryRewriteKeepsTheBytesAround) {
    druvtest::TempDeviceRoot oRoot;
    DataFlashMgr* pFlash = DataFlashMgr::getInstance();
    const std::vector<uint8_t> vBefore = Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE);
    const uint8_t aucNew[4] = {1, 2, 3, 4};
    ASSERT_TRUE(pFlash->SetFactoryData(aucNew, 4, 100));
    // The wanted image is the old area with only bytes 100 to 103 replaced; comparing the whole
    // area shows any neighbour lost in the erase.
    std::vector<uint8_t> vWant = vBefore;
    std::memcpy(vWant.data() + 100, aucNew, 4);
    EXPECT_EQ(Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE), vWant);
    uint8_t aucBack[4] = {};
    ASSERT_TRUE(pFlash->ReadFactoryData(aucBack, 4, 100));
    EXPECT_EQ(std::memcmp(aucBack, aucNew, 4), 0);
}

TEST(DataFlashMgr, FactoryRewriteRetriesFromTheKeptCopy) {
    druvtest::TempDeviceRoot oRoot;
    DataFlashMgr* pFlash = DataFlashMgr::getInstance();
    const std::vector<uint8_t> vBefore = Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE);
    const uint8_t aucNew[2] = {0xAB, 0xCD};
    std::vector<uint8_t> vWant = vBefore;
    vWant[10] = 0xAB;
    vWant[11] = 0xCD;

    // A refused write and a corrupted read-back each cost one attempt.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashWrite, 1);
    platform::CorruptDataFlashReadBacks(1);
    platform::ClearDeviceCalls("DFP1:");
    ASSERT_TRUE(pFlash->SetFactoryData(aucNew, 2, 10));
    // Attempt 1 erases and has its write refused, attempt 2 writes but reads back wrong, attempt 3
    // succeeds: three erases in all.
    EXPECT_EQ(CountCalls(platform::kDataFlashErase), 3u);
    EXPECT_EQ(Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE), vWant);

    // Three failed attempts: false.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashWrite, 3);
    platform::ClearDeviceCalls("DFP1:");
    // The fourth attempt would succeed, as only three failures are set, so false shows that the
    // manager stops after three.
    EXPECT_FALSE(pFlash->SetFactoryData(aucNew, 2, 10));
    EXPECT_EQ(CountCalls(platform::kDataFlashErase), 3u);
    EXPECT_EQ(CountCalls(platform::kDataFlashWrite), 3u);
}

TEST(DataFlashMgr, FailedEraseLeavesTheAreaUntouched) {
    druvtest::TempDeviceRoot oRoot;
    DataFlashMgr* pFlash = DataFlashMgr::getInstance();
    const std::vector<uint8_t> vBefore = Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE);
    platform::ClearDeviceCalls("DFP1:");
    // Only one failure is set, so a second erase would pass and be followed by a write. No write
    // at all shows that a refused erase ends the call at once.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashErase, 1);
    const uint8_t aucNew[2] = {0, 0};
    EXPECT_FALSE(pFlash->SetFactoryData(aucNew, 2, 0));
    EXPECT_EQ(CountCalls(platform::kDataFlashWrite), 0u);
    EXPECT_EQ(Raw(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE), vBefore);
}

TEST(DataFlashMgr, FailedOpenMakesEveryCallFail) {
    // The manager opens its device once, when it is created: a fresh process of this binary
    // shows a refused open, also when earlier tests of the binary made the manager.
    druvtest::InFreshProcess([] {
        druvtest::TempDeviceRoot oRoot;
        // Must come before the first getInstance, which creates the manager and opens the device.
        // The refusal is lifted right after, so the failures below come from the open that was
        // missed then.
        platform::RefuseDeviceOpen("DFP1:", true);
        DataFlashMgr* pFlash = DataFlashMgr::getInstance();
        platform::RefuseDeviceOpen("DFP1:", false);
        int32_t nSerial = -1;
        uint8_t aucSector[512];
        const uint8_t aucNew[2] = {0, 0};
        EXPECT_FALSE(pFlash->GetSerialNumber(nSerial));
        EXPECT_EQ(nSerial, 0);
        EXPECT_FALSE(pFlash->ReadSystemSector(aucSector));
        EXPECT_FALSE(pFlash->SetFactoryData(aucNew, 2, 0));
        EXPECT_FALSE(pFlash->EraseArea(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE));
    });
}

}  // namespace
