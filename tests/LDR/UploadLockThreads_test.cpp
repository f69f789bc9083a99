// Two uploads at the same time from two threads (the host's exported upload and a LOD setting):
// the second caller gets 7 at once and the first runs to its end.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FakeLoaderC.h"
#include "Loader/LDR/UploadManagerC.h"
#include "TestSupport.h"
#include "UploadFileWriter.h"

namespace {

constexpr uint16_t kBlockingType = 850;

TEST(UploadManagerC, SecondThreadGetsSevenWhileAnUploadRuns) {
    druvtest::TempDeviceRoot oRoot;
    druvtest::UploadObjectT o;
    o.usType = kBlockingType;
    o.sName = "wait";
    o.vData = {1, 2, 3, 4};
    ASSERT_TRUE(druvtest::WriteDeviceFile(L"\\up.lod", druvtest::MakeUploadFile({o}).vBytes));
    std::promise<void> oStarted;
    std::promise<void> oRelease;
    std::shared_future<void> fRelease = oRelease.get_future().share();
    ldrtest::UseFake(kBlockingType, ldrtest::FakeScriptT{0, true, 0, 0, [&] {
                                                             oStarted.set_value();
                                                             fRelease.wait();
                                                         }});
    int nFirst = -1;
    std::thread oFirst([&] { nFirst = LDR::UploadManagerC::getInstance(true)->uploadFile("\\up.lod"); });
    oStarted.get_future().wait();
    int nSecond = -1;
    std::thread oSecond([&] { nSecond = LDR::UploadManagerC::getInstance(true)->uploadFile("\\up.lod"); });
    oSecond.join();
    oRelease.set_value();
    oFirst.join();
    EXPECT_EQ(nSecond, 7);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(LDR::UploadManagerC::getInstance(false)->getCurrentFile(), nullptr);
}

}  // namespace
