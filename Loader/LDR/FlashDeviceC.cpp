/*
 * Erases and writes NAND regions while stepping over bad blocks, and rewrites data-flash records.
 * An image write is a series of WriteNewFwBlock calls that share m_ulSkippedBlocks, so the calls
 * must come in ascending order and begin at the region's start, where the count is reset.
 * eraseFlash walks the same bad blocks, so the area it clears matches where the shifted image will
 * land. Both write paths take a CRC-32 first and compare it with what they read back.
 */
#include "Loader/LDR/FlashDeviceC.h"

#include <cstring>

#include "common/Crc32.h"
#include "common/CriticalSectionC.h"
#include "platform/DataFlashDevice.h"
#include "platform/Debug.h"
#include "platform/NandDevice.h"

FlashDeviceC* FlashDeviceC::s_pInstance = nullptr;

namespace {
constexpr uint32_t kModeRead = 0;
constexpr uint32_t kModeWrite = 1;
constexpr uint32_t kSectorSize = 4096;
}  // namespace

FlashDeviceC* FlashDeviceC::getInstance() {
    // The lock spans the test and the creation, so two threads cannot both create the object.
    ScopedLockC lock(&InstanceLock<FlashDeviceC>());
    if (s_pInstance == nullptr) {
        s_pInstance = new FlashDeviceC();
    }
    return s_pInstance;
}

FlashDeviceC::FlashDeviceC() : m_hNand(platform::OpenDevice("DSK1:")), m_hDataFlash(platform::OpenDevice("DFP1:")) {}

uint32_t FlashDeviceC::regionEnd(uint32_t nAddress) {
    // The ends must stay in ascending order, since the first one above the address wins. A
    // region's start belongs to that region: 0x80000 gives 0x200000.
    constexpr uint32_t kEnds[] = {NAND_BOOT_LOADER, NAND_OS_PRIMARY, NAND_OS_BACKUP, NAND_END};
    for (uint32_t nEnd : kEnds) {
        if (nAddress < nEnd) {
            return nEnd;
        }
    }
    return 0;
}

bool FlashDeviceC::isRegionStart(uint32_t nAddress) {
    return nAddress == NAND_FIRST_BOOT || nAddress == NAND_BOOT_LOADER || nAddress == NAND_OS_PRIMARY ||
           nAddress == NAND_OS_BACKUP;
}

int FlashDeviceC::eraseFlash(uint32_t nLength, uint32_t nStart) {
    // Rounds up to whole blocks, so 0x20001 bytes become 0x40000. The sum is 64-bit because a
    // length near the 32-bit limit would wrap.
    const uint64_t nRounded = (static_cast<uint64_t>(nLength) + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE * NAND_BLOCK_SIZE;
    uint64_t nErase = nRounded;
    if (isRegionStart(nStart)) {
        // The blocks that bad-block skipping moves the image's tail into, within the region.
        const uint32_t nEnd = regionEnd(nStart);
        uint64_t nGoodNeeded = nRounded / NAND_BLOCK_SIZE;
        uint64_t nAddress = nStart;
        // Walks until enough good blocks are found or the region ends. For 0x40000 bytes at
        // 0x200000 with one bad block among the first three, the erase grows to 0x60000. Stopping
        // at nEnd keeps it out of the next region.
        while (nGoodNeeded > 0 && nAddress < nEnd) {
            if (!isBadBlock(static_cast<uint32_t>(nAddress / NAND_BLOCK_SIZE))) {
                --nGoodNeeded;
            }
            nAddress += NAND_BLOCK_SIZE;
        }
        nErase = nAddress - nStart;
    }
    const platform::NandEraseRequestT oReq{nStart, static_cast<uint32_t>(nErase)};
    // Tested before the request is sent, because a size of 0x100000000 would have been cut to 0 in
    // oReq.
    if (nErase > UINT32_MAX ||
        !platform::DeviceControl(m_hNand, platform::kNandErase, &oReq, sizeof(oReq), nullptr, 0, nullptr)) {
        platform::DebugWrite("IOCTL_DISK_DEV_ERASE Failed!\r\n");
        return FLASH_ERASE_FAILED;
    }
    return 0;
}

bool FlashDeviceC::isBadBlock(uint32_t nBlock) {
    uint32_t nValid = 0;
    if (!platform::DeviceControl(m_hNand, platform::kNandIsBlockValid, &nBlock, sizeof(nBlock), &nValid, sizeof(nValid),
                                 nullptr)) {
        platform::DebugWrite("call IOCTL_DISK_IS_BLOCK_VALID faile!\r\n");
        // A refused query is treated as a bad block, so callers step over a block whose state is
        // unknown.
        nValid = 0;
    }
    if (nValid == 0) {
        platform::DebugPrintf("NandFlash Bad block:%u!\r\n", nBlock);
        return true;
    }
    return false;
}

int FlashDeviceC::WriteNewFwBlock(uint8_t* pBuffer, uint32_t nLength, uint32_t nAddress) {
    if (pBuffer == nullptr || nLength == 0) {
        return FLASH_WRITE_FAILED;
    }
    if (reinterpret_cast<uintptr_t>(pBuffer) % 4 != 0 || nLength % 4 != 0 || nLength > NAND_BLOCK_SIZE) {
        platform::DebugWrite("WriteNewFwBlock error1\r\n");
        return FLASH_WRITE_FAILED;
    }
    if (isRegionStart(nAddress)) {
        m_ulSkippedBlocks = 0;
    }
    const uint32_t nEnd = regionEnd(nAddress);
    // The caller passes the address as if no block were bad, and the count shifts it. If the block
    // at 0x200000 is bad, its data goes to 0x220000, and the next call for 0x220000 lands at
    // 0x240000.
    uint64_t nEffective = static_cast<uint64_t>(nAddress) + static_cast<uint64_t>(m_ulSkippedBlocks) * NAND_BLOCK_SIZE;
    while (nEffective < nEnd && isBadBlock(static_cast<uint32_t>(nEffective / NAND_BLOCK_SIZE))) {
        nEffective += NAND_BLOCK_SIZE;
        ++m_ulSkippedBlocks;
    }
    // An address outside the area has an end of 0 and is refused here. For the others, the shifted
    // block must fit entirely before the region's end.
    if (nEnd == 0 || nEffective + nLength > nEnd) {
        platform::DebugPrintf("WriteNewFwBlock: no good block before 0x%X\r\n", nEnd);
        return FLASH_WRITE_FAILED;
    }
    const uint32_t ulCrc = CMN::Crc32(pBuffer, nLength);
    const platform::NandTransferRequestT oWrite{0, static_cast<uint32_t>(nEffective), nLength, pBuffer};
    uint32_t nWritten = 0;
    if (!platform::DeviceControl(m_hNand, platform::kNandWrite, &oWrite, sizeof(oWrite), nullptr, 0, &nWritten) ||
        nWritten != nLength) {
        return FLASH_WRITE_FAILED;
    }
    // Cleared so that the comparison sees what the device returned and not the bytes just sent.
    // The caller's buffer is overwritten and holds the original data again only when the check
    // succeeds.
    std::memset(pBuffer, 0, nLength);
    platform::NandTransferRequestT oRead{0, static_cast<uint32_t>(nEffective), nLength, pBuffer};
    if (!platform::DeviceControl(m_hNand, platform::kNandRead, nullptr, 0, &oRead, sizeof(oRead), nullptr)) {
        return FLASH_WRITE_FAILED;
    }
    return CMN::Crc32(pBuffer, nLength) == ulCrc ? 0 : FLASH_WRITE_FAILED;
}

int FlashDeviceC::dataFlashTransfer(uint32_t nMode, uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer) {
    if (nMode != kModeRead && nMode != kModeWrite) {
        return 0;
    }
    platform::DataFlashRequestT oReq{nAddress, nLength, pBuffer};
    if (nMode == kModeRead) {
        return platform::DeviceControl(m_hDataFlash, platform::kDataFlashRead, nullptr, 0, &oReq, sizeof(oReq), nullptr)
                   ? 0
                   : FLASH_REQUEST_FAILED;
    }
    // Refused before the erase, so a missing buffer does not cost the sector its present contents.
    if (pBuffer == nullptr && nLength != 0) {
        return FLASH_REQUEST_FAILED;
    }
    platform::DataFlashRequestT oErase{nAddress, kSectorSize, nullptr};
    if (!platform::DeviceControl(m_hDataFlash, platform::kDataFlashErase, &oErase, sizeof(oErase), nullptr, 0, nullptr)) {
        return FLASH_REQUEST_FAILED;
    }
    // Must be taken before the buffer is cleared for the read-back, which reuses the same memory.
    const uint32_t ulCrc = CMN::Crc32(pBuffer, nLength);
    if (!platform::DeviceControl(m_hDataFlash, platform::kDataFlashWrite, &oReq, sizeof(oReq), nullptr, 0, nullptr)) {
        return FLASH_REQUEST_FAILED;
    }
    if (nLength != 0) {
        std::memset(pBuffer, 0, nLength);
    }
    platform::DataFlashRequestT oBack{nAddress, nLength, pBuffer};
    (void)platform::DeviceControl(m_hDataFlash, platform::kDataFlashRead, nullptr, 0, &oBack, sizeof(oBack), nullptr);
    return CMN::Crc32(pBuffer, nLength) == ulCrc ? 0 : FLASH_WRITE_FAILED;
}
