#pragma once
// What the image loaders share: the version record of an object, the stored version test, and
// writing an image into its NAND region in 128 KB blocks.

#include <cstdint>
#include <functional>

#include "Loader/LDR/LogObjHdrT.h"
#include "system/FwVersionT.h"

namespace LDR::SUB {

// The version record of an object header: major, minor, bits 16 to 18 and 0 to 11 of the
// version word, the three information fields.
[[nodiscard]] FwVersionT NewVersionRecord(const CommonPhyHdrT& oHdr);
// True when the first four words are equal.
[[nodiscard]] bool SameVersion(const FwVersionT& a, const FwVersionT& b);

// The outcome of writing one image into a region.
struct RegionWriteT {
    int nCode = 0;             // 0, or the first failing block's flash code
    bool bReadFailed = false;  // a block's data could not be read (nCode then 0)
    uint32_t ulSum = 0;        // wrapping sum of the CRC-32 of every block as read back
};

// Gives the bytes of the image at nOffset, nLength of them to read, in a 4-byte aligned buffer
// that holds the length raised to a multiple of 4 (the rest zero); null when they cannot be read.
// The writer overwrites the buffer with what it reads back.
using ImageBlockSourceT = std::function<uint8_t*(uint32_t nOffset, uint32_t nLength)>;

// Writes block i of the image at nRegionStart + i * 128 KB into the region its caller erased;
// every block is 128 KB but the last, which holds the rest raised to a multiple of 4. Stops at
// the first block that cannot be read or written.
[[nodiscard]] RegionWriteT WriteImageToRegion(uint32_t nRegionStart, uint32_t nLength, const ImageBlockSourceT& fnBlock);

}  // namespace LDR::SUB
