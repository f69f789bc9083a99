#include "Loader/LDR/ImageRegionWriter.h"

#include <algorithm>

#include "Loader/LDR/FlashDeviceC.h"
#include "common/Crc32.h"

namespace LDR::SUB {

FwVersionT NewVersionRecord(const CommonPhyHdrT& oHdr) {
    FwVersionT o;
    o.usMajor = oHdr.usMajorVersion;
    o.usMinor = oHdr.usMinorVersion;
    // A version word of 0x00051234 gives usVersionHi 5 and usVersionLo 0x234; bits 12 to 15 are
    // dropped.
    o.usVersionHi = static_cast<uint16_t>((oHdr.ulVersion >> 16) & 0x7u);
    o.usVersionLo = static_cast<uint16_t>(oHdr.ulVersion & 0xFFFu);
    o.usInfoA = oHdr.ucVersionInfoA;
    o.usInfoB = oHdr.ucVersionInfoB;
    o.usInfoC = oHdr.usVersionInfoC;
    return o;
}

bool SameVersion(const FwVersionT& a, const FwVersionT& b) {
    return a.usMajor == b.usMajor && a.usMinor == b.usMinor && a.usVersionHi == b.usVersionHi &&
           a.usVersionLo == b.usVersionLo;
}

RegionWriteT WriteImageToRegion(uint32_t nRegionStart, uint32_t nLength, const ImageBlockSourceT& fnBlock) {
    FlashDeviceC* pFlash = FlashDeviceC::getInstance();
    RegionWriteT oResult;
    for (uint32_t nOffset = 0; nOffset < nLength; nOffset += FlashDeviceC::NAND_BLOCK_SIZE) {
        const uint32_t nRead = std::min(FlashDeviceC::NAND_BLOCK_SIZE, nLength - nOffset);
        const uint32_t nWrite = (nRead + 3u) & ~3u;
        uint8_t* pBlock = fnBlock(nOffset, nRead);
        if (pBlock == nullptr) {
            oResult.bReadFailed = true;
            return oResult;
        }
        oResult.nCode = pFlash->WriteNewFwBlock(pBlock, nWrite, nRegionStart + nOffset);
        if (oResult.nCode != 0) {
            return oResult;
        }
        oResult.ulSum += CMN::Crc32(pBlock, nWrite);
    }
    return oResult;
}

}  // namespace LDR::SUB
