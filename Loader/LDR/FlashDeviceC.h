#pragma once
// The one writer of whole records to the data flash "DFP1:" (the image version table and the
// boot control block, for the device services). Every write erases the record's 4096-byte sector,
// writes, reads back and compares the standard CRC-32. The NAND image-area operations (erase,
// bad-block test and block writes on "DSK1:") are added with the image loaders.
// No locks: firmware updates run on one thread at a time.

#include <cstdint>

#include "platform/Device.h"

class FlashDeviceC {
public:
    // A data-flash request was refused.
    static constexpr int FLASH_REQUEST_FAILED = 3;
    // A flash write or its read-back failed verification.
    static constexpr int FLASH_WRITE_FAILED = 0x7507;

    // The singleton, created on first use (no lock); opens the data flash.
    static FlashDeviceC* getInstance();

    // Mode 0 reads nLength bytes at nAddress into pBuffer: 0, or 3 when refused. Mode 1 erases
    // the 4096-byte sector at nAddress, writes the buffer and reads it back into the buffer:
    // 0, 3 when the erase or the write was refused, 0x7507 when the read-back's CRC-32 differs
    // (the buffer then holds what was read). Any other mode: 0, nothing done.
    [[nodiscard]] int dataFlashTransfer(uint32_t nMode, uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer);

private:
    FlashDeviceC();

    static FlashDeviceC* s_pInstance;
    platform::DeviceHandle m_hDataFlash;
};
