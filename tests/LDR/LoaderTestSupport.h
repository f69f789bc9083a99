#pragma once
// Helpers of the image-loader tests: objects with recognisable data, uploads through the upload
// context, and what the NAND, the version table and the boot control block hold afterwards.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Loader/LDR/UploadManagerC.h"
#include "SystemUtility/SystemUtilityC.h"
#include "UploadFileWriter.h"
#include "common/Crc32.h"
#include "platform/DataFlashDevice.h"
#include "platform/NandDevice.h"
#include "system/BootControlBlockT.h"

namespace ldrtest {

constexpr uint32_t kBlock = 0x20000;
constexpr const char* kUploadPath = "\\up.lod";

// Marks NAND blocks bad for the life of the object (the driver outlives a test's device root).
class BadBlocksC {
public:
    BadBlocksC() = default;
    BadBlocksC(const BadBlocksC&) = delete;
    BadBlocksC& operator=(const BadBlocksC&) = delete;
    ~BadBlocksC() {
        for (uint32_t n : m_set) {
            platform::SetNandBadBlock(n, false);
        }
    }
    void Mark(uint32_t nBlock) {
        m_set.insert(nBlock);
        platform::SetNandBadBlock(nBlock, true);
    }
    [[nodiscard]] const std::set<uint32_t>& Blocks() const { return m_set; }

private:
    std::set<uint32_t> m_set;
};

inline std::vector<uint8_t> Bytes(size_t n, uint32_t nSeed) {
    std::vector<uint8_t> v(n);
    uint32_t x = nSeed * 2654435761u + 1;
    for (uint8_t& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

inline druvtest::UploadObjectT Image(uint16_t usType, size_t nLength, uint32_t nSeed, uint16_t usMajor, uint16_t usMinor) {
    druvtest::UploadObjectT o;
    o.usType = usType;
    o.sName = "image" + std::to_string(usType);
    o.vData = Bytes(nLength, nSeed);
    o.usMajor = usMajor;
    o.usMinor = usMinor;
    o.ulVersion = 0x00030123;
    o.ucInfoA = 4;
    o.ucInfoB = 5;
    o.usInfoC = 6;
    return o;
}

inline int Upload(const std::vector<druvtest::UploadObjectT>& vObjects) {
    if (!druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile(vObjects).vBytes)) {
        return -1;
    }
    return LDR::UploadManagerC::getInstance(true)->uploadFile(kUploadPath);
}

inline std::vector<uint8_t> Nand(uint32_t nAddress, size_t nLength) {
    std::vector<uint8_t> v(nLength);
    if (!platform::ReadNandRaw(nAddress, v)) {
        v.clear();
    }
    return v;
}

inline FwVersionT StoredVersion(int nKind) {
    FwVersionT o;
    (void)SystemUtilityC::getInstance()->GetImageVersion(nKind, o);
    return o;
}

inline BootControlBlockT BootBlock() {
    uint8_t auc[BOOT_BLOCK_SIZE] = {};
    BootControlBlockT o;
    if (platform::ReadDataFlashRaw(0x80000, auc)) {
        DecodeBootControlBlock(auc, o);
    }
    return o;
}

inline void SetBootBlock(const BootControlBlockT& o) {
    uint8_t auc[BOOT_BLOCK_SIZE] = {};
    EncodeBootControlBlock(o, auc);
    (void)platform::WriteDataFlashRaw(0x80000, auc);
}

// The checksum a descriptor must hold for the nLength bytes of the copy at nRegion, whose blocks
// skip the bad ones.
inline uint32_t CopyChecksum(uint32_t nRegion, uint32_t nLength, const std::set<uint32_t>& setBad) {
    uint32_t ulSum = 0;
    uint32_t nAddress = nRegion;
    for (uint32_t nOffset = 0; nOffset < nLength; nOffset += kBlock, nAddress += kBlock) {
        while (setBad.count(nAddress / kBlock) != 0) {
            nAddress += kBlock;
        }
        const uint32_t n = std::min(kBlock, nLength - nOffset);
        const std::vector<uint8_t> v = Nand(nAddress, n);
        ulSum += CMN::Crc32(v.data(), v.size());
    }
    return ulSum;
}

// The image as the copy at nRegion holds it.
inline std::vector<uint8_t> CopyImage(uint32_t nRegion, uint32_t nLength, const std::set<uint32_t>& setBad) {
    std::vector<uint8_t> vImage;
    uint32_t nAddress = nRegion;
    for (uint32_t nOffset = 0; nOffset < nLength; nOffset += kBlock, nAddress += kBlock) {
        while (setBad.count(nAddress / kBlock) != 0) {
            nAddress += kBlock;
        }
        const std::vector<uint8_t> v = Nand(nAddress, std::min(kBlock, nLength - nOffset));
        vImage.insert(vImage.end(), v.begin(), v.end());
    }
    return vImage;
}

// A descriptor that the boot code would accept: complete, and its checksum and length match the
// NAND.
inline bool CopyBootable(const ImageDescriptorT& o, uint32_t nRegion, const std::set<uint32_t>& setBad) {
    return o.ulMagic == IMAGE_DESCRIPTOR_MAGIC && o.ulLength > 0 && o.ulChecksum == CopyChecksum(nRegion, o.ulLength, setBad);
}

}  // namespace ldrtest
