#pragma once
// Makes the in-process GNSS board the simulator "board" of the port map: the first open of a
// device bound to sim:board starts one board on every line bound to that name. The library
// program registers it at static initialisation; tests may call it themselves.

namespace sim {

void RegisterBoardStarter();

}  // namespace sim
