#pragma once
// The boot control block: 4096 bytes at data-flash address 0x80000, shared with the boot code,
// which reads it to choose the operating-system image. Kept in memory as fields and turned into
// the flash's little-endian bytes (and back) by the two functions below.

#include <cstdint>

// One operating-system image copy in the NAND (64 bytes in the block).
struct ImageDescriptorT {
    uint32_t ulMagic = 0;      // 0x12345678 when the image is complete, 0 otherwise
    uint32_t ulChecksum = 0;   // wrapping sum of the CRC-32 of every 128 KB block written
    uint32_t ulLength = 0;     // image length in bytes
    uint8_t aucKept[32] = {};  // written back as it was read
    uint32_t aulZero[5] = {};  // written 0
};

struct BootControlBlockT {
    uint32_t ulBootMarker = 0;    // 0x0A0A0A0A primary valid, 0x0B0B0B0B only the backup, 0 neither
    ImageDescriptorT oPrimary;    // the image at NAND address 0x200000
    ImageDescriptorT oBackup;     // the image at NAND address 0x1700000
    uint8_t aucKept[3964] = {};   // written back as it was read
};

constexpr uint32_t BOOT_BLOCK_SIZE = 4096;
constexpr uint32_t BOOT_MARKER_PRIMARY = 0x0A0A0A0A;
constexpr uint32_t BOOT_MARKER_BACKUP = 0x0B0B0B0B;
constexpr uint32_t IMAGE_DESCRIPTOR_MAGIC = 0x12345678;

// The block as the 4096 bytes of the flash.
void EncodeBootControlBlock(const BootControlBlockT& oBlock, uint8_t (&aucOut)[BOOT_BLOCK_SIZE]);
// The block from the 4096 bytes of the flash.
void DecodeBootControlBlock(const uint8_t (&aucIn)[BOOT_BLOCK_SIZE], BootControlBlockT& oBlock);
