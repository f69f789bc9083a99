#pragma once
// The shape every built-in simulator's starter takes: the first open of a device bound to
// sim:NAME makes one simulator, hands it every line bound to that name and starts it; it lives
// until the process ends. A simulator that does not come up is reported with pszFailure.

#include "platform/Debug.h"
#include "platform/SimSerial.h"

namespace sim {

template <typename SimulatorT>
void RegisterStarter(const char* pszName, const char* pszFailure) {
    platform::RegisterSimSerialStarter(pszName, [pszName, pszFailure] {
        static auto* s_pSimulator = new SimulatorT();  // lives until the process ends
        if (platform::RegisterSimSerialPeer(pszName, *s_pSimulator) != platform::kSerialOpenOk ||
            !s_pSimulator->Start()) {
            platform::DebugWrite(pszFailure);
        }
    });
}

}  // namespace sim
