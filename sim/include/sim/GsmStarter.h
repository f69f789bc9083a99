#pragma once
// Makes the in-process GSM modem the simulator "gsm" of the port map: one modem, powered by
// "WMC1:", made on the first open of a device bound to sim:gsm or on the first dial, whichever
// comes first; it is also the dial-up channel of sim:gsm. libdruv-sim.so registers it when it is
// loaded; tests may call it again.

namespace sim {

class GsmModemSimC;

void RegisterGsmStarter();
// The in-process modem, made (on the lines bound to sim:gsm) and started on first use; it lives
// until the process ends.
[[nodiscard]] GsmModemSimC& BuiltInGsmModem();

}  // namespace sim
