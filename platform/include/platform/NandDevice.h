#pragma once
// "DSK1:", the NAND image area: a file in the device root ("dev/nand.bin") of kNandSize bytes in
// 128 KB blocks, created erased (every byte 0xFF) on first use. A write only clears bits, so a
// region is erased before it is written. Bad blocks are refused for writing and left as they are
// by an erase; every block is good until a test marks it bad.

#include <cstdint>
#include <span>

namespace platform {

// Erase: input NandEraseRequestT; start and length whole blocks inside the area.
constexpr uint32_t kNandErase = 0x80012000;
// Write: input NandTransferRequestT; clears the bits that are 0 in the buffer; the count returned
// is the length written.
constexpr uint32_t kNandWrite = 0x80012004;
// Read: no input; output NandTransferRequestT, whose buffer the driver fills with nLength bytes.
constexpr uint32_t kNandRead = 0x80012008;
// Block test: input the u32 block number (address / kNandBlockSize); output the u32 valid flag,
// non-zero for a good block.
constexpr uint32_t kNandIsBlockValid = 0x8001200C;

struct NandEraseRequestT {
    uint32_t nStart = 0;
    uint32_t nLength = 0;
};

struct NandTransferRequestT {
    uint32_t nReserved = 0;  // 0
    uint32_t nAddress = 0;
    uint32_t nLength = 0;
    uint8_t* pBuffer = nullptr;
};

constexpr uint32_t kNandBlockSize = 0x20000;
constexpr uint32_t kNandSize = 0x2C00000;

// Test doors. Marks a block bad (or good again).
void SetNandBadBlock(uint32_t nBlock, bool bBad);
// The next nWrites writes report one byte fewer than they wrote.
void ShortNandWrites(uint32_t nWrites);
// The next nReads reads that directly follow a write come back with their first byte inverted.
void CorruptNandReadBacks(uint32_t nReads);
// Sets or reads bytes as a programmer would, without erase rules or bad blocks; false outside
// the area.
[[nodiscard]] bool WriteNandRaw(uint32_t nAddress, std::span<const uint8_t> aData);
[[nodiscard]] bool ReadNandRaw(uint32_t nAddress, std::span<uint8_t> aData);

}  // namespace platform
