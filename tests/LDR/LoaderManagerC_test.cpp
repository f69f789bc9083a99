/*
 * Tests the upload state machine with scripted fake loaders, first by calling the manager step by
 * step and then through complete upload files. The manager is idle in state 0, has an open upload
 * in state 1 and a running loader in state 2. Fakes note their calls in Events(), which shows the
 * order of start, data, finish and release. Scripts, events and the upload manager are shared
 * between tests, so each test begins with UseFakes().
 */
#include "Loader/LDR/LoaderManagerC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeLoaderC.h"
#include "Loader/LDR/FileLoadC.h"
#include "Loader/LDR/LoaderFactory.h"
#include "Loader/LDR/UploadManagerC.h"
#include "TestSupport.h"
#include "UploadFileWriter.h"
#include "platform/Debug.h"

namespace {

using ldrtest::Events;
using ldrtest::FakeScriptT;
using ldrtest::UseFake;

constexpr uint16_t kFakeOk = 800;         // complete at once, 0
constexpr uint16_t kFakeStreaming = 801;  // wants data blocks
constexpr uint16_t kFakeFails = 802;      // start gives 4
constexpr uint16_t kFakeSame = 803;       // start gives 17
constexpr uint16_t kFakeAborts = 804;     // start gives 8
constexpr uint16_t kFakeBadFinish = 805;  // streaming, finish gives 4

// Besides clearing the records, this registers the default scripts again, which undoes what an
// earlier test replaced.
void UseFakes() {
    Events().clear();
    ldrtest::ReceivedData().clear();
    // The script fields are the start code, whether the loader is complete at once, the data code,
    // the finish code and a function run during the start.
    UseFake(kFakeOk, FakeScriptT{});
    UseFake(kFakeStreaming, FakeScriptT{0, false, 0, 0, {}});
    UseFake(kFakeFails, FakeScriptT{4, true, 0, 0, {}});
    UseFake(kFakeSame, FakeScriptT{17, true, 0, 0, {}});
    UseFake(kFakeAborts, FakeScriptT{8, true, 0, 0, {}});
    UseFake(kFakeBadFinish, FakeScriptT{0, false, 0, 4, {}});
}

// A raw physical header of that type (type at offset 2, the fields of an empty name).
std::vector<uint8_t> RawHeader(uint16_t usType) {
    std::vector<uint8_t> v(40, 0);
    v[0] = 40;
    // The type is split into little-endian bytes: 801 is 0x0321 and becomes 21 03.
    v[2] = static_cast<uint8_t>(usType);
    v[3] = static_cast<uint8_t>(usType >> 8);
    return v;
}

enum OpT { START_UPLOAD, START_LOADER, IS_COMPLETE, LOAD_DATA, FINISH_OBJECT, FINISH_UPLOAD };

// One call with its expected result and the state expected afterwards.
struct StepT {
    OpT eOp;
    uint32_t nArg;  // object type of START_LOADER, block of LOAD_DATA
    int nCode;      // IS_COMPLETE: 1 true, 0 false
    uint16_t usState;
};

// The manager's state table, one step after the other on one manager.
const StepT kSteps[] = {
    {FINISH_UPLOAD, 0, 6, 0},              // idle: no try to consume
    {START_UPLOAD, 2, 0, 1},
    {LOAD_DATA, 1, 7, 1},                  // nothing loads: a try
    {START_LOADER, kFakeStreaming, 0, 2},  // tries refilled
    {IS_COMPLETE, 0, 0, 2},
    {LOAD_DATA, 2, 8, 2},                  // out of sequence
    {LOAD_DATA, 1, 0, 2},
    {LOAD_DATA, 2, 0, 2},
    {START_LOADER, kFakeOk, 7, 2},         // wrong state
    {FINISH_UPLOAD, 0, 6, 0},              // the last try: reset
    {START_UPLOAD, 2, 0, 1},
    {START_UPLOAD, 2, 7, 1},               // left open by a previous upload: 7, then 6
    {START_UPLOAD, 2, 6, 0},
    {START_UPLOAD, 2, 0, 1},
    {START_LOADER, 999, 19, 1},            // no loader: skipped
    {START_LOADER, kFakeSame, 17, 1},
    {START_LOADER, kFakeAborts, 8, 1},
    {START_LOADER, kFakeFails, 4, 1},      // a try
    {START_LOADER, kFakeOk, 0, 2},         // refilled
    {IS_COMPLETE, 0, 1, 1},
    {START_LOADER, kFakeFails, 4, 1},
    {START_LOADER, kFakeFails, 6, 0},      // the last try
    {START_UPLOAD, 2, 0, 1},
    {START_LOADER, kFakeBadFinish, 0, 2},
    {FINISH_OBJECT, 0, 4, 2},
    {FINISH_OBJECT, 0, 6, 0},
    {START_UPLOAD, 2, 0, 1},
    {START_LOADER, kFakeStreaming, 0, 2},
    {LOAD_DATA, 1, 0, 2},
    {FINISH_OBJECT, 0, 0, 1},
    {FINISH_OBJECT, 0, 7, 1},
    {FINISH_UPLOAD, 0, 0, 0},
};

// All rows run on one manager, so a row depends on the ones before it. startUpload(2) grants two
// tries: the first failure returns its own code, the second returns 6 and resets to state 0. A
// loader that starts well refills the tries, while 19, 17 and 8 from a start cost none. Adding or
// moving a row can therefore change the results of later rows.
TEST(LoaderManagerC, StateTable) {
    UseFakes();
    LDR::LoaderManagerC oManager;
    const uint8_t aucData[4] = {1, 2, 3, 4};
    int nRow = 0;
    for (const StepT& s : kSteps) {
        SCOPED_TRACE("row " + std::to_string(nRow++));
        int nCode = -1;
        switch (s.eOp) {
        case START_UPLOAD:
            nCode = oManager.startUpload(static_cast<int8_t>(s.nArg));
            break;
        case START_LOADER:
            nCode = oManager.startLoader(RawHeader(static_cast<uint16_t>(s.nArg)));
            break;
        case IS_COMPLETE:
            // This call also moves the manager: when the loader is complete, the state drops from
            // 2 to 1.
            nCode = oManager.isLoaderComplete() ? 1 : 0;
            break;
        case LOAD_DATA:
            // Block numbers start at 1 for each object, and a gap gives 8 without ending the
            // object.
            nCode = oManager.loadData(aucData, sizeof(aucData), s.nArg);
            break;
        case FINISH_OBJECT:
            nCode = oManager.finishPhyObjLoad();
            break;
        case FINISH_UPLOAD:
            nCode = oManager.finishUpload();
            break;
        }
        EXPECT_EQ(nCode, s.nCode);
        EXPECT_EQ(oManager.getState(), s.usState);
    }
}

// Each loader is released before the next object starts, at the end and on a reset.
TEST(LoaderManagerC, LoadersLiveForOneObject) {
    UseFakes();
    LDR::LoaderManagerC oManager;
    ASSERT_EQ(oManager.startUpload(2), 0);
    ASSERT_EQ(oManager.startLoader(RawHeader(kFakeOk)), 0);
    // The manager returns to state 1 through this call; without it the next start would meet state
    // 2 and be refused.
    ASSERT_TRUE(oManager.isLoaderComplete());
    ASSERT_EQ(oManager.startLoader(RawHeader(kFakeOk)), 0);
    ASSERT_TRUE(oManager.isLoaderComplete());
    ASSERT_EQ(oManager.finishUpload(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 800", "release", "start 800", "release"}));
}

druvtest::UploadObjectT Obj(uint16_t usType, size_t nData, const std::string& sName = "obj") {
    druvtest::UploadObjectT o;
    o.usType = usType;
    o.sName = sName;
    for (size_t i = 0; i < nData; ++i) {
        o.vData.push_back(static_cast<uint8_t>(i ^ 0x55));
    }
    return o;
}

// Runs the whole path from an upload file on the device to the loaders, using the shared upload
// manager.
int Upload(const std::vector<druvtest::UploadObjectT>& vObjects) {
    EXPECT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile(vObjects).vBytes));
    return LDR::UploadManagerC::getInstance(true)->uploadFile("\\up.lod");
}

// The codes 19, 17 and 8 from a start mean "go on with the next object". Type 711 leaves no event
// because no loader is created for it.
TEST(LoaderManagerC, SkippedObjectsEndTheUploadWithZero) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({Obj(711, 8), Obj(kFakeSame, 8), Obj(kFakeAborts, 8), Obj(kFakeOk, 8)}), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 803", "release", "start 804", "release", "start 800", "release"}));
    const std::string s = oCapture.Text();
    EXPECT_NE(s.find("LoaderManagerC::startLoader: object id 711 unknown\n"), std::string::npos);
    EXPECT_NE(s.find("Unknown object!\n"), std::string::npos);
    EXPECT_NE(s.find("Object is already loaded!\n"), std::string::npos);
    EXPECT_NE(s.find("Aborted!\n"), std::string::npos);
    EXPECT_NE(s.find("Load of logical object completed\n"), std::string::npos);
    EXPECT_EQ(LDR::UploadManagerC::getInstance(false)->getLoaderManager()->getState(), 0);
}

TEST(LoaderManagerC, AFailingLoaderEndsTheUploadWithItsCode) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({Obj(kFakeOk, 8), Obj(kFakeFails, 8), Obj(kFakeOk, 8)}), 4);
    // The failing loader is started once and the third object not at all, so an upload from a file
    // does not use a second try.
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 800", "release", "start 802", "release"}));
    EXPECT_NE(oCapture.Text().find("Error in startLoader() = 4"), std::string::npos);
    EXPECT_NE(oCapture.Text().find("LDR::FileLoadC::startUpload / startUpload lError:4"), std::string::npos);
    EXPECT_EQ(LDR::UploadManagerC::getInstance(false)->getLoaderManager()->getState(), 0);
    // The manager is idle again: the next upload runs.
    EXPECT_EQ(Upload({Obj(kFakeOk, 8)}), 0);
}

TEST(LoaderManagerC, StreamingLoaderGetsNumberedBlocks) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    platform::DebugCapture oCapture;
    const druvtest::UploadObjectT o = Obj(kFakeStreaming, 5000, "Stream");
    EXPECT_EQ(Upload({o}), 0);
    // 5000 bytes are cut into 2048 + 2048 + 904. The start does not carry the data; it arrives in
    // these blocks.
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 801", "data 2048", "data 2048", "data 904", "finish", "release"}));
    EXPECT_EQ(ldrtest::ReceivedData(), o.vData);
    const std::string s = oCapture.Text();
    EXPECT_NE(s.find("Loading physical object: Stream"), std::string::npos);
    // Progress marks do not count blocks: three blocks print ten of them.
    EXPECT_EQ(std::count(s.begin(), s.end(), '#'), 10);
    EXPECT_NE(s.find("Load of physical object completed: Stream"), std::string::npos);
}

TEST(LoaderManagerC, StreamingFailuresEndTheUpload) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    // An 8 from a data block ends the upload, whereas an 8 from a start just skips the object. The
    // loader is released without a finish call.
    UseFake(kFakeStreaming, FakeScriptT{0, false, 8, 0, {}});
    EXPECT_EQ(Upload({Obj(kFakeStreaming, 100), Obj(kFakeOk, 4)}), 8);
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 801", "data 100", "release"}));
    // Events add up over uploads, so they are cleared between the two cases.
    Events().clear();
    platform::DebugCapture oCapture;
    EXPECT_EQ(Upload({Obj(kFakeBadFinish, 100)}), 4);
    EXPECT_NE(oCapture.Text().find("Error in finishPhyObjLoad() = 4"), std::string::npos);
    EXPECT_EQ(LDR::UploadManagerC::getInstance(false)->getLoaderManager()->getState(), 0);
}

// The loaders reopen the file by the current name; a second upload while one runs gets 7.
TEST(UploadManagerC, CurrentFileAndUploadLock) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    LDR::UploadManagerC* pContext = LDR::UploadManagerC::getInstance(true);
    std::string sSeen;
    int nInner = -1;
    // The function runs inside the loader's start, while the outer upload holds the lock. It
    // captures locals by reference and stays registered after the test, so the next test must
    // replace it before an upload uses type 800.
    UseFake(kFakeOk, FakeScriptT{0, true, 0, 0, [&] {
                                     sSeen = pContext->getCurrentFile();
                                     nInner = pContext->uploadFile("\\up.lod");
                                 }});
    EXPECT_EQ(pContext->getCurrentFile(), nullptr);
    EXPECT_EQ(Upload({Obj(kFakeOk, 4)}), 0);
    EXPECT_EQ(sSeen, "\\up.lod");
    EXPECT_EQ(nInner, 7);
    // The name is valid during an upload only, so a loader must not rely on it afterwards.
    EXPECT_EQ(pContext->getCurrentFile(), nullptr);
    // A single start shows that the inner upload was turned away before it reached a loader.
    EXPECT_EQ(Events(), (std::vector<std::string>{"start 800", "release"}));
}

TEST(UploadManagerC, LinkHaltingLoadersAreRemembered) {
    druvtest::TempDeviceRoot oRoot;
    UseFakes();
    // The last argument marks the loader as one that halts the links.
    UseFake(kFakeAborts, FakeScriptT{8, true, 0, 0, {}}, true);
    EXPECT_EQ(Upload({Obj(kFakeOk, 4)}), 0);
    // The flag is static and outlives the upload, so the negative case has to come first.
    EXPECT_FALSE(LDR::LoaderFactory::linksHalted());
    EXPECT_EQ(Upload({Obj(kFakeAborts, 4)}), 0);
    // The flag is set even though the marked loader aborted and its object was skipped.
    EXPECT_TRUE(LDR::LoaderFactory::linksHalted());
}

}  // namespace
