#include "sim/BoardStarter.h"

#include "SimStarter.h"
#include "sim/GnssBoardSimC.h"

namespace sim {

void RegisterBoardStarter() {
    RegisterStarter<GnssBoardSimC>("board", "sim::RegisterBoardStarter, the board simulator did not start\n");
}

namespace {
// Once libdruv-sim.so is loaded, the board is there whenever the port map names it.
const bool s_bBoardRegistered = (RegisterBoardStarter(), true);
}  // namespace

}  // namespace sim
