// The exported upload road: getHeaderData and uploadFromFile of writer-made files, and the
// firmware-update flag around an upload.

#include <gtest/gtest.h>

#include <vector>

#include "Loader/LDR/AbstractLoaderC.h"
#include "Loader/LDR/LoaderFactory.h"
#include "TestSupport.h"
#include "UploadFileWriter.h"
#include "interface/CDruvInterface.h"
#include "platform/NandDevice.h"
#include "remote/CmdMsgHandler.h"
#include "system/FwVersionT.h"

namespace {

constexpr uint16_t kProbeType = 900;       // a test loader that looks at the flag
constexpr uint16_t kLinkHaltingType = 901;  // the same, registered as halting the links

// Written by the probe's startLoader and read by the tests after the upload. File-scope variables
// carry the result because the loader is made through a registered factory function, so the test
// never holds the object.
uint8_t g_ucFlagSeen = 0;
short g_sInner = -1;
bool g_bNest = false;

class ProbeLoaderC final : public LDR::AbstractLoaderC {
public:
    // Samples gbUpgrading from inside a running upload. With g_bNest set it also starts a second
    // upload of the same file; g_bNest is still true then, so a nested upload that got as far as
    // its own loader would nest again. The recorded result shows how the inner call was answered.
    int startLoader(std::span<const uint8_t>) override {
        g_ucFlagSeen = gbUpgrading.load();
        if (g_bNest) {
            g_sInner = CDruvInterface::GetInstance()->uploadFromFile("\\up.lod", CMN::DeviceType{}, false);
        }
        return 0;
    }
    bool isComplete() override { return true; }
    int loadData(const uint8_t*, uint32_t) override { return 0; }
    int finishLoad() override { return 0; }
};

LDR::AbstractLoaderC* MakeProbe() { return new ProbeLoaderC(); }

druvtest::UploadObjectT Obj(uint16_t usType, size_t nLength) {
    druvtest::UploadObjectT o;
    o.usType = usType;
    o.sName = "obj";
    o.usMajor = 7;
    o.usMinor = 3;
    // The bytes follow from the index alone, modulo 256 (index 20 gives 260, stored as 4), so a
    // test can rebuild the expected data with a second call of the same length.
    for (size_t i = 0; i < nLength; ++i) {
        o.vData.push_back(static_cast<uint8_t>(i * 13));
    }
    return o;
}

class UploadRoadTest : public ::testing::Test {
protected:
    // The flag is global and one test ends with it at 1; without this reset the next test would
    // begin as if an update were under way.
    void TearDown() override {
        gbUpgrading.store(0);
        CDruvInterface::DestroyInstance();
    }
    // Declared before the facade pointer, so the temporary root is in place when GetInstance runs.
    druvtest::TempDeviceRoot m_oRoot;
    CDruvInterface* m_poDruv = CDruvInterface::GetInstance();
};

TEST_F(UploadRoadTest, GetHeaderData) {
    char acEmpty[] = "\\empty.lod";
    char acPack[] = "\\pack.lod";
    char acNone[] = "\\none.lod";
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\empty.lod", druvtest::MakeUploadFile({}).vBytes));
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\pack.lod", druvtest::MakeUploadFile({Obj(718, 8), Obj(716, 4)}, "Pack").vBytes));
    LDR::LogObjHdrT oHdr;
    std::vector<LDR::CommonPhyHdrT> vList;
    // Without a list the call returns 0 even for a file that holds no objects. With a list, the
    // empty file and the absent one both give 26.
    EXPECT_EQ(m_poDruv->getHeaderData(acEmpty, oHdr, nullptr), 0);
    EXPECT_EQ(m_poDruv->getHeaderData(acEmpty, oHdr, &vList), 26);
    EXPECT_EQ(m_poDruv->getHeaderData(acNone, oHdr, &vList), 26);
    EXPECT_EQ(m_poDruv->getHeaderData(acPack, oHdr, &vList), 0);
    EXPECT_STREQ(oHdr.acName, "Pack");
    ASSERT_EQ(vList.size(), 2u);
    EXPECT_EQ(vList[1].usObjectType, 716);
}

TEST_F(UploadRoadTest, UploadFromFileInstallsAndClearsTheFlag) {
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile({Obj(718, 100)}).vBytes));
    EXPECT_EQ(m_poDruv->uploadFromFile("\\up.lod", CMN::DeviceType{}, false), 0);
    std::vector<uint8_t> v(100);
    ASSERT_TRUE(platform::ReadNandRaw(0x80000, v));
    EXPECT_EQ(v, Obj(718, 100).vData);
    FwVersionT oVersion;
    EXPECT_EQ(m_poDruv->GetEBootVersion(oVersion), 0);
    EXPECT_EQ(oVersion.usMajor, 7);
    EXPECT_EQ(oVersion.usMinor, 3);
    EXPECT_EQ(gbUpgrading.load(), 0);
    // A failed upload has to clear the flag as well, or the device would look as if it were still
    // upgrading.
    EXPECT_EQ(m_poDruv->uploadFromFile("\\missing.lod", CMN::DeviceType{}, false), 1);
    EXPECT_EQ(gbUpgrading.load(), 0);
}

TEST_F(UploadRoadTest, TheFlagIsSetDuringTheUploadAndASecondUploadWaitsNot) {
    LDR::LoaderFactory::addLoader({kProbeType, &MakeProbe, false});
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile({Obj(kProbeType, 4)}).vBytes));
    g_bNest = true;
    // The outer upload still succeeds although the one nested inside it was refused with 7.
    EXPECT_EQ(m_poDruv->uploadFromFile("\\up.lod", CMN::DeviceType{}, false), 0);
    g_bNest = false;
    EXPECT_EQ(g_ucFlagSeen, 1);
    EXPECT_EQ(g_sInner, 7);
    EXPECT_EQ(gbUpgrading.load(), 0);
    // An update already under way (the LOD road) keeps its flag.
    gbUpgrading.store(1);
    EXPECT_EQ(m_poDruv->uploadFromFile("\\up.lod", CMN::DeviceType{}, false), 0);
    EXPECT_EQ(gbUpgrading.load(), 1);
}

TEST_F(UploadRoadTest, ALinkHaltingObjectLeavesTheFlagSet) {
    LDR::LoaderFactory::addLoader({kLinkHaltingType, &MakeProbe, true});
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile({Obj(kLinkHaltingType, 4)}).vBytes));
    // The upload itself succeeds. The registration differs from the kProbeType one in its type and
    // its last field, and that field makes the flag stay at 1.
    EXPECT_EQ(m_poDruv->uploadFromFile("\\up.lod", CMN::DeviceType{}, false), 0);
    EXPECT_EQ(gbUpgrading.load(), 1);
}

}  // namespace
