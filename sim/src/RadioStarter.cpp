#include "sim/RadioStarter.h"

#include "SimStarter.h"
#include "sim/UhfRadioSimC.h"

namespace sim {

void RegisterRadioStarter() {
    RegisterStarter<UhfRadioSimC>("radio", "sim::RegisterRadioStarter, the radio simulator did not start\n");
}

namespace {
// Once libdruv-sim.so is loaded, the radio is there whenever the port map names it.
const bool s_bRadioRegistered = (RegisterRadioStarter(), true);
}  // namespace

}  // namespace sim
