#include "Loader/LDR/BootloaderLoaderC.h"

#include <algorithm>
#include <vector>

#include "Loader/LDR/FileRead.h"
#include "Loader/LDR/FlashDeviceC.h"
#include "Loader/LDR/ImageRegionWriter.h"
#include "Loader/LDR/LdrResult.h"
#include "SystemUtility/SystemUtilityC.h"
#include "platform/Debug.h"

namespace LDR::SUB {

namespace {

// The record of an image being written: every word 0xFFFF, as an erased record reads. No header
// gives it (its bits 16 to 18 make at most 7), so the version test never skips the next image.
constexpr FwVersionT kNoImage{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Erases the region for the image (its result does not stop the write), then writes it.
int WriteWhole(uint32_t nRegion, uint8_t* pBuffer, uint32_t nLength) {
    (void)FlashDeviceC::getInstance()->eraseFlash(nLength, nRegion);
    return WriteImageToRegion(nRegion, nLength, [pBuffer](uint32_t nOffset, uint32_t) { return pBuffer + nOffset; }).nCode;
}

}  // namespace

int BootloaderLoaderC::writeEBootImage(uint8_t* pBuffer, uint32_t nLength) {
    return WriteWhole(FlashDeviceC::NAND_BOOT_LOADER, pBuffer, nLength);
}

int BootloaderLoaderC::writeFirstBootImage(uint8_t* pBuffer, uint32_t nLength) {
    return WriteWhole(FlashDeviceC::NAND_FIRST_BOOT, pBuffer, nLength);
}

int BootloaderLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    int nCode = SubLoaderC::startLoader(aRawHeader);
    if (nCode != LDR_OK) {
        return nCode;
    }
    SystemUtilityC* pUtility = SystemUtilityC::getInstance();
    const FwVersionT oNew = NewVersionRecord(m_oHeader);
    FwVersionT oStored;
    if (pUtility->GetImageVersion(m_ucKind, oStored) == 0 && SameVersion(oStored, oNew)) {
        platform::DebugWrite("Loader bootloader exited because same version is already loaded!");
        return LDR_SAME_VERSION;
    }
    const uint32_t nRegion = m_ucKind == KIND_EBOOT ? FlashDeviceC::NAND_BOOT_LOADER : FlashDeviceC::NAND_FIRST_BOOT;
    const uint32_t nLength = m_oHeader.ulDataLength;
    if (nLength == 0 || nLength > FlashDeviceC::regionEnd(nRegion) - nRegion) {
        platform::DebugPrintf("Loader bootloader: image of %u bytes does not fit its region\n", nLength);
        return LDR_DATA_INVALID;
    }
    if (!openObjectFile()) {
        return LDR_FILE_STEP_FAILED;
    }
    // Whole words, at least one block; the zero bytes fill the last word.
    std::vector<uint32_t> vWords(std::max<uint32_t>((nLength + 3) / 4, FlashDeviceC::NAND_BLOCK_SIZE / 4), 0);
    auto* pBuffer = reinterpret_cast<uint8_t*>(vWords.data());
    if (!ReadFull(m_oFile, std::span<uint8_t>(pBuffer, nLength))) {
        m_oFile.Close();
        return LDR_DATA_INVALID;
    }
    // The old record goes before the region is erased: a write that fails half way must not
    // leave it naming the image the region no longer holds.
    nCode = pUtility->SetImageVersion(m_ucKind, kNoImage);
    if (nCode != 0) {
        m_oFile.Close();
        return nCode;
    }
    nCode = m_ucKind == KIND_EBOOT ? writeEBootImage(pBuffer, nLength) : writeFirstBootImage(pBuffer, nLength);
    if (nCode == 0) {
        nCode = pUtility->SetImageVersion(m_ucKind, oNew);
    }
    m_oFile.Close();
    return nCode;
}

}  // namespace LDR::SUB
