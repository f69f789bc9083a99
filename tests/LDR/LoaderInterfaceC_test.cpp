/*
 * Checks the service that reads the headers of an upload file without loading it, and its test for
 * file types. Each file is built in memory, sometimes damaged, and written to the device root
 * before its headers are read.
 */
#include "Loader/LDR/LoaderInterfaceC.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "UploadFileWriter.h"

namespace {

druvtest::UploadObjectT Obj(uint16_t usType, const std::string& sName) {
    druvtest::UploadObjectT o;
    o.usType = usType;
    o.sName = sName;
    o.vData = {1, 2, 3};
    return o;
}

TEST(LoaderInterfaceC, GetHeaderData) {
    druvtest::TempDeviceRoot oRoot;
    LDR::LoaderInterfaceC oService;
    LDR::LogObjHdrT oHdr;
    std::vector<LDR::CommonPhyHdrT> vList;
    EXPECT_EQ(oService.getHeaderData("\\none.lod", oHdr, &vList), 26);

    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\two.lod", druvtest::MakeUploadFile({Obj(718, "EBOOT"), Obj(716, "Lay")}, "Pack").vBytes));
    // Without a list the logical header alone is read; with one, the physical headers follow in
    // file order.
    EXPECT_EQ(oService.getHeaderData("\\two.lod", oHdr, nullptr), 0);
    EXPECT_STREQ(oHdr.acName, "Pack");
    EXPECT_EQ(oHdr.usNumPhyObjects, 2);
    EXPECT_EQ(oService.getHeaderData("\\two.lod", oHdr, &vList), 0);
    ASSERT_EQ(vList.size(), 2u);
    EXPECT_EQ(vList[0].usObjectType, 718);
    EXPECT_STREQ(vList[1].acName, "Lay");

    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\empty.lod", druvtest::MakeUploadFile({}).vBytes));
    vList.clear();
    EXPECT_EQ(oService.getHeaderData("\\empty.lod", oHdr, nullptr), 0);
    // A file without objects passes as long as no list is asked for.
    EXPECT_EQ(oService.getHeaderData("\\empty.lod", oHdr, &vList), 26);
    EXPECT_TRUE(vList.empty());

    // No CRC is checked here, but the type must be valid and the headers well formed.
    druvtest::UploadFileT oBad = druvtest::MakeUploadFile({Obj(718, "EBOOT")});
    oBad.vBytes.back() ^= 0xFF;
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\crc.lod", oBad.vBytes));
    EXPECT_EQ(oService.getHeaderData("\\crc.lod", oHdr, &vList), 0);
    // The file type sits at offset 2. 715 is the gap between the valid types 714 and 716.
    druvtest::PutLe16(oBad.vBytes, 2, 715);
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\type.lod", oBad.vBytes));
    EXPECT_EQ(oService.getHeaderData("\\type.lod", oHdr, &vList), 26);
    oBad.vBytes[oBad.vHeaderOffsets[0] + 8] = 100;
    // The type is made valid again, so the 2 comes from the damaged object header and not from the
    // type test.
    druvtest::PutLe16(oBad.vBytes, 2, 383);
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\name.lod", oBad.vBytes));
    EXPECT_EQ(oService.getHeaderData("\\name.lod", oHdr, &vList), 2);
}

TEST(LoaderInterfaceC, ValidFileType) {
    LDR::LoaderInterfaceC oService;
    // A valid type need not have a loader: 711 passes here, yet LoaderManagerC reports an object
    // of that type as unknown.
    for (uint16_t us : {383, 710, 711, 712, 713, 714, 716, 717, 718, 719, 720}) {
        EXPECT_TRUE(oService.validFileType(us)) << us;
    }
    // Apart from 0, these are the direct neighbours of the valid values.
    for (uint16_t us : {0, 382, 384, 709, 715, 721}) {
        EXPECT_FALSE(oService.validFileType(us)) << us;
    }
}

}  // namespace
