// The static key action: each press queues its canned sentences for the command queue and beeps.
// The queue's consumer is not started here, so the test takes the sentences out itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Thread.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"

namespace {

// Runs the key action on its own thread, then drains the dispatcher's queue to compare the
// sentences and the beeps. The action switches between two lists, so the order of the presses
// matters. An item without data marks the empty queue and ends the drain.
std::vector<std::string> Queued() {
    std::vector<std::string> v;
    for (;;) {
        tCmdItem oItem;
        HCXCmdDispatcherC::getInstance()->fetchData(oItem);
        if (oItem.pData == nullptr) {
            return v;
        }
        EXPECT_EQ(oItem.pSource, nullptr);
        v.emplace_back(oItem.pData);
        // Short sentences sit in the item's own buffer; longer ones are on the heap and belong to
        // whoever fetched them, so only those are deleted.
        if (oItem.pData != oItem.acBuffer) {
            delete[] oItem.pData;
        }
    }
}

TEST(StaticKey, TwoPressesQueueTheStartListThenTheStopListWithTheirBeeps) {
    druvtest::TempDeviceRoot oRoot;
    platform::VirtualClock oClock;
    platform::ClearDeviceCalls("BUZ1:");
    auto fnPress = [&oClock] {
        platform::Thread oKey;
        ASSERT_TRUE(oKey.Start([] { CmdMsgHandler::getInstance()->toggleStatic(); }));
        // The action pauses on the virtual clock, so time has to be moved on from here until the
        // thread ends; joining at once would block.
        while (oKey.IsRunning()) {
            oClock.Advance(10);
        }
        (void)oKey.Join(platform::kInfinite);
    };
    fnPress();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"$PQDUS,CUT,0*31\r\n", "$PQDUS,CFG,64,17*29\r\n", "$PQDUQ,GSA,0,8*30\r\n",
                                                  "$PQDUS,LOG,4,0,0,0,0,default_job,0,0,0*50\r\n", "$PQDUS,POB,*1E\r\n",
                                                  "$PQDUQ,GSA,0,0*38\r\n"}));
    fnPress();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"$PQDUQ,GSA,0,8*30\r\n", "$PQDUS,POE,default_job,0.0000,0*64\r\n",
                                                  "$PQDUS,LOG,0,0,0,0,0,default_job,0,0,0*54\r\n", "$PQDUQ,GSA,0,0*38\r\n"}));
    // One value for each press, in order.
    EXPECT_EQ(druvtest::BeepValues(), (std::vector<uint32_t>{20, 400})) << "patterns 3 and 4";
}

}  // namespace
