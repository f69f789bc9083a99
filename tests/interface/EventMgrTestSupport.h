#pragma once
// A fresh, initialised event manager for each test, cleaned up and destroyed afterwards, and the
// eight WaitOnEvent outputs as one record.

#include <gtest/gtest.h>

#include "interface/EventMgrC.h"
#include "interface/TSEventC.h"

namespace druvtest {

// An event of any type, for the type-driven rules.
class AnyTypeEventC : public TSEventC {
public:
    explicit AnyTypeEventC(TypeT eType) : TSEventC(eType) {}
    TSEventC* Clone() override { return new AnyTypeEventC(*this); }
};

struct WaitOutputsT {
    short sKey = -7, sTouch = -7, sRs232 = -7, sSpare = -7, sPool = -7, sVornMsg = -7, sSignal = -7, sTimer = -7;
    bool operator==(const WaitOutputsT&) const = default;
};

inline short Wait(EventMgrC& oMgr, long lTimeout, bool bOverwriteAll, WaitOutputsT& o) {
    return oMgr.WaitOnEvent(lTimeout, bOverwriteAll, o.sKey, o.sTouch, o.sRs232, o.sSpare, o.sPool, o.sVornMsg,
                            o.sSignal, o.sTimer);
}

inline void PrintTo(const WaitOutputsT& o, std::ostream* os) {
    *os << "{key " << o.sKey << ", touch " << o.sTouch << ", rs232 " << o.sRs232 << ", spare " << o.sSpare
        << ", pool " << o.sPool << ", vornMsg " << o.sVornMsg << ", signal " << o.sSignal << ", timer "
        << o.sTimer << "}";
}

class EventMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_poMgr = EventMgrC::getInstance();
        ASSERT_TRUE(m_poMgr->Init());
    }
    void TearDown() override {
        EXPECT_TRUE(m_poMgr->Cleanup());
        EventMgrC::DestroyInstance();
    }
    EventMgrC* m_poMgr = nullptr;
};

}  // namespace druvtest
