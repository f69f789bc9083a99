/*
 * Checks the requests that BuzzerMgr sends to the "BUZ1:" device, using the platform layer's
 * record of device calls. The cases cover the tone values for each pattern number, a request the
 * driver refuses, and a device that cannot be opened.
 */
#include "system/BuzzerMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "platform/BuzzerDevice.h"
#include "platform/Debug.h"
#include "platform/Device.h"

namespace {

TEST(BuzzerMgr, PatternsReachTheDriverAsTheirValues) {
    druvtest::TempDeviceRoot oRoot;
    // Patterns 7 and 0 expect the same three values as pattern 2.
    struct RowT {
        int nPattern;
        std::vector<uint32_t> vValues;
    } aRows[] = {
        {1, {50}}, {3, {20}}, {4, {400}}, {2, {60, 40, 20}}, {7, {60, 40, 20}}, {0, {60, 40, 20}},
    };
    for (const RowT& r : aRows) {
        // The record is emptied for each row, so that exactly one call can be demanded below.
        platform::ClearDeviceCalls("BUZ1:");
        EXPECT_TRUE(BuzzerMgr::getInstance()->Beep(r.nPattern));
        const auto vCalls = platform::DeviceCalls("BUZ1:");
        ASSERT_EQ(vCalls.size(), 1u);
        EXPECT_EQ(vCalls[0].nCode, platform::kBuzzerBeep);
        ASSERT_EQ(vCalls[0].vInput.size(), 72u);
        platform::BeepRequestT o;
        std::memcpy(&o, vCalls[0].vInput.data(), sizeof(o));
        EXPECT_EQ(o.nCount, r.vValues.size()) << "pattern " << r.nPattern;
        for (size_t i = 0; i < 16; ++i) {
            // Slots behind the last tone must be zero.
            EXPECT_EQ(o.anValues[i], i < r.vValues.size() ? r.vValues[i] : 0u) << "pattern " << r.nPattern;
        }
        EXPECT_EQ(o.nOne, 1u);
    }
}

TEST(BuzzerMgr, RefusedBeepPrintsAndFails) {
    druvtest::TempDeviceRoot oRoot;
    platform::FailDeviceCode("BUZ1:", platform::kBuzzerBeep, 1);
    // The capture has to exist before the beep to receive its message.
    platform::DebugCapture oCapture;
    EXPECT_FALSE(BuzzerMgr::getInstance()->Beep(4));
    EXPECT_EQ(oCapture.Text(), "++BEEP DeviceIoControl Failed!++\r\n");
}

TEST(BuzzerMgr, NoDeviceNoRequest) {
    // The manager opens its device once, when it is created: see it refused in a fresh process.
    druvtest::InFreshProcess([] {
        druvtest::TempDeviceRoot oRoot;
        // The refusal must be set before the first getInstance(), which creates the manager.
        platform::RefuseDeviceOpen("BUZ1:", true);
        EXPECT_FALSE(BuzzerMgr::getInstance()->Beep(4));
        EXPECT_TRUE(platform::DeviceCalls("BUZ1:").empty());
    });
}

}  // namespace
