#pragma once
// "DFP1:", the data-flash partition: a file in the device root ("dev/dataflash.bin") of
// kDataFlashSize bytes in 4096-byte sectors. Erased bytes read 0xFF and a write only clears bits,
// as on the chip, so a record is rewritten by erasing its sectors first. On first use the file is
// created and seeded: the system sector (serial number "1000001", MBS number "2000001"), the
// factory area (calibration bytes and a sensor-property block with no property set) and the
// image version table (every image 1.0).

#include <cstdint>
#include <span>

namespace platform {

// Read: no input; output DataFlashRequestT, whose buffer the driver fills with nLength bytes.
constexpr uint32_t kDataFlashRead = 0x80022000;
// Write: input DataFlashRequestT; clears the bits that are 0 in the buffer.
constexpr uint32_t kDataFlashWrite = 0x80022004;
// Erase: input DataFlashRequestT with a null buffer; address and length whole sectors.
constexpr uint32_t kDataFlashErase = 0x80022008;

struct DataFlashRequestT {
    uint32_t nAddress = 0;
    uint32_t nLength = 0;
    uint8_t* pBuffer = nullptr;
};

constexpr uint32_t kDataFlashSectorSize = 4096;
constexpr uint32_t kDataFlashSize = 0x200000;

// Test doors. The next nReads reads that directly follow a write come back with their first byte
// inverted, as a failing chip would return them.
void CorruptDataFlashReadBacks(uint32_t nReads);
// Sets bytes as a programmer would, without erase rules; false outside the flash.
[[nodiscard]] bool WriteDataFlashRaw(uint32_t nAddress, std::span<const uint8_t> aData);
[[nodiscard]] bool ReadDataFlashRaw(uint32_t nAddress, std::span<uint8_t> aData);

}  // namespace platform
