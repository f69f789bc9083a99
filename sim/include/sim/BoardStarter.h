#pragma once
// Makes the in-process GNSS board the simulator "board" of the port map: the first open of a
// device bound to sim:board starts one board on every line bound to that name. libdruv-sim.so
// registers it when it is loaded; tests may call it again.

namespace sim {

void RegisterBoardStarter();

}  // namespace sim
