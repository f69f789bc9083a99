#include "platform/Power.h"

#include <mutex>
#include <utility>

#include "platform/Debug.h"
#include "platform/Event.h"

namespace platform {

namespace {
struct PowerT {
    std::mutex mtx;
    PowerStatusT oStatus;  // guarded by mtx
    bool bFail = false;    // guarded by mtx
    std::vector<PowerRequest> vRequests;  // guarded by mtx
    FactoryResetListener fnFactoryReset;  // guarded by mtx
    Event oRequested{true, false};
};

PowerT& State() {
    static auto* s_p = new PowerT();  // never destroyed: timer callbacks may read it at exit
    return *s_p;
}

// The thresholds are tested separately, so flags combine: 3 % on AC gives low, critical and
// charging. From 33 to 66 % on battery the result is 0, the same as for an unknown level.
uint8_t BatteryFlag(bool bAcLine, uint8_t nPercent) {
    if (nPercent == kBatteryPercentUnknown) {
        return 0;
    }
    uint8_t n = nPercent >= 67 ? kBatteryHigh : 0;
    if (nPercent < 33) {
        n |= kBatteryLow;
    }
    if (nPercent < 5) {
        n |= kBatteryCritical;
    }
    if (bAcLine && nPercent < 100) {
        n |= kBatteryCharging;
    }
    return n;
}
}  // namespace

bool GetPowerStatus(PowerStatusT& oStatus) {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    if (st.bFail) {
        return false;
    }
    oStatus = st.oStatus;
    return true;
}

void SetPowerSource(bool bAcLine, uint8_t nBatteryPercent) {
    // Done before the flags are derived, so 150 is stored as unknown with flag 0 instead of
    // counting as high.
    if (nBatteryPercent > 100) {
        nBatteryPercent = kBatteryPercentUnknown;
    }
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.oStatus.nAcLineStatus = bAcLine ? kAcLineOnline : kAcLineOffline;
    st.oStatus.nBatteryLifePercent = nBatteryPercent;
    st.oStatus.nBatteryFlag = BatteryFlag(bAcLine, nBatteryPercent);
}

void FailPowerStatus(bool bFail) {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.bFail = bFail;
}

void RequestPowerOff() {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.vRequests.push_back(PowerRequest::kPowerOff);
    st.oRequested.Set();
    DebugLine("power request: power-off");
}

void RequestReset() {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.vRequests.push_back(PowerRequest::kReset);
    st.oRequested.Set();
    DebugLine("power request: reset");
}

void AnnounceFactoryReset() {
    PowerT& st = State();
    FactoryResetListener fnListener;
    {
        std::lock_guard<std::mutex> lk(st.mtx);
        fnListener = st.fnFactoryReset;
    }
    DebugLine("power request: factory reset");
    if (fnListener) {
        fnListener();
    }
}

void SetFactoryResetListener(FactoryResetListener fnListener) {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.fnFactoryReset = std::move(fnListener);
}

std::vector<PowerRequest> PowerRequests() {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    return st.vRequests;
}

void ClearPowerRequests() {
    PowerT& st = State();
    std::lock_guard<std::mutex> lk(st.mtx);
    st.vRequests.clear();
    st.oRequested.Reset();
}

Waitable& PowerRequestEvent() { return State().oRequested; }

}  // namespace platform
