/*
 * Converts the boot control block between its fields and flash bytes, least significant byte first
 * on any host. Encoding and decoding use the same fixed offsets and must change together. The
 * parts fill the block exactly: marker at 0, descriptors at 4 and 68, kept bytes at 132, and 132 +
 * 3964 = 4096.
 */
#include "system/BootControlBlockT.h"

#include <cstring>

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t GetLe32(const uint8_t* p) {
    // Only the top byte needs the cast: 0x80 shifted by 24 does not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void EncodeDescriptor(const ImageDescriptorT& o, uint8_t* p) {
    PutLe32(p, o.ulMagic);
    PutLe32(p + 4, o.ulChecksum);
    PutLe32(p + 8, o.ulLength);
    std::memcpy(p + 12, o.aucKept, sizeof(o.aucKept));
    for (int i = 0; i < 5; ++i) {
        // 12 + 32 kept bytes put the first word at 44; five words end at 64.
        PutLe32(p + 44 + 4 * i, o.aulZero[i]);
    }
}

void DecodeDescriptor(const uint8_t* p, ImageDescriptorT& o) {
    o.ulMagic = GetLe32(p);
    o.ulChecksum = GetLe32(p + 4);
    o.ulLength = GetLe32(p + 8);
    std::memcpy(o.aucKept, p + 12, sizeof(o.aucKept));
    for (int i = 0; i < 5; ++i) {
        o.aulZero[i] = GetLe32(p + 44 + 4 * i);
    }
}

}  // namespace

void EncodeBootControlBlock(const BootControlBlockT& oBlock, uint8_t (&aucOut)[BOOT_BLOCK_SIZE]) {
    PutLe32(aucOut, oBlock.ulBootMarker);
    EncodeDescriptor(oBlock.oPrimary, aucOut + 4);
    EncodeDescriptor(oBlock.oBackup, aucOut + 68);
    std::memcpy(aucOut + 132, oBlock.aucKept, sizeof(oBlock.aucKept));
}

void DecodeBootControlBlock(const uint8_t (&aucIn)[BOOT_BLOCK_SIZE], BootControlBlockT& oBlock) {
    oBlock.ulBootMarker = GetLe32(aucIn);
    DecodeDescriptor(aucIn + 4, oBlock.oPrimary);
    DecodeDescriptor(aucIn + 68, oBlock.oBackup);
    std::memcpy(oBlock.aucKept, aucIn + 132, sizeof(oBlock.aucKept));
}
