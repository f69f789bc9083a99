#pragma once
// Makes the in-process UHF radio the simulator "radio" of the port map: the first open of a
// device bound to sim:radio starts one radio on that line, powered by "WMC1:". libdruv-sim.so
// registers it when it is loaded; tests may call it again.

namespace sim {

void RegisterRadioStarter();

}  // namespace sim
