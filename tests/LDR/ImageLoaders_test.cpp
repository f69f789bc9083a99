/*
 * Sends made-up objects through the loader against a temporary device root and checks what comes
 * out: result codes, debug messages, flash contents, version records and files. Types 718, 719 and
 * 710 are images for the NAND, 716 is a layout file and 717 a start logo. The image tests also
 * read the log of device calls, which they clear right before the upload whose calls they count.
 * Failures are injected per device code or per file, and the tests then check what the loader left
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "LoaderTestSupport.h"
#include "TestSupport.h"
#include "platform/Debug.h"
#include "platform/Device.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
using ldrtest::Image;
using ldrtest::kBlock;
using ldrtest::Upload;

size_t CountCalls(const char* pszDevice, uint32_t nCode) {
    const auto v = platform::DeviceCalls(pszDevice);
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [&](const platform::DeviceCallT& c) { return c.nCode == nCode; }));
}

std::vector<uint32_t> NandWriteLengths() {
    std::vector<uint32_t> v;
    for (const platform::DeviceCallT& c : platform::DeviceCalls("DSK1:")) {
        if (c.nCode == platform::kNandWrite) {
            // The length is read from bytes 8 to 10 of the request, lowest byte first. A full
            // block of 0x20000 bytes arrives as 00 00 02, and 2 << 16 gives 131072 again.
            v.push_back(c.vInput[8] | (c.vInput[9] << 8) | (c.vInput[10] << 16));
        }
    }
    return v;
}

// Only the major and minor version are compared with the object. The other fields are fixed
// numbers, so the helper fits only objects that carry exactly these values.
bool SameRecord(const FwVersionT& o, const druvtest::UploadObjectT& x) {
    return o.usMajor == x.usMajor && o.usMinor == x.usMinor && o.usVersionHi == 3 && o.usVersionLo == 0x123 &&
           o.usInfoA == 4 && o.usInfoB == 5 && o.usInfoC == 6;
}

TEST(ImageLoaders, BootImagesAndTheOperatingSystemGoIntoTheNand) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceCalls("DSK1:");
    // The arguments are type, length, a value for the content, major and minor version. 101 is no
    // multiple of four, so this image has to grow to 104 bytes.
    const druvtest::UploadObjectT oEboot = Image(718, 101, 1, 5, 1);
    // The odd lengths force a short last block: 3 blocks and 8 bytes here, 3 blocks and 4 bytes
    // for the operating system. With two copies of the latter, the three uploads make 1 + 4 + 2 *
    // 4 = 13 writes.
    const druvtest::UploadObjectT oFirst = Image(719, 3 * kBlock + 8, 2, 6, 2);
    const druvtest::UploadObjectT oOs = Image(710, 3 * kBlock + 4, 3, 2, 48);
    ASSERT_EQ(Upload({oEboot, oFirst, oOs}), 0);

    // The boot loader: one block of 104 bytes, the last three zero.
    std::vector<uint8_t> vWant = oEboot.vData;
    vWant.resize(104, 0);
    EXPECT_EQ(ldrtest::Nand(0x80000, 104), vWant);
    // The word behind the padded image still reads as erased flash, so nothing was written past
    // byte 104.
    EXPECT_EQ(ldrtest::Nand(0x80000 + 104, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(ldrtest::Nand(0, oFirst.vData.size()), oFirst.vData);
    EXPECT_EQ(ldrtest::Nand(0x200000, oOs.vData.size()), oOs.vData);
    // The second copy of the same image. The distance 0x1700000 - 0x200000 = 0x1500000 is also the
    // size limit that ImagesThatDoNotFitAreRefused exceeds by one word.
    EXPECT_EQ(ldrtest::Nand(0x1700000, oOs.vData.size()), oOs.vData);
    EXPECT_TRUE(SameRecord(ldrtest::StoredVersion(0), oOs));
    EXPECT_TRUE(SameRecord(ldrtest::StoredVersion(1), oEboot));
    EXPECT_TRUE(SameRecord(ldrtest::StoredVersion(2), oFirst));
    EXPECT_EQ(ldrtest::StoredVersion(3).usMajor, 1);  // the board firmware's record is kept

    const BootControlBlockT oBlock = ldrtest::BootBlock();
    EXPECT_EQ(oBlock.ulBootMarker, BOOT_MARKER_PRIMARY);
    for (const ImageDescriptorT* p : {&oBlock.oPrimary, &oBlock.oBackup}) {
        EXPECT_EQ(p->ulMagic, IMAGE_DESCRIPTOR_MAGIC);
        EXPECT_EQ(p->ulLength, oOs.vData.size());
    }
    // The expected sum is taken over the first copy's address. Both copies hold the same bytes, so
    // the backup's sum must be equal.
    EXPECT_EQ(oBlock.oPrimary.ulChecksum, ldrtest::CopyChecksum(0x200000, oOs.vData.size(), {}));
    EXPECT_EQ(oBlock.oBackup.ulChecksum, oBlock.oPrimary.ulChecksum);
    // Four blocks per copy, the last of 4 bytes.
    EXPECT_EQ(NandWriteLengths(), (std::vector<uint32_t>{104, kBlock, kBlock, kBlock, 8, kBlock, kBlock, kBlock, 4, kBlock, kBlock,
                                               kBlock, 4}));

    // The same versions again: every object is skipped and the NAND is not touched.
    platform::ClearDeviceCalls("DSK1:");
    // Created after the first upload, so the messages found below can only come from the repeated
    // one.
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({oEboot, oFirst, oOs}), 0);
    EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
    const std::string s = oCapture.Text();
    EXPECT_NE(s.find("Loader bootloader exited because same version is already loaded!"), std::string::npos);
    EXPECT_NE(s.find("Loader WinCE FW Subloader exited because same version is already loaded!"), std::string::npos);
}

// Every block is 128 KB but the last, which holds the rest (a boot image's raised to whole words).
TEST(ImageLoaders, BlockLengths) {
    druvtest::TempDeviceRoot oRoot;
    const struct {
        uint16_t usType;
        uint32_t nLength;
        std::vector<uint32_t> vWrites;
    } aRows[] = {
        {718, 100, {100}},
        {718, 101, {104}},
        {719, kBlock, {kBlock}},
        {710, 3 * kBlock, {kBlock, kBlock, kBlock, kBlock, kBlock, kBlock}},
    };
    // Rises with each row (50, 51, 52, 53), because an object whose version is already stored
    // would be skipped without a write, and type 718 occurs twice. The operating system's row gets
    // 53, which is new enough to be accepted.
    uint16_t usMinor = 50;
    for (const auto& r : aRows) {
        SCOPED_TRACE(std::to_string(r.usType) + " of " + std::to_string(r.nLength));
        platform::ClearDeviceCalls("DSK1:");
        EXPECT_EQ(Upload({Image(r.usType, r.nLength, 9, 2, usMinor++)}), 0);
        // The operating system's row lists six writes because each of its three blocks goes into
        // both copies. A length that is an exact multiple of the block adds no empty write at the
        // end.
        EXPECT_EQ(NandWriteLengths(), r.vWrites);
    }
}

TEST(ImageLoaders, OperatingSystemVersionTests) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceCalls("DSK1:");
    platform::DebugCapture oCapture;
    // Version 2.47 is refused here while 2.48 installs in the first test, so the two tests
    // together pin the boundary.
    EXPECT_EQ(Upload({Image(710, 64, 1, 2, 47)}), 7);
    EXPECT_NE(oCapture.Text().find("Loader WinCE FW Subloader exited because the version is too old!"), std::string::npos);
    EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
    // Without a readable version table neither test applies.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashRead, 1);
    EXPECT_EQ(Upload({Image(710, 64, 1, 2, 47)}), 0);
    EXPECT_EQ(ldrtest::Nand(0x200000, 64), ldrtest::Bytes(64, 1));
    // The record is written even though the table could not be read before, and it now names the
    // version that was refused above.
    EXPECT_EQ(ldrtest::StoredVersion(0).usMinor, 47);
}

// Empty, oversize and unaligned images are refused before anything is read or written.
TEST(ImageLoaders, ImagesThatDoNotFitAreRefused) {
    druvtest::TempDeviceRoot oRoot;
    // Each limit is the room up to the next region: type 719 starts at 0 and ends at 0x80000,
    // where type 718 begins, and 0x80000 + 0x180000 = 0x200000 is where the operating system
    // begins. 66 bytes fit but are no multiple of four, which is refused for the operating system,
    // whereas a boot image is padded.
    const struct {
        uint16_t usType;
        size_t nLength;
    } aRows[] = {
        {718, 0}, {719, 0}, {710, 0}, {719, 0x80000 + 4}, {718, 0x180000 + 1}, {710, 0x1500000 + 4}, {710, 66},
    };
    for (const auto& r : aRows) {
        SCOPED_TRACE(std::to_string(r.usType) + " of " + std::to_string(r.nLength));
        platform::ClearDeviceCalls("DSK1:");
        platform::ClearDeviceCalls("DFP1:");
        EXPECT_EQ(Upload({Image(r.usType, r.nLength, 1, 3, 0)}), 4);
        EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
        EXPECT_EQ(platform::DeviceCalls("DFP1:").size(), 1u);  // the version read
    }
    // The largest images that fit.
    EXPECT_EQ(Upload({Image(719, 0x80000, 2, 3, 0)}), 0);
    EXPECT_EQ(ldrtest::Nand(0, 0x80000), ldrtest::Bytes(0x80000, 2));
}

// A boot image whose write fails names no version any more, so the image the region held before
// is written again by its next upload.
TEST(ImageLoaders, AFailedBootImageWriteLeavesNoVersionAndTheOldImageInstallsAgain) {
    // Each row holds the object type, the index of its version record and the NAND address of its
    // region.
    for (const auto& [usType, nKind, nRegion] : {std::tuple<uint16_t, int, uint32_t>{718, 1, 0x80000}, {719, 2, 0}}) {
        SCOPED_TRACE(usType);
        // Created anew for each row, so the second image type does not start from the first one's
        // flash and records.
        druvtest::TempDeviceRoot oRoot;
        const druvtest::UploadObjectT oOld = Image(usType, 3 * kBlock, 1, 4, 0);
        ASSERT_EQ(Upload({oOld}), 0);
        platform::ClearDeviceCalls("DSK1:");
        // The first write passes and the second fails. That is why two writes are counted below,
        // although the image has three blocks.
        platform::FailDeviceCode("DSK1:", platform::kNandWrite, 1, 1);
        EXPECT_EQ(Upload({Image(usType, 3 * kBlock, 2, 4, 1)}), 0x7507);
        platform::ClearDeviceFailures("DSK1:");
        EXPECT_EQ(CountCalls("DSK1:", platform::kNandWrite), 2u);  // stopped at the failing block
        const FwVersionT oRecord = ldrtest::StoredVersion(nKind);
        EXPECT_FALSE(SameRecord(oRecord, oOld));
        // This value matches neither the old version nor the new one, so no later upload of either
        // can be taken for a repeat.
        EXPECT_EQ(oRecord.usMajor, 0xFFFF);
        EXPECT_EQ(ldrtest::StoredVersion(0).usMajor, 1);  // the other records are kept
        platform::ClearDeviceCalls("DSK1:");
        // Were the old record still in place, this upload would be skipped as already loaded and
        // the region would stay partly overwritten.
        EXPECT_EQ(Upload({oOld}), 0);
        EXPECT_EQ(CountCalls("DSK1:", platform::kNandWrite), 3u);
        EXPECT_EQ(ldrtest::Nand(nRegion, oOld.vData.size()), oOld.vData);
        EXPECT_TRUE(SameRecord(ldrtest::StoredVersion(nKind), oOld));
    }
}

// A boot image's region is erased once, before its blocks; a version record that cannot be
// cleared first stops the update before the erase.
TEST(ImageLoaders, ABootImageIsErasedOnceAfterItsRecordIsCleared) {
    druvtest::TempDeviceRoot oRoot;
    platform::ClearDeviceCalls("DSK1:");
    ASSERT_EQ(Upload({Image(718, 3 * kBlock, 1, 4, 0)}), 0);
    EXPECT_EQ(CountCalls("DSK1:", platform::kNandErase), 1u);
    platform::ClearDeviceCalls("DSK1:");
    // Clearing the version record needs an erase on this device, so the failure hits before the
    // NAND is touched.
    platform::FailDeviceCode("DFP1:", platform::kDataFlashErase, 1);
    EXPECT_EQ(Upload({Image(718, 3 * kBlock, 2, 4, 1)}), 3);
    platform::ClearDeviceFailures("DFP1:");
    EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
    // The content still comes from the first upload, made with 1, and not from the refused one,
    // made with 2.
    EXPECT_EQ(ldrtest::Nand(0x80000, 3 * kBlock), ldrtest::Bytes(3 * kBlock, 1));
}

TEST(LayoutLoader, ReplacesTheLayoutFile) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory/System");
    const std::string sLayout = oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.lay";
    // The stream is a temporary that closes at the end of the statement, so the old text is in the
    // file before the upload starts.
    std::ofstream(sLayout) << "old layout";
    druvtest::UploadObjectT o;
    o.usType = 716;
    o.sName = "Survey";
    o.vData = ldrtest::Bytes(10000, 4);
    platform::DebugCapture oCapture;
    ASSERT_EQ(Upload({o}), 0);
    EXPECT_NE(oCapture.Text().find("Loader finished layout file update successful!\n"), std::string::npos);
    const std::string s = druvtest::ReadHostFile(sLayout);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.end()), o.vData);
    // The new content is first written under the .~ay name; its absence shows that the move to the
    // final name took place.
    EXPECT_FALSE(fs::exists(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.~ay"));
}

// A name from the upload file that would leave the folder is refused before any file changes.
TEST(LayoutLoader, RefusesNamesThatLeaveTheFolder) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory/System");
    std::ofstream(oRoot.Path() + "/Internal Memory/System/QuillMark_x.lay") << "kept";
    // The names cover both kinds of slash, a drive colon and double dots. "x..y" would stay inside
    // the folder but is refused as well: two dots in a row are enough.
    for (const char* pszName : {"..\\..\\Windows\\x", "../x", "a\\b", "a/b", "C:x", "..", "x..y"}) {
        SCOPED_TRACE(pszName);
        druvtest::UploadObjectT o;
        o.usType = 716;
        o.sName = pszName;
        o.vData = {'n', 'e', 'w'};
        EXPECT_EQ(Upload({o}), 27);
    }
    std::vector<std::string> vNames;
    // The walk covers the whole root and not just the System folder, so a file that landed
    // elsewhere below the root would lengthen the list.
    for (const auto& e : fs::recursive_directory_iterator(oRoot.Path())) {
        if (e.is_regular_file()) {
            vNames.push_back(fs::relative(e.path(), oRoot.Path()).string());
        }
    }
    // Directory iteration has no fixed order, and the comparison below needs one.
    std::sort(vNames.begin(), vNames.end());
    EXPECT_EQ(vNames, (std::vector<std::string>{"Internal Memory/System/QuillMark_x.lay", "up.lod"}));
    EXPECT_EQ(druvtest::ReadHostFile(oRoot.Path() + "/Internal Memory/System/QuillMark_x.lay"), "kept");
}

// The volume must hold the layout and 512000 bytes more.
TEST(LayoutLoader, NeedsFreeSpaceBeyondTheFile) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory/System");
    druvtest::UploadObjectT o;
    o.usType = 716;
    o.sName = "Survey";
    o.vData = ldrtest::Bytes(1000, 7);
    // The 1000 bytes of the layout and the reserve of 512000 make 513000, so this value is one
    // byte short and the next one is exactly enough.
    platform::SetFreeSpace(L"\\Internal Memory", 512999);
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({o}), 27);
    EXPECT_NE(oCapture.Text().find("Not enough free space on internal memory for temporary layout file!\n"), std::string::npos);
    // The space is checked before the temporary file is created, so a refusal leaves nothing to
    // clean up.
    EXPECT_FALSE(fs::exists(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.~ay"));
    platform::SetFreeSpace(L"\\Internal Memory", 513000);
    EXPECT_EQ(Upload({o}), 0);
    platform::ClearFileFailures();
    EXPECT_TRUE(fs::exists(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.lay"));
}

// When the old file cannot go, the new content stays in the temporary file.
TEST(LayoutLoader, AFailedMoveKeepsTheNewContentAside) {
    druvtest::TempDeviceRoot oRoot;
    fs::create_directories(oRoot.Path() + "/Internal Memory/System");
    std::ofstream(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.lay") << "old";
    platform::FailRemovalOf(L"\\Internal Memory\\System\\QuillMark_Survey.lay");
    druvtest::UploadObjectT o;
    o.usType = 716;
    o.sName = "Survey";
    o.vData = {'n', 'e', 'w'};
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({o}), 27);
    platform::ClearFileFailures();
    EXPECT_NE(oCapture.Text().find("Loader could not move layout file!\n"), std::string::npos);
    EXPECT_EQ(druvtest::ReadHostFile(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.lay"), "old");
    EXPECT_EQ(druvtest::ReadHostFile(oRoot.Path() + "/Internal Memory/System/QuillMark_Survey.~ay"), "new");
}

TEST(LayoutLoader, MissingFolderFailsTheStep) {
    druvtest::TempDeviceRoot oRoot;
    // Only the parent folder is made. Without System the temporary file cannot be opened, and the
    // message must name that file, not the final one.
    fs::create_directories(oRoot.Path() + "/Internal Memory");
    druvtest::UploadObjectT o;
    o.usType = 716;
    o.sName = "Survey";
    o.vData = {1};
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({o}), 27);
    EXPECT_NE(oCapture.Text().find("Loader could not open layout file for writing: \\Internal Memory\\System\\QuillMark_Survey.~ay\n"),
              std::string::npos);
}

// A start logo of 288 x 160 pixels, one bit each, with its palette.
std::vector<uint8_t> Logo(uint8_t ucEntry0, uint8_t ucEntry1) {
    // The pixels start at 62: a file header of 14 bytes, an info header of 40 and two palette
    // entries of 4. The pixels take 288 * 160 / 8 = 5760 bytes, 5822 in all. A row is 36 bytes, a
    // multiple of four, so the format needs no row padding.
    std::vector<uint8_t> v(62 + 288 * 160 / 8, 0);
    // Stores the lowest byte first, as the bitmap format requires: 0x4D42 becomes 0x42, 0x4D, the
    // letters "BM".
    auto put = [&](size_t n, uint32_t x, int nBytes) {
        for (int i = 0; i < nBytes; ++i) {
            v[n + i] = static_cast<uint8_t>(x >> (8 * i));
        }
    };
    put(0, 0x4D42, 2);
    put(2, static_cast<uint32_t>(v.size()), 4);
    put(10, 62, 4);
    put(14, 40, 4);
    put(18, 288, 4);
    put(22, 160, 4);
    put(26, 1, 2);
    put(28, 1, 2);
    // A palette entry has four bytes. The three colour bytes get the same value, which gives a
    // shade of grey, and the fourth stays 0.
    for (int i = 0; i < 3; ++i) {
        v[54 + i] = ucEntry0;
        v[58 + i] = ucEntry1;
    }
    return v;
}

// One row is a single change to a correct logo together with the outcome it must cause.
struct LogoCaseT {
    const char* pszWhat;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*pfnChange)(std::vector<uint8_t>&);
    int nCode;
    const char* pszMessage;  // a check message expected, or null
    // Counts the "check failed" messages, not the changed fields: a refusal can come without such
    // a message, as for the 61 bytes, and one change can cause two.
    size_t nChecksFailed;
};

// The changes overwrite single bytes of the headers. The width 288 is stored as 0x20, 0x01, so
// putting 31 into byte 18 makes 0x11F = 287. 61 bytes are one too few for the headers and the
// palette.
const LogoCaseT kLogoCases[] = {
    {"black then white", [](std::vector<uint8_t>&) {}, 0, nullptr, 0},
    {"white then black", [](std::vector<uint8_t>& v) { v[54] = v[55] = v[56] = 255; v[58] = v[59] = v[60] = 0; }, 0, nullptr, 0},
    {"grey and grey", [](std::vector<uint8_t>& v) { std::fill(v.begin() + 54, v.begin() + 62, 0x80); }, 4, "color palette", 1},
    {"not BM", [](std::vector<uint8_t>& v) { v[1] = 'X'; }, 4, "bfType", 1},
    {"width 287", [](std::vector<uint8_t>& v) { v[18] = 31; }, 4, "bitmap size", 1},
    {"two planes", [](std::vector<uint8_t>& v) { v[26] = 2; }, 4, "biPlanes", 1},
    {"four bits", [](std::vector<uint8_t>& v) { v[28] = 4; }, 4, "biBitCount", 1},
    {"compressed", [](std::vector<uint8_t>& v) { v[30] = 1; }, 4, "biCompression", 1},
    {"61 bytes", [](std::vector<uint8_t>& v) { v.resize(61); }, 4, nullptr, 0},
    {"palette past the data",
     [](std::vector<uint8_t>& v) {
         // The four bytes make the header size 0x7FFFFFF0. A palette placed behind such a header
         // would start at 14 + 0x7FFFFFF0 = 0x7FFFFFFE, far beyond the 5822 bytes, so the loader
         // must notice this before it reads a colour.
         v[14] = 0xF0;
         v[15] = 0xFF;
         v[16] = 0xFF;
         v[17] = 0x7F;
     },
     4, "color palette", 2},
};

TEST(StartlogoLoader, ChecksTheBitmapAndStoresNothing) {
    druvtest::TempDeviceRoot oRoot;
    for (const LogoCaseT& c : kLogoCases) {
        SCOPED_TRACE(c.pszWhat);
        druvtest::UploadObjectT o;
        o.usType = 717;
        o.sName = "Logo";
        // Built again for each case, so that one row's change does not carry over into the next.
        o.vData = Logo(0, 255);
        c.pfnChange(o.vData);
        platform::ClearDeviceCalls("DSK1:");
        platform::ClearDeviceCalls("DFP1:");
        platform::DebugCapture oCapture;
        EXPECT_EQ(Upload({o}), c.nCode);
        // Holds for the accepted logos too: code 0 means only that the checks passed, with no call
        // to either flash device.
        EXPECT_TRUE(platform::DeviceCalls("DSK1:").empty());
        EXPECT_TRUE(platform::DeviceCalls("DFP1:").empty());
        const std::string s = oCapture.Text();
        EXPECT_NE(s.find("LDR::SUB::StartlogoLoaderC::startLoader m_oType: 1"), std::string::npos);
        size_t nFailed = 0;
        // The search resumes one character after the last hit, so each message is counted once and
        // the loop moves on to the end of the text.
        for (size_t n = s.find(" check failed"); n != std::string::npos; n = s.find(" check failed", n + 1)) {
            ++nFailed;
        }
        EXPECT_EQ(nFailed, c.nChecksFailed);
        if (c.pszMessage != nullptr) {
            EXPECT_NE(s.find(std::string("LDR::SUB::StartlogoLoaderC::startLoader ") + c.pszMessage + " check failed"),
                      std::string::npos);
        }
        if (c.nCode != 0) {
            EXPECT_NE(s.find("LDR::SUB::StartlogoLoaderC::startLoader rc: 4"), std::string::npos);
        }
    }
}

}  // namespace
