#include "sim/GsmStarter.h"

#include "platform/Debug.h"
#include "platform/DialUp.h"
#include "platform/SimSerial.h"
#include "sim/GsmModemSimC.h"

namespace sim {

GsmModemSimC& BuiltInGsmModem() {
    static GsmModemSimC* const s_pModem = [] {
        auto* pModem = new GsmModemSimC();  // lives until the process ends
        if (platform::RegisterSimSerialPeer("gsm", *pModem) != platform::kSerialOpenOk || !pModem->Start()) {
            platform::DebugWrite("sim::RegisterGsmStarter, the GSM modem simulator did not start\n");
        }
        return pModem;
    }();
    return *s_pModem;
}

void RegisterGsmStarter() {
    platform::RegisterSimSerialStarter("gsm", [] { (void)BuiltInGsmModem(); });
    platform::RegisterDialUpModem("gsm", []() -> platform::DialUpModem* { return &BuiltInGsmModem(); });
}

namespace {
// Once libdruv-sim.so is loaded, the modem is there whenever the port map names it.
const bool s_bGsmRegistered = (RegisterGsmStarter(), true);
}  // namespace

}  // namespace sim
