/*
 * Simulates the data-flash device DFP1: on top of a file-backed flash driver. Read, write and
 * erase requests arrive in OnControl, which checks the request record and hands address, length
 * and buffer to the inherited chip operations. Seed writes an image with fixed records to the file
 * it is given. The raw access functions at the end reach the same driver instance through
 * FindDriver, without a device handle.
 */
#include "platform/DataFlashDevice.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlashFileDriver.h"

namespace platform {

namespace {

// Where the seeded records lie (the library's data-flash map).
constexpr uint32_t kSystemSectorAddress = 0x82000;
constexpr uint32_t kFactoryAreaAddress = 0x100000;
constexpr uint32_t kFactoryAreaSize = 8192;
constexpr uint32_t kSensorBlockOffset = 4096;
constexpr uint32_t kSensorMagic = 0x81726354;
constexpr uint32_t kVersionTableAddress = 0x105000;

// Standard CRC-32 (reflected 0xEDB88320, inverted in and out), for the seeded sensor block.
uint32_t SeedCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
    }
    return ~c;
}

// Stores the lowest byte first whatever the host's byte order: 0x81726354 becomes 54 63 72 81.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

std::vector<uint8_t> SeedImage() {
    // Erased NOR flash reads as 0xFF, so whatever the records below leave alone looks erased.
    std::vector<uint8_t> v(kDataFlashSize, 0xFF);
    uint8_t* pSys = v.data() + kSystemSectorAddress;
    // Zeroed first, so that each seven-character text copied below is followed by a zero byte.
    std::memset(pSys, 0, 512);
    std::memcpy(pSys, "1000001", 7);
    std::memcpy(pSys + 256, "2000001", 7);
    uint8_t* pFactory = v.data() + kFactoryAreaAddress;
    for (uint32_t i = 0; i < kFactoryAreaSize; ++i) {
        // The cast keeps the low eight bits: the bytes run 3, 10, 17 and so on, and i = 37 gives
        // 262, stored as 6.
        pFactory[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    uint8_t* pSensor = pFactory + kSensorBlockOffset;
    // Has to come after the pattern fill, which covers this block as well and would overwrite it.
    std::memset(pSensor, 0, 2048);
    std::memset(pSensor, '0', 60);
    PutLe32(pSensor + 2040, kSensorMagic);
    // The checksum covers only the 60 text bytes; a change to them needs a new checksum. Magic and
    // checksum fill the last eight bytes of the 2048-byte block.
    PutLe32(pSensor + 2044, SeedCrc32(pSensor, 60));
    uint8_t* pVersions = v.data() + kVersionTableAddress;
    std::memset(pVersions, 0, 56);
    for (int k = 0; k < 4; ++k) {
        pVersions[k * 14] = 1;  // major 1, every other word 0
    }
    return v;
}

class DataFlashDriver final : public FlashFileDriver {
public:
    DataFlashDriver() : FlashFileDriver("DFP1:", "dataflash.bin", kDataFlashSize) {}

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                   uint32_t& nReturned, uint32_t& nError) override {
        // Preset so that a plain return of false below reports a bad parameter.
        nError = kDeviceErrorBadParameter;
        if (nCode == kDataFlashRead) {
            // A read carries its request in the output record, while write and erase use the input
            // record. Either must have exactly the size of the struct.
            auto* pReq = OutputRecord<DataFlashRequestT>(pOut, nOutSize);
            if (pReq == nullptr || !ReadChip(pReq->nAddress, pReq->nLength, pReq->pBuffer)) {
                return false;
            }
            nReturned = pReq->nLength;
            return true;
        }
        const auto* pReq = InputRecord<DataFlashRequestT>(pIn, nInSize);
        if (pReq == nullptr) {
            return false;
        }
        if (nCode == kDataFlashWrite) {
            if (!ProgramChip(pReq->nAddress, pReq->nLength, pReq->pBuffer)) {
                return false;
            }
            nReturned = pReq->nLength;
            return true;
        }
        if (nCode == kDataFlashErase) {
            // Start and length must both be multiples of the sector size, so a request can't cut
            // into a sector it covers only in part.
            return pReq->nAddress % kDataFlashSectorSize == 0 && pReq->nLength % kDataFlashSectorSize == 0 &&
                   EraseChip(pReq->nAddress, pReq->nLength);
        }
        return false;
    }

    bool Seed(int fd) override {
        const std::vector<uint8_t> v = SeedImage();
        // A short write counts as a failure, since the image would be incomplete.
        return ::pwrite(fd, v.data(), v.size(), 0) == static_cast<ssize_t>(v.size());
    }
};

std::shared_ptr<DataFlashDriver> Driver() {
    // The unchecked cast holds only while the DFP1: entry of kDrivers points to
    // MakeDataFlashDriver.
    return std::static_pointer_cast<DataFlashDriver>(FindDriver("DFP1:"));
}

}  // namespace

std::shared_ptr<DeviceDriver> MakeDataFlashDriver() { return std::make_shared<DataFlashDriver>(); }

void CorruptDataFlashReadBacks(uint32_t nReads) { Driver()->CorruptReadBacks(nReads); }

bool WriteDataFlashRaw(uint32_t nAddress, std::span<const uint8_t> aData) { return Driver()->RawWrite(nAddress, aData); }

bool ReadDataFlashRaw(uint32_t nAddress, std::span<uint8_t> aData) { return Driver()->RawRead(nAddress, aData); }

}  // namespace platform
