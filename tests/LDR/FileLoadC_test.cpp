/*
 * Tests FileLoadC on upload files that are built in memory and written below a temporary device
 * root. MakeUploadFile makes a valid file, a test may then change single bytes, and SealUploadFile
 * makes the CRCs fit again where the change itself is to be found. setSource reads the headers and
 * has to succeed before checkCrc and the header getters say anything about the file. The
 * TempDeviceRoot comes first in each test, because the files are written below it.
 */
#include "Loader/LDR/FileLoadC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Loader/LDR/LoaderManagerC.h"
#include "TestSupport.h"
#include "UploadFileWriter.h"
#include "platform/Debug.h"

namespace {

using druvtest::UploadObjectT;

constexpr const char* kPath = "\\up.lod";
// Must name the same file as kPath: the tests write through this name and the reader opens the
// other.
constexpr const wchar_t* kWidePath = L"\\up.lod";

// Fills the data with a repeatable pattern that starts 1, 8, 15 and wraps at a byte, so index 37
// gives 260 - 256 = 4. The wide name is widened character by character, which suits plain ASCII
// names only.
UploadObjectT Object(uint16_t usType, const std::string& sName, size_t nData) {
    UploadObjectT o;
    o.usType = usType;
    o.sName = sName;
    o.sWideName = std::u16string(sName.begin(), sName.end());
    for (size_t i = 0; i < nData; ++i) {
        o.vData.push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    return o;
}

int Load(const std::vector<uint8_t>& vBytes, LDR::FileLoadC& oReader) {
    // EXPECT and not ASSERT, because ASSERT_TRUE can only be used in a function that returns void.
    // The result is the code from setSource.
    EXPECT_TRUE(druvtest::WriteDeviceFile(kWidePath, vBytes));
    return oReader.setSource(kPath);
}

TEST(FileLoadC, ReadsEveryHeader) {
    druvtest::TempDeviceRoot oRoot;
    UploadObjectT a = Object(718, "EBOOT", 300);
    // The version fields all get different values, so two fields that were swapped in reading
    // would show up.
    a.usMajor = 3;
    a.usMinor = 12;
    a.ulVersion = 0x00051234;
    a.ucInfoA = 9;
    a.ucInfoB = 8;
    a.usInfoC = 0x0706;
    UploadObjectT b = Object(716, "Layout", 10);
    b.nExtraHeaderBytes = 5;  // read with the header and not interpreted
    const druvtest::UploadFileT oFile = druvtest::MakeUploadFile({a, b}, "Firmware");
    LDR::FileLoadC oReader;
    ASSERT_EQ(Load(oFile.vBytes, oReader), 0);
    EXPECT_EQ(oReader.checkCrc(), 0);

    LDR::LogObjHdrT oLog;
    EXPECT_EQ(oReader.getLogObjHeader(oLog), 0);
    EXPECT_EQ(oLog.usObjectType, 383);
    EXPECT_STREQ(oLog.acName, "Firmware");
    EXPECT_EQ(oLog.usNumPhyObjects, 2);
    EXPECT_EQ(oLog.usHeaderLength, oFile.nLogicalHeaderLength);
    // The data length counts everything behind the logical header, so the physical headers are
    // part of it.
    EXPECT_EQ(oLog.ulDataLength, oFile.vBytes.size() - oFile.nLogicalHeaderLength);

    LDR::CommonPhyHdrT oHdr;
    ASSERT_EQ(oReader.getPhyObjHeader(0, oHdr), 0);
    EXPECT_EQ(oHdr.usObjectType, 718);
    EXPECT_STREQ(oHdr.acName, "EBOOT");
    EXPECT_EQ(std::u16string(oHdr.awcWideName), u"EBOOT");
    EXPECT_EQ(oHdr.usMajorVersion, 3);
    EXPECT_EQ(oHdr.usMinorVersion, 12);
    EXPECT_EQ(oHdr.ulVersion, 0x00051234u);
    EXPECT_EQ(oHdr.ucVersionInfoA, 9);
    EXPECT_EQ(oHdr.ucVersionInfoB, 8);
    EXPECT_EQ(oHdr.usVersionInfoC, 0x0706);
    EXPECT_EQ(oHdr.ulDataLength, 300u);
    EXPECT_EQ(oHdr.ulDataOffset, oFile.vDataOffsets[0]);
    ASSERT_EQ(oReader.getPhyObjHeader(1, oHdr), 0);
    // 63 bytes: 40 fixed, 6 for "Layout", 12 for the same name at two bytes a character, and the 5
    // extra ones. The extra bytes must count, or the header after this one would be looked for too
    // early.
    EXPECT_EQ(oHdr.usHeaderLength, 40 + 6 + 12 + 5);
    EXPECT_EQ(oHdr.ulDataOffset, oFile.vDataOffsets[1]);
    // The file holds objects 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(oReader.getPhyObjHeader(2, oHdr), 27);
}

TEST(FileLoadC, NoObjects) {
    druvtest::TempDeviceRoot oRoot;
    LDR::FileLoadC oReader;
    // A file without objects is valid and passes both checks; index 0 is then already out of
    // range.
    ASSERT_EQ(Load(druvtest::MakeUploadFile({}).vBytes, oReader), 0);
    EXPECT_EQ(oReader.checkCrc(), 0);
    LDR::CommonPhyHdrT oHdr;
    EXPECT_EQ(oReader.getPhyObjHeader(0, oHdr), 27);
}

TEST(FileLoadC, OpenFailures) {
    druvtest::TempDeviceRoot oRoot;
    LDR::FileLoadC oReader;
    EXPECT_EQ(oReader.setSource("\\missing.lod"), 1);
    // A name the reader cannot keep whole is refused rather than cut to another file's name.
    const std::string sLong = "\\" + std::string(255, 'a');
    // The backslash and 255 letters make a name of 256 characters.
    EXPECT_EQ(oReader.setSource(sLong.c_str()), 1);
    // Neither call opened a file, so there is nothing to check and the code is again 1.
    EXPECT_EQ(oReader.checkCrc(), 1);
}

// Each row changes a valid two-object file; the reader refuses it with the code while reading
// the headers (setSource) or checking the CRCs (checkCrc).
struct MalformedCaseT {
    const char* pszWhat;
    // The lambdas in the table capture nothing, which lets them convert to this plain function
    // pointer.
    void (*pfnChange)(druvtest::UploadFileT&);
    bool bReseal;      // recompute the logical header's CRCs after the change
    int nSetSource;
    int nCheckCrc;     // when setSource gave 0
};

// Offsets inside the logical header made with the default name "upload" (n = 6).
constexpr size_t kLogNameLength = 8;
// Fields behind the name move by its six characters: 31 + 6 = 37 here and 9 + 6 = 15 for the data
// length.
constexpr size_t kLogWideLength = 31 + 6;
constexpr size_t kLogDataLength = 9 + 6;

// Resealed rows have fitting CRCs, so the changed field itself must cause the refusal; the others
// fail earlier or are meant to break a CRC. From checkCrc, 3 stands for the header and 4 for the
// data or its range. The physical length row sits right at the limit: "BOOT" needs 40 + 4 + 8 = 52
// bytes, and 51 is refused.
const MalformedCaseT kMalformed[] = {
    {"logical length below its fields", [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, 0, 45 + 6); }, false, 2, 0},
    {"logical length below 4", [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, 0, 3); }, false, 2, 0},
    {"logical length 0", [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, 0, 0); }, false, 2, 0},
    {"logical name length 100", [](druvtest::UploadFileT& f) { f.vBytes[kLogNameLength] = 100; }, false, 2, 0},
    {"logical name length 255", [](druvtest::UploadFileT& f) { f.vBytes[kLogNameLength] = 255; }, false, 2, 0},
    {"logical wide length 100", [](druvtest::UploadFileT& f) { f.vBytes[kLogWideLength] = 100; }, false, 2, 0},
    {"logical wide length past the header", [](druvtest::UploadFileT& f) { f.vBytes[kLogWideLength] = 20; }, false, 2, 0},
    {"physical length below its fields",
     [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, f.vHeaderOffsets[0], 40 + 4 + 8 - 1); }, true, 2, 0},
    {"physical length 2", [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, f.vHeaderOffsets[1], 2); }, true, 2, 0},
    {"physical name length 100", [](druvtest::UploadFileT& f) { f.vBytes[f.vHeaderOffsets[0] + 8] = 100; }, true, 2, 0},
    {"physical wide length 120", [](druvtest::UploadFileT& f) { f.vBytes[f.vHeaderOffsets[1] + 31 + 4] = 120; }, true, 2, 0},
    {"more objects than headers", [](druvtest::UploadFileT& f) { druvtest::PutLe16(f.vBytes, 44 + 6, 60000); }, true, 2, 0},
    {"file cut inside the second header", [](druvtest::UploadFileT& f) { f.vBytes.resize(f.vHeaderOffsets[1] + 20); }, false, 2, 0},
    {"header CRC wrong", [](druvtest::UploadFileT& f) { f.vBytes[21 + 6] ^= 1; }, false, 0, 3},
    {"header field changed", [](druvtest::UploadFileT& f) { f.vBytes[4] ^= 1; }, false, 0, 3},
    {"data byte changed", [](druvtest::UploadFileT& f) { f.vBytes.back() ^= 1; }, false, 0, 4},
    {"data cut short", [](druvtest::UploadFileT& f) { f.vBytes.pop_back(); }, false, 0, 4},
    {"object data past the checked range",
     [](druvtest::UploadFileT& f) { druvtest::PutLe32(f.vBytes, f.vHeaderOffsets[1] + 4 + 15, static_cast<uint32_t>(f.vBytes.size())); },
     true, 0, 4},
    {"object data before the checked range",
     [](druvtest::UploadFileT& f) { druvtest::PutLe32(f.vBytes, f.vHeaderOffsets[0] + 4 + 15, 10); }, true, 0, 4},
    {"empty object far outside the file",
     [](druvtest::UploadFileT& f) {
         // With length 0 no byte of the object would be read, yet its offset alone must get the
         // file refused.
         druvtest::PutLe32(f.vBytes, f.vHeaderOffsets[1] + 4 + 9, 0);
         druvtest::PutLe32(f.vBytes, f.vHeaderOffsets[1] + 4 + 15, 0x7FFFFFF0);
     },
     true, 0, 4},
    {"checked range ends inside the headers",
     [](druvtest::UploadFileT& f) { druvtest::PutLe32(f.vBytes, kLogDataLength, 10); }, true, 0, 4},
    {"checked range length 0", [](druvtest::UploadFileT& f) { druvtest::PutLe32(f.vBytes, kLogDataLength, 0); }, true, 0, 4},
};

TEST(FileLoadC, MalformedFilesAreRefused) {
    druvtest::TempDeviceRoot oRoot;
    for (const MalformedCaseT& c : kMalformed) {
        SCOPED_TRACE(c.pszWhat);
        // Both names have four characters, and the + 4 in the table's physical header offsets
        // depends on that.
        druvtest::UploadFileT oFile = druvtest::MakeUploadFile({Object(718, "BOOT", 40), Object(716, "Lay1", 30)});
        c.pfnChange(oFile);
        if (c.bReseal) {
            druvtest::SealUploadFile(oFile.vBytes);
        }
        LDR::FileLoadC oReader;
        // A mismatch ends the whole test, so later rows do not run; the trace names the row that
        // failed.
        ASSERT_EQ(Load(oFile.vBytes, oReader), c.nSetSource);
        if (c.nSetSource == 0) {
            EXPECT_EQ(oReader.checkCrc(), c.nCheckCrc);
        }
    }
}

TEST(FileLoadC, LongNamePrintsTheFailLine) {
    druvtest::TempDeviceRoot oRoot;
    druvtest::UploadFileT oFile = druvtest::MakeUploadFile({Object(718, "BOOT", 4)});
    // The name length byte of the first physical header, the same one that a row of the table sets
    // to 100.
    oFile.vBytes[oFile.vHeaderOffsets[0] + 8] = 150;
    // Created before Load, so that it catches what setSource prints.
    platform::DebugCapture oCapture;
    LDR::FileLoadC oReader;
    EXPECT_EQ(Load(oFile.vBytes, oReader), 2);
    // The line is matched in two pieces, which leaves the text between them free to change.
    EXPECT_NE(oCapture.Text().find("Fail:HeaderParser.cpp, "), std::string::npos);
    EXPECT_NE(oCapture.Text().find("FileLoadC::setSource / readLogObjHeaders lError:2)"), std::string::npos);
}

TEST(FileLoadC, StoredHeaderCrcDoesNotDisturbItsOwnCheck) {
    druvtest::TempDeviceRoot oRoot;
    const druvtest::UploadFileT oFile = druvtest::MakeUploadFile({Object(717, "Logo", 64)});
    // If both stored CRC bytes were 0 they could not disturb the calculation, and the test would
    // pass without showing anything.
    ASSERT_NE(oFile.vBytes[21 + 6] | oFile.vBytes[22 + 6], 0);
    LDR::FileLoadC oReader;
    ASSERT_EQ(Load(oFile.vBytes, oReader), 0);
    EXPECT_EQ(oReader.checkCrc(), 0);
}

TEST(FileLoadC, UploadRefusesANonLogicalFile) {
    druvtest::TempDeviceRoot oRoot;
    druvtest::UploadFileT oFile = druvtest::MakeUploadFile({Object(711, "X", 4)});
    // Changes the object type in the logical header. Sealing afterwards keeps the CRC right, so
    // the type check is what refuses the file.
    druvtest::PutLe16(oFile.vBytes, 2, 710);
    druvtest::SealUploadFile(oFile.vBytes);
    ASSERT_TRUE(druvtest::WriteDeviceFile(kWidePath, oFile.vBytes));
    platform::DebugCapture oCapture;
    LDR::FileLoadC oReader;
    LDR::LoaderManagerC oManager;
    EXPECT_EQ(oReader.startUpload(kPath, oManager), 3);
    EXPECT_NE(oCapture.Text().find("Error on check of logical object type!"), std::string::npos);
    // The manager's state is still 0, so the refusal came before the upload had moved it on.
    EXPECT_EQ(oManager.getState(), 0);
}

}  // namespace
