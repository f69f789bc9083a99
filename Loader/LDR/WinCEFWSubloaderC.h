#pragma once
// Installs the operating-system image (object type 710) twice, a primary copy at NAND 0x200000
// and a backup copy at 0x1700000, and keeps the boot control block that tells the boot code
// which copy to start. A copy's descriptor is cleared before its region is touched and set again
// only when every block was written and verified, and while a copy is written the block points
// the boot code at the other copy when that one is complete. Once a copy holds the new image the
// block selects it (the primary once both do), and only after that block is written does the
// version record name the new image: a failure between the two leaves the old record, so the
// next upload of the image installs it. The copy that is written first is the primary, unless it
// is the only complete one: then the backup is renewed first. So a failure at any step leaves a
// copy that was complete before the update bootable whenever the other is not, and a failed copy
// leaves the other untouched.

#include <cstdint>

#include "Loader/LDR/AbstractLoaderC.h"
#include "system/BootControlBlockT.h"
#include "system/FwVersionT.h"

namespace LDR::SUB {

class WinCEFWSubloaderC final : public OneShotLoaderC {
public:
    static constexpr int COPY_PRIMARY = 0;
    static constexpr int COPY_BACKUP = 1;

    // The whole installation. Returns 0; 7 (older than 2.48) or 17 (same version) when the
    // stored version can be read; 4 for an empty, oversize or unaligned image (before the boot
    // block is read) or a primary copy's data that cannot be read; 27 when the file does not
    // reopen or a backup copy's data cannot be read; the data-flash code (3 or 0x7507) of a
    // boot-block read or write; the flash code of a failed copy or of the version record.
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;
    // Erases the region of the copy for nLength bytes. Returns 0 or 33.
    [[nodiscard]] int eraseImageArea(uint32_t nLength, int nCopy);

private:
    // Writes one copy with the boot block around it. Returns 0 or the code that ended it.
    [[nodiscard]] int writeCopy(int nCopy);
    [[nodiscard]] ImageDescriptorT& descriptor(int nCopy);

    BootControlBlockT m_oBlock;
    FwVersionT m_oNewVersion;
    bool m_bVersionStored = false;  // the version record was rewritten by this update
    bool m_abHoldsNew[2] = {};      // by copy: completed with the new image by this update
};

}  // namespace LDR::SUB
