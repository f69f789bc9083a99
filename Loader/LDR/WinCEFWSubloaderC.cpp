#include "Loader/LDR/WinCEFWSubloaderC.h"

#include <vector>

#include "Loader/LDR/FileRead.h"
#include "Loader/LDR/FlashDeviceC.h"
#include "Loader/LDR/ImageRegionWriter.h"
#include "Loader/LDR/LdrResult.h"
#include "SystemUtility/SystemUtilityC.h"
#include "platform/Debug.h"
#include "system/DataFlashMgr.h"

namespace LDR::SUB {

namespace {

constexpr uint16_t kOldestMajor = 2;
constexpr uint16_t kOldestMinor = 48;

// The magic alone marks a copy as complete; the stored checksum is not recomputed here.
bool Complete(const ImageDescriptorT& o) { return o.ulMagic == IMAGE_DESCRIPTOR_MAGIC; }

void ClearDescriptor(ImageDescriptorT& o) {
    o.ulMagic = 0;
    o.ulChecksum = 0;
    o.ulLength = 0;
    for (uint32_t& w : o.aulZero) {
        w = 0;
    }
}

uint32_t RegionOf(int nCopy) {
    return nCopy == WinCEFWSubloaderC::COPY_PRIMARY ? FlashDeviceC::NAND_OS_PRIMARY : FlashDeviceC::NAND_OS_BACKUP;
}

}  // namespace

ImageDescriptorT& WinCEFWSubloaderC::descriptor(int nCopy) {
    return nCopy == COPY_PRIMARY ? m_oBlock.oPrimary : m_oBlock.oBackup;
}

int WinCEFWSubloaderC::eraseImageArea(uint32_t nLength, int nCopy) {
    return FlashDeviceC::getInstance()->eraseFlash(nLength, RegionOf(nCopy));
}

int WinCEFWSubloaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    int nCode = SubLoaderC::startLoader(aRawHeader);
    if (nCode != LDR_OK) {
        return nCode;
    }
    m_oNewVersion = NewVersionRecord(m_oHeader);
    FwVersionT oStored;
    if (SystemUtilityC::getInstance()->GetImageVersion(FW_IMAGE_OS, oStored) == 0) {
        // Version 2.47 is refused, while 2.48 and 3.0 pass: the minor number counts only when the
        // major one equals 2.
        if (m_oNewVersion.usMajor < kOldestMajor ||
            (m_oNewVersion.usMajor == kOldestMajor && m_oNewVersion.usMinor < kOldestMinor)) {
            platform::DebugWrite("Loader WinCE FW Subloader exited because the version is too old!");
            return LDR_WRONG_STATE;
        }
        if (SameVersion(oStored, m_oNewVersion)) {
            platform::DebugWrite("Loader WinCE FW Subloader exited because same version is already loaded!");
            return LDR_SAME_VERSION;
        }
    }
    const uint32_t nLength = m_oHeader.ulDataLength;
    // The primary region ends where the backup begins: 0x1700000 - 0x200000 = 0x1500000 bytes. A
    // longer image in the primary region would run into the backup copy.
    const uint32_t nRegionSize = FlashDeviceC::NAND_OS_BACKUP - FlashDeviceC::NAND_OS_PRIMARY;
    if (nLength == 0 || nLength > nRegionSize || nLength % 4 != 0) {
        platform::DebugPrintf("Loader WinCE FW Subloader: image of %u bytes refused\n", nLength);
        return LDR_DATA_INVALID;
    }
    if (!openObjectFile()) {
        return LDR_FILE_STEP_FAILED;
    }
    uint8_t aucBlock[BOOT_BLOCK_SIZE] = {};
    nCode = FlashDeviceC::getInstance()->dataFlashTransfer(0, DATAFLASH_BOOT_BLOCK_ADDRESS, BOOT_BLOCK_SIZE, aucBlock);
    if (nCode != 0) {
        m_oFile.Close();
        return nCode;
    }
    DecodeBootControlBlock(aucBlock, m_oBlock);
    const int nFirst = Complete(m_oBlock.oPrimary) && !Complete(m_oBlock.oBackup) ? COPY_BACKUP : COPY_PRIMARY;
    nCode = writeCopy(nFirst);
    if (nCode == 0) {
        // The copies are numbered 0 and 1, so 1 - n names the other one, here and in writeCopy.
        nCode = writeCopy(1 - nFirst);
    }
    m_oFile.Close();
    return nCode;
}

int WinCEFWSubloaderC::writeCopy(int nCopy) {
    SystemUtilityC* pUtility = SystemUtilityC::getInstance();
    const bool bOtherComplete = Complete(descriptor(1 - nCopy));
    // While this copy is written the boot code starts the other one, when it is complete.
    m_oBlock.ulBootMarker = bOtherComplete ? (nCopy == COPY_PRIMARY ? BOOT_MARKER_BACKUP : BOOT_MARKER_PRIMARY) : 0;
    ClearDescriptor(descriptor(nCopy));
    int nCode = pUtility->WriteBootBlock(m_oBlock);
    if (nCode != 0) {
        return nCode;
    }
    const uint32_t nLength = m_oHeader.ulDataLength;
    std::vector<uint32_t> vWords(FlashDeviceC::NAND_BLOCK_SIZE / 4);
    auto* pBuffer = reinterpret_cast<uint8_t*>(vWords.data());
    // The only erase of the copy's region: its result does not stop the write.
    (void)eraseImageArea(nLength, nCopy);
    const bool bAtData = rewindObjectFile();
    const RegionWriteT oWrite = WriteImageToRegion(RegionOf(nCopy), nLength, [&](uint32_t, uint32_t nRead) {
        return bAtData && ReadFull(m_oFile, std::span<uint8_t>(pBuffer, nRead)) ? pBuffer : nullptr;
    });
    if (oWrite.bReadFailed) {
        return nCopy == COPY_PRIMARY ? LDR_DATA_INVALID : LDR_FILE_STEP_FAILED;
    }
    if (oWrite.nCode != 0) {
        return oWrite.nCode;
    }
    ImageDescriptorT& oDesc = descriptor(nCopy);
    oDesc.ulMagic = IMAGE_DESCRIPTOR_MAGIC;
    oDesc.ulChecksum = oWrite.ulSum;
    oDesc.ulLength = nLength;
    m_abHoldsNew[nCopy] = true;
    // The boot code starts a copy that holds the new image, the primary once both do; only then
    // may the version record name it.
    m_oBlock.ulBootMarker =
        nCopy == COPY_PRIMARY || m_abHoldsNew[COPY_PRIMARY] ? BOOT_MARKER_PRIMARY : BOOT_MARKER_BACKUP;
    nCode = pUtility->WriteBootBlock(m_oBlock);
    if (nCode == 0 && !m_bVersionStored) {
        m_bVersionStored = true;
        nCode = pUtility->SetImageVersion(FW_IMAGE_OS, m_oNewVersion);
    }
    return nCode;
}

}  // namespace LDR::SUB
