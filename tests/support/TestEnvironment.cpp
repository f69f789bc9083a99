// Joins every test binary: what the whole binary needs of the platform before its first test.

#include <gtest/gtest.h>

#include "platform/Device.h"

namespace {

// The tests read the device calls they provoke: the drivers record them.
class RecordDeviceCallsC final : public ::testing::Environment {
public:
    void SetUp() override { platform::RecordDeviceCalls(true); }
};

[[maybe_unused]] ::testing::Environment* const g_pRecordDeviceCalls =
    ::testing::AddGlobalTestEnvironment(new RecordDeviceCallsC());

}  // namespace
