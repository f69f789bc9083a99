#pragma once
// Installs a boot image from an upload file into the NAND: kind 1 the boot loader (object type
// 718, region 0x80000, version record 1), kind 2 the first boot image (719, region 0, record 2).
// An image already at the stored version is skipped (17); an empty image or one larger than its
// region is refused (4) before anything is touched. The version record names no image from
// before the region is erased until the image is written, so a failed write leaves no record
// that would skip the next upload.

#include <cstdint>

#include "Loader/LDR/AbstractLoaderC.h"

namespace LDR::SUB {

class BootloaderLoaderC final : public OneShotLoaderC {
public:
    static constexpr uint8_t KIND_EBOOT = 1;
    static constexpr uint8_t KIND_FIRST_BOOT = 2;

    explicit BootloaderLoaderC(uint8_t ucKind) : m_ucKind(ucKind) {}

    // The whole installation. Returns 0, 17, 27 (file not reopened), 4 (empty, oversize or
    // short data), the flash code of the write, or the version record's code (before the
    // erase, nothing is written then).
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;
    // Erases the image's region and writes the image into it (nLength bytes of pBuffer, which
    // holds the length raised to a multiple of 4). Return 0 or the flash code.
    [[nodiscard]] int writeEBootImage(uint8_t* pBuffer, uint32_t nLength);
    [[nodiscard]] int writeFirstBootImage(uint8_t* pBuffer, uint32_t nLength);

private:
    uint8_t m_ucKind;
};

}  // namespace LDR::SUB
