#pragma once
// The one place that writes images into the NAND image area "DSK1:" and whole records to the data
// flash "DFP1:" (the image version table and the boot control block). The image loaders erase a
// region and write it in 128 KB blocks, each moved past bad blocks and verified by reading it back;
// a data-flash write erases the record's 4096-byte sector, writes, reads back and compares. Both
// compare the standard CRC-32.
//
// NAND regions: 0 first boot, 0x80000 boot loader, 0x200000 operating system (primary copy),
// 0x1700000 operating system (backup copy, up to the end of the area at 0x2C00000).
// No locks: firmware updates run on one thread at a time (the upload lock).

#include <cstdint>

#include "platform/Device.h"

class FlashDeviceC {
public:
    // A data-flash request was refused.
    static constexpr int FLASH_REQUEST_FAILED = 3;
    // A flash write or its read-back failed verification.
    static constexpr int FLASH_WRITE_FAILED = 0x7507;

    // An erase of the NAND was refused.
    static constexpr int FLASH_ERASE_FAILED = 33;

    static constexpr uint32_t NAND_BLOCK_SIZE = 0x20000;
    static constexpr uint32_t NAND_FIRST_BOOT = 0;
    static constexpr uint32_t NAND_BOOT_LOADER = 0x80000;
    static constexpr uint32_t NAND_OS_PRIMARY = 0x200000;
    static constexpr uint32_t NAND_OS_BACKUP = 0x1700000;
    static constexpr uint32_t NAND_END = 0x2C00000;

    // The singleton, created on first use (no lock); opens both devices.
    static FlashDeviceC* getInstance();

    // The end of the region that holds nAddress, or 0 outside the area.
    [[nodiscard]] static uint32_t regionEnd(uint32_t nAddress);
    [[nodiscard]] static bool isRegionStart(uint32_t nAddress);

    // Erases nLength bytes (raised to whole blocks) from nStart; at a region start the erase
    // also covers one more block for each bad block met, up to the region's end. Returns 0, or 33
    // (printing "IOCTL_DISK_DEV_ERASE Failed!\r\n").
    [[nodiscard]] int eraseFlash(uint32_t nLength, uint32_t nStart);
    // True for a bad block (printing "NandFlash Bad block:%d!\r\n"), and when the test is refused.
    [[nodiscard]] bool isBadBlock(uint32_t nBlock);
    // Writes one block of at most 128 KB at nAddress moved up past the bad blocks met since the
    // region's start, then reads it back into pBuffer and compares. Returns 0, or 0x7507: no
    // buffer or length, buffer or length not a multiple of 4 ("WriteNewFwBlock error1\r\n"),
    // a block above 128 KB, no good block left before the region's end, a refused or short
    // write, a refused read-back or a mismatch.
    [[nodiscard]] int WriteNewFwBlock(uint8_t* pBuffer, uint32_t nLength, uint32_t nAddress);

    // Mode 0 reads nLength bytes at nAddress into pBuffer: 0, or 3 when refused. Mode 1 erases
    // the 4096-byte sector at nAddress, writes the buffer and reads it back into the buffer:
    // 0, 3 when the erase or the write was refused, 0x7507 when the read-back's CRC-32 differs
    // (the buffer then holds what was read). Any other mode: 0, nothing done.
    [[nodiscard]] int dataFlashTransfer(uint32_t nMode, uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer);

private:
    FlashDeviceC();

    static FlashDeviceC* s_pInstance;
    platform::DeviceHandle m_hNand;
    platform::DeviceHandle m_hDataFlash;
    uint32_t m_ulSkippedBlocks = 0;  // bad blocks skipped since the current region's first block
};
