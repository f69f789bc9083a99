/*
 * Reads and rewrites fixed areas of the data flash by sending address, length and buffer to the
 * driver. Read and Write are the common path and count a short transfer as a failure. The number
 * getters parse text fields out of the system sector, while SetFactoryData merges new bytes into a
 * copy of the factory area before it erases, writes and verifies the whole.
 */
#include "system/DataFlashMgr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Crc32.h"
#include "common/CriticalSectionC.h"
#include "platform/DataFlashDevice.h"

DataFlashMgr* DataFlashMgr::s_pInstance = nullptr;

namespace {
constexpr int kFactoryWriteAttempts = 3;
constexpr uint32_t kNumberFieldSize = 128;
constexpr uint32_t kSerialOffset = 0;
constexpr uint32_t kMbsOffset = 256;
}  // namespace

DataFlashMgr* DataFlashMgr::getInstance() {
    ScopedLockC lock(&InstanceLock<DataFlashMgr>());
    if (s_pInstance == nullptr) {
        s_pInstance = new DataFlashMgr();
    }
    return s_pInstance;
}

DataFlashMgr::DataFlashMgr() : m_hDevice(platform::OpenDevice("DFP1:")) {}

bool DataFlashMgr::Read(uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer) {
    // For a read the request goes in the driver's output argument, for a write or erase in the
    // input one.
    platform::DataFlashRequestT oReq{nAddress, nLength, pBuffer};
    uint32_t nReturned = 0;
    return platform::DeviceControl(m_hDevice, platform::kDataFlashRead, nullptr, 0, &oReq, sizeof(oReq), &nReturned) &&
           nReturned == nLength;
}

bool DataFlashMgr::Write(uint32_t nAddress, uint32_t nLength, const uint8_t* pBuffer) {
    // The request has one pointer for both directions, so the const must be cast away.
    platform::DataFlashRequestT oReq{nAddress, nLength, const_cast<uint8_t*>(pBuffer)};
    uint32_t nReturned = 0;
    return platform::DeviceControl(m_hDevice, platform::kDataFlashWrite, &oReq, sizeof(oReq), nullptr, 0, &nReturned) &&
           nReturned == nLength;
}

bool DataFlashMgr::ReadSystemSector(uint8_t* pBuffer) {
    if (pBuffer == nullptr) {
        return false;
    }
    std::memset(pBuffer, 0, DATAFLASH_SYSTEM_SECTOR_SIZE);
    return Read(DATAFLASH_SYSTEM_SECTOR_ADDRESS, DATAFLASH_SYSTEM_SECTOR_SIZE, pBuffer);
}

bool DataFlashMgr::ReadNumberField(uint32_t nOffset, int32_t& nValue) {
    uint8_t aucSector[DATAFLASH_SYSTEM_SECTOR_SIZE];
    const bool bOk = ReadSystemSector(aucSector);
    // The spare zero byte ends the text even when all 128 bytes are used. atol gives 0 for a field
    // without digits, so only the returned result tells a failed read from a stored 0.
    char acField[kNumberFieldSize + 1] = {};
    if (bOk) {
        std::memcpy(acField, aucSector + nOffset, kNumberFieldSize);
    }
    nValue = bOk ? static_cast<int32_t>(std::atol(acField)) : 0;
    return bOk;
}

bool DataFlashMgr::GetSerialNumber(int32_t& nSerial) { return ReadNumberField(kSerialOffset, nSerial); }

bool DataFlashMgr::GetMbsNumber(int32_t& nMbs) { return ReadNumberField(kMbsOffset, nMbs); }

bool DataFlashMgr::ReadFactoryData(uint8_t* pBuffer, uint32_t nLength, uint32_t nOffset) {
    if (pBuffer == nullptr || nLength == 0) {
        return false;
    }
    return Read(DATAFLASH_FACTORY_ADDRESS + nOffset, nLength, pBuffer);
}

bool DataFlashMgr::EraseArea(uint32_t nAddress, uint32_t nLength) {
    platform::DataFlashRequestT oReq{nAddress, nLength, nullptr};
    return platform::DeviceControl(m_hDevice, platform::kDataFlashErase, &oReq, sizeof(oReq), nullptr, 0, nullptr);
}

bool DataFlashMgr::SetFactoryData(const uint8_t* pData, uint32_t nLength, uint32_t nOffset) {
    // The length is checked first so the subtraction cannot wrap, and no sum is formed that could
    // overflow: with 100 bytes, offset 8092 is the last accepted.
    if (pData == nullptr || nLength == 0 || nLength > DATAFLASH_FACTORY_SIZE || nOffset > DATAFLASH_FACTORY_SIZE - nLength) {
        return false;
    }
    std::vector<uint8_t> vKept(DATAFLASH_FACTORY_SIZE);
    if (!ReadFactoryData(vKept.data(), DATAFLASH_FACTORY_SIZE, 0)) {
        return false;
    }
    std::memcpy(vKept.data() + nOffset, pData, nLength);
    const uint32_t ulCrc = CMN::Crc32(vKept.data(), vKept.size());
    std::vector<uint8_t> vBack(DATAFLASH_FACTORY_SIZE);
    for (int nAttempt = 0; nAttempt < kFactoryWriteAttempts; ++nAttempt) {
        // Each attempt erases again because flash must be erased before it is rewritten; the data
        // comes from the copy in memory, and the CRC covers all 8192 bytes.
        if (!EraseArea(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE)) {
            return false;
        }
        if (Write(DATAFLASH_FACTORY_ADDRESS, DATAFLASH_FACTORY_SIZE, vKept.data()) &&
            ReadFactoryData(vBack.data(), DATAFLASH_FACTORY_SIZE, 0) &&
            CMN::Crc32(vBack.data(), vBack.size()) == ulCrc) {
            return true;
        }
    }
    return false;
}
