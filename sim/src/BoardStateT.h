#pragma once
// What the simulated board knows at one moment, as its logs report it.

#include <cstdint>
#include <string>

namespace sim {

struct BoardStateT {
    int64_t nUtcMs = 0;          // the receiver's UTC, milliseconds since 1970
    double dLatDeg = 0.0;        // antenna position, WGS84 degrees
    double dLonDeg = 0.0;
    double dHeightM = 0.0;       // height above mean sea level, metres
    double dUndulationM = 0.0;   // geoid above the ellipsoid, metres
    double dNorthMps = 0.0;      // velocity, metres per second
    double dEastMps = 0.0;
    bool bFixed = false;         // "fix position" is in force
    double dCutoffDeg = 5.0;     // elevation cut-off
    std::string sPort = "COM3";  // the port the log goes out on, upper case
    uint8_t nPortAddress = 0x60; // that port in a binary header
    uint16_t nStationId = 0;     // "dgpstxid" station id of correction output
    std::string sSoftloadStatus = "READY_FOR_SETUP";
    std::string sVersionBody;    // the VERSIONA fields after the ';'
};

}  // namespace sim
