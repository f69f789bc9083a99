#include "sim/BoardStarter.h"

#include "platform/Debug.h"
#include "platform/SimSerial.h"
#include "sim/GnssBoardSimC.h"

namespace sim {

void RegisterBoardStarter() {
    platform::RegisterSimSerialStarter("board", [] {
        static auto* s_pBoard = new GnssBoardSimC();  // lives until the process ends
        if (platform::RegisterSimSerialPeer("board", *s_pBoard) != platform::kSerialOpenOk || !s_pBoard->Start()) {
            platform::DebugPrintf("sim::RegisterBoardStarter, the board simulator did not start\n");
        }
    });
}

namespace {
// Once libdruv-sim.so is loaded, the board is there whenever the port map names it.
const bool s_bBoardRegistered = (RegisterBoardStarter(), true);
}  // namespace

}  // namespace sim
