// The operating-system update under injected faults: boot-block reads and writes, NAND writes and
// read-backs, erases, short writes, corrupt read-backs and bad blocks at a region's end. Whatever
// fails, a copy that was complete before the update stays bootable while the other is not, the
// boot block points at a bootable copy, the version record never names a newer image than the
// copy the boot block selects, success is reported only when both copies hold the new image, and
// the same upload once more, without the fault, leaves the new image started and recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Loader/LDR/FlashDeviceC.h"
#include "LoaderTestSupport.h"
#include "TestSupport.h"
#include "platform/Device.h"

namespace {

using ldrtest::kBlock;

// The length is 0x60004 bytes, so an image takes four blocks and the last holds only 4 bytes. That
// brings a partly filled block into each update.
constexpr uint32_t kLength = 3 * kBlock + 4;
constexpr uint32_t kPrimary = 0x200000;
constexpr uint32_t kBackup = 0x1700000;
// One block more than the four an image occupies when no block is bad, so Restore also puts back
// the block right behind it.
constexpr uint32_t kSnapshotBytes = 5 * kBlock;

// The two completeness flags have an effect only together with bInstall: RunFaultTable spoils a
// descriptor of the installed image for each flag that is false. Without an install both must be
// false, because CheckOutcome trusts them.
struct StartT {
    const char* pszName;
    bool bInstall;  // an older image is installed first (both copies complete)
    bool bPrimaryComplete;
    bool bBackupComplete;
};

// One way to disturb the update. fnInject receives the round's BadBlocksC so that marked blocks
// are released with that object. Device faults ignore the parameter and are cleared by
// RunFaultTable.
struct FaultT {
    std::string sName;
    std::function<void(ldrtest::BadBlocksC&)> fnInject;
};

// What a device holds before the update, put back before every fault.
struct SnapshotT {
    std::vector<uint8_t> vPrimary, vBackup;
    std::vector<uint8_t> vBootSector = std::vector<uint8_t>(4096), vVersionSector = std::vector<uint8_t>(4096);
};

// Reads with the raw calls, the same way Restore writes, and must run while no fault is set. The
// two data-flash sectors hold the boot block and the version table, which an update changes along
// with the NAND.
SnapshotT Take() {
    SnapshotT o;
    o.vPrimary = ldrtest::Nand(kPrimary, kSnapshotBytes);
    o.vBackup = ldrtest::Nand(kBackup, kSnapshotBytes);
    EXPECT_TRUE(platform::ReadDataFlashRaw(0x80000, o.vBootSector));
    EXPECT_TRUE(platform::ReadDataFlashRaw(0x105000, o.vVersionSector));
    return o;
}

void Restore(const SnapshotT& o) {
    EXPECT_TRUE(platform::WriteNandRaw(kPrimary, o.vPrimary));
    EXPECT_TRUE(platform::WriteNandRaw(kBackup, o.vBackup));
    EXPECT_TRUE(platform::WriteDataFlashRaw(0x80000, o.vBootSector));
    EXPECT_TRUE(platform::WriteDataFlashRaw(0x105000, o.vVersionSector));
}

druvtest::UploadObjectT OsImage(uint32_t nSeed, uint16_t usMinor) { return ldrtest::Image(710, kLength, nSeed, 2, usMinor); }

// Counts the logged requests of one kind since the log was last cleared, so call ClearDeviceCalls
// before the step to be measured.
size_t Count(const char* pszDevice, uint32_t nCode) {
    const auto v = platform::DeviceCalls(pszDevice);
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [&](const platform::DeviceCallT& c) { return c.nCode == nCode; }));
}

// Where the NAND erases of the calls recorded began.
std::multiset<uint32_t> EraseStarts() {
    std::multiset<uint32_t> set;
    for (const platform::DeviceCallT& c : platform::DeviceCalls("DSK1:")) {
        if (c.nCode == platform::kNandErase && c.vInput.size() >= 4) {
            set.insert(static_cast<uint32_t>(c.vInput[0] | (c.vInput[1] << 8) | (c.vInput[2] << 16)) |
                       (static_cast<uint32_t>(c.vInput[3]) << 24));
        }
    }
    return set;
}

// The copy holds a complete image by its descriptor, laid out with or without the bad blocks.
bool Bootable(const ImageDescriptorT& o, uint32_t nRegion, const std::set<uint32_t>& setBad) {
    // Both layouts are tried because blocks are marked bad after the old image was written. The
    // old primary fills blocks 16 to 19; if 18 onwards turn bad, a walk that skips them would read
    // other addresses and miss a copy that is still intact.
    return ldrtest::CopyBootable(o, nRegion, setBad) || ldrtest::CopyBootable(o, nRegion, {});
}

// Picks the layout in the same order as Bootable and is meaningful only after Bootable returned
// true. Otherwise ulLength may come from a descriptor that matches nothing.
std::vector<uint8_t> Held(const ImageDescriptorT& o, uint32_t nRegion, const std::set<uint32_t>& setBad) {
    return ldrtest::CopyBootable(o, nRegion, setBad) ? ldrtest::CopyImage(nRegion, o.ulLength, setBad)
                                                     : ldrtest::CopyImage(nRegion, o.ulLength, {});
}

bool SameRecord(const FwVersionT& a, const FwVersionT& b) {
    return a.usMajor == b.usMajor && a.usMinor == b.usMinor && a.usVersionHi == b.usVersionHi &&
           a.usVersionLo == b.usVersionLo;
}

// The version record names the new image only while the boot block selects a copy that holds
// it; otherwise it is still the record from before the update, or one that names no image.
void CheckRecord(const FwVersionT& oBefore, const std::set<uint32_t>& setBad) {
    const BootControlBlockT b = ldrtest::BootBlock();
    const FwVersionT oRecord = ldrtest::StoredVersion(0);
    if (oRecord.usMajor == 2 && oRecord.usMinor == 60) {
        const bool bPrimary = b.ulBootMarker == BOOT_MARKER_PRIMARY && Bootable(b.oPrimary, kPrimary, setBad);
        const bool bBackup = b.ulBootMarker == BOOT_MARKER_BACKUP && Bootable(b.oBackup, kBackup, setBad);
        ASSERT_TRUE(bPrimary || bBackup) << "2.60 recorded, marker " << std::hex << b.ulBootMarker;
        EXPECT_TRUE((bPrimary ? Held(b.oPrimary, kPrimary, setBad) : Held(b.oBackup, kBackup, setBad)) == OsImage(2, 60).vData)
            << "2.60 recorded, the selected copy holds another image";
        return;
    }
    const bool bNoImage = oRecord.usMajor == 0xFFFF && oRecord.usVersionHi == 0xFFFF;
    EXPECT_TRUE(SameRecord(oRecord, oBefore) || bNoImage) << oRecord.usMajor << "." << oRecord.usMinor;
}

// Checks the state left by an upload that returned nCode. The old and new images are regenerated
// from seeds 1 and 2, so these must stay equal to the seeds that RunFaultTable uploads.
void CheckOutcome(const StartT& oStart, int nCode, const std::set<uint32_t>& setBad) {
    const BootControlBlockT b = ldrtest::BootBlock();
    const std::vector<uint8_t> vOld = OsImage(1, 50).vData;
    const std::vector<uint8_t> vNew = OsImage(2, 60).vData;
    const bool bPrimary = Bootable(b.oPrimary, kPrimary, setBad);
    const bool bBackup = Bootable(b.oBackup, kBackup, setBad);
    if (nCode == 0) {
        EXPECT_EQ(b.ulBootMarker, BOOT_MARKER_PRIMARY);
        // The assertion leaves the function here, so Held is not called for a copy without a valid
        // descriptor.
        ASSERT_TRUE(bPrimary && bBackup);
        EXPECT_EQ(Held(b.oPrimary, kPrimary, setBad), vNew);
        EXPECT_EQ(Held(b.oBackup, kBackup, setBad), vNew);
        EXPECT_EQ(ldrtest::StoredVersion(0).usMinor, 60);
    }
    // With no complete copy at the start, a failed update may end with nothing to boot, so the
    // guarantee is checked only if one existed.
    if (oStart.bPrimaryComplete || oStart.bBackupComplete) {
        // The boot code starts a bootable copy, old or new.
        const bool bPointsAtPrimary = b.ulBootMarker == BOOT_MARKER_PRIMARY && bPrimary;
        const bool bPointsAtBackup = b.ulBootMarker == BOOT_MARKER_BACKUP && bBackup;
        ASSERT_TRUE(bPointsAtPrimary || bPointsAtBackup) << std::hex << b.ulBootMarker;
        const std::vector<uint8_t> vHeld =
            bPointsAtPrimary ? Held(b.oPrimary, kPrimary, setBad) : Held(b.oBackup, kBackup, setBad);
        EXPECT_TRUE(vHeld == vOld || vHeld == vNew);
    }
}

std::vector<FaultT> Faults(size_t nDfReads, size_t nDfErases, size_t nDfWrites, size_t nNandWrites, size_t nNandReads,
                          size_t nNandErases) {
    std::vector<FaultT> v;
    auto add = [&](const char* pszDevice, uint32_t nCode, const char* pszWhat, size_t nCount, bool bAlso) {
        for (uint32_t k = 0; k < nCount; ++k) {
            v.push_back({std::string(pszWhat) + " " + std::to_string(k) + " fails once",
                         [=](ldrtest::BadBlocksC&) { platform::FailDeviceCode(pszDevice, nCode, 1, k); }});
            if (bAlso) {
                v.push_back({std::string(pszWhat) + " " + std::to_string(k) + " on fails for good",
                             [=](ldrtest::BadBlocksC&) { platform::FailDeviceCode(pszDevice, nCode, platform::kAlwaysFail, k); }});
            }
        }
    };
    add("DFP1:", platform::kDataFlashRead, "data-flash read", nDfReads, true);
    add("DFP1:", platform::kDataFlashErase, "data-flash erase", nDfErases, true);
    add("DFP1:", platform::kDataFlashWrite, "data-flash write", nDfWrites, false);
    add("DSK1:", platform::kNandWrite, "NAND write", nNandWrites, false);
    add("DSK1:", platform::kNandRead, "NAND read-back", nNandReads, false);
    add("DSK1:", platform::kNandErase, "NAND erase", nNandErases, false);
    v.push_back({"short NAND write", [](ldrtest::BadBlocksC&) { platform::ShortNandWrites(1); }});
    v.push_back({"corrupt NAND read-back", [](ldrtest::BadBlocksC&) { platform::CorruptNandReadBacks(1); }});
    for (uint32_t nRegion : {kPrimary, kBackup}) {
        v.push_back({"bad blocks to the end of region " + std::to_string(nRegion), [nRegion](ldrtest::BadBlocksC& oBad) {
                         for (uint32_t n = nRegion / kBlock + 2; n < FlashDeviceC::regionEnd(nRegion) / kBlock; ++n) {
                             oBad.Mark(n);
                         }
                     }});
    }
    return v;
}

void RunFaultTable(const StartT& oStart) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceFailures("DFP1:");
    platform::ClearDeviceFailures("DSK1:");
    if (oStart.bInstall) {
        ASSERT_EQ(ldrtest::Upload({OsImage(1, 50)}), 0);
        BootControlBlockT b = ldrtest::BootBlock();
        if (!oStart.bPrimaryComplete) {
            b.oPrimary.ulMagic = 0;
            b.ulBootMarker = BOOT_MARKER_BACKUP;
        }
        if (!oStart.bBackupComplete) {
            b.oBackup.ulMagic = 0;
        }
        ldrtest::SetBootBlock(b);
    }
    const SnapshotT oBefore = Take();
    const FwVersionT oRecordBefore = ldrtest::StoredVersion(0);
    // A clean update, to count the requests that faults can hit.
    platform::ClearDeviceCalls("DFP1:");
    platform::ClearDeviceCalls("DSK1:");
    ASSERT_EQ(ldrtest::Upload({OsImage(2, 60)}), 0);
    CheckOutcome(oStart, 0, {});
    // Each copy's region is erased once.
    EXPECT_EQ(EraseStarts(), (std::multiset<uint32_t>{kPrimary, kBackup}));
    const std::vector<FaultT> vFaults =
        Faults(Count("DFP1:", platform::kDataFlashRead), Count("DFP1:", platform::kDataFlashErase),
               Count("DFP1:", platform::kDataFlashWrite), Count("DSK1:", platform::kNandWrite),
               Count("DSK1:", platform::kNandRead), Count("DSK1:", platform::kNandErase));
    ASSERT_GE(vFaults.size(), 40u);
    for (const FaultT& f : vFaults) {
        SCOPED_TRACE(std::string(oStart.pszName) + ": " + f.sName);
        Restore(oBefore);
        int nCode = -1;
        {
            ldrtest::BadBlocksC oBad;
            f.fnInject(oBad);
            nCode = ldrtest::Upload({OsImage(2, 60)});
            platform::ClearDeviceFailures("DFP1:");
            platform::ClearDeviceFailures("DSK1:");
            platform::ShortNandWrites(0);
            platform::CorruptNandReadBacks(0);
            CheckOutcome(oStart, nCode, oBad.Blocks());
            CheckRecord(oRecordBefore, oBad.Blocks());
        }
        if (nCode != 0) {
            // The same upload again: the new image is started and recorded; a record that did
            // not name it yet gets both copies written.
            const bool bRecorded = ldrtest::StoredVersion(0).usMinor == 60;
            ASSERT_EQ(ldrtest::Upload({OsImage(2, 60)}), 0);
            CheckRecord(oRecordBefore, {});
            EXPECT_EQ(ldrtest::StoredVersion(0).usMinor, 60);
            if (!bRecorded) {
                CheckOutcome(oStart, 0, {});
            }
        }
    }
}

TEST(OsImageFaults, BothCopiesComplete) { RunFaultTable({"both complete", true, true, true}); }
TEST(OsImageFaults, OnlyThePrimaryComplete) { RunFaultTable({"primary only", true, true, false}); }
TEST(OsImageFaults, OnlyTheBackupComplete) { RunFaultTable({"backup only", true, false, true}); }
// With both flags false, CheckOutcome examines only the rounds that report success.
TEST(OsImageFaults, NeitherCopyComplete) { RunFaultTable({"neither", false, false, false}); }

// A failed primary leaves the backup as it was and points the boot code at it.
TEST(OsImageFaults, FailedPrimaryKeepsTheBackup) {
    druvtest::TempDeviceRoot oRoot;
    ASSERT_EQ(ldrtest::Upload({OsImage(1, 50)}), 0);
    const BootControlBlockT oBefore = ldrtest::BootBlock();
    platform::ClearDeviceCalls("DSK1:");
    // Lets one NAND write pass and fails the second, so the primary is left half written.
    platform::FailDeviceCode("DSK1:", platform::kNandWrite, 1, 1);
    EXPECT_EQ(ldrtest::Upload({OsImage(2, 60)}), 0x7507);
    const BootControlBlockT b = ldrtest::BootBlock();
    EXPECT_EQ(b.ulBootMarker, BOOT_MARKER_BACKUP);
    EXPECT_EQ(b.oPrimary.ulMagic, 0u);
    EXPECT_EQ(b.oBackup.ulMagic, IMAGE_DESCRIPTOR_MAGIC);
    EXPECT_EQ(b.oBackup.ulChecksum, oBefore.oBackup.ulChecksum);
    EXPECT_EQ(ldrtest::StoredVersion(0).usMinor, 50);
    EXPECT_EQ(ldrtest::Nand(kBackup, kLength), OsImage(1, 50).vData);
    // The failed write is logged too: one good and one failed make 2, so the update neither
    // repeated the write nor went on to the other copy.
    EXPECT_EQ(Count("DSK1:", platform::kNandWrite), 2u);  // nothing of the backup's region
}

// A boot block that cannot be read ends the update before the NAND changes.
TEST(OsImageFaults, UnreadableBootBlockChangesNothing) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceCalls("DSK1:");
    // The first data-flash read passes and the second fails. The log must then hold no NAND
    // request of any kind, not even a read or an erase.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 1, 1);
    EXPECT_EQ(ldrtest::Upload({OsImage(2, 60)}), 3);
    EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
}

}  // namespace
