#pragma once
// Runs code that sleeps on the process clock (pauses of the device services) on a platform
// thread while the test advances the virtual clock, so no test waits in real time.

#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace druvtest {

// Returns true when fnBody ended within nMaxMs of virtual time, advanced in nStepMs steps.
inline bool RunAdvancing(platform::VirtualClock& oClock, const std::function<void()>& fnBody, uint64_t nStepMs = 10,
                         uint64_t nMaxMs = 60000) {
    platform::Thread oThread;
    if (!oThread.Start(fnBody)) {
        return false;
    }
    for (uint64_t n = 0; n <= nMaxMs; n += nStepMs) {
        (void)oClock.Settle();
        if (!oThread.IsRunning()) {
            return oThread.Join(1000);
        }
        oClock.Advance(nStepMs);
    }
    return false;
}

}  // namespace druvtest
