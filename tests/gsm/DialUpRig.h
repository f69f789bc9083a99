#pragma once
// The packet-data connection up over the in-process GSM modem, for tests of what runs over it
// (the TCP client's watch of the connection, the NTRIP link): the device root's port map must
// bind "COM2:" to sim:gsm (kModemBinding), and libdruv-sim.so be linked.
#include <functional>
#include <string>

namespace sim {
class GsmModemSimC;
}

namespace gsmtest {

// The port map line of the in-process modem.
inline const std::string kModemBinding = "COM2: sim:gsm\n";

// Powers the GSM module through "WMC1:" and dials through the real dial-up manager, running the
// steps that pause on the process clock through fnRun (which runs its argument to the end,
// advancing a virtual clock when one is installed). True when the connection is up.
bool BringUpDialUp(const std::function<void(const std::function<void()>&)>& fnRun);

// The in-process modem that the connection runs over.
sim::GsmModemSimC& Modem();

}  // namespace gsmtest
