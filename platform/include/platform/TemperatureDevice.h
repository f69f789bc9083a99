#pragma once
// "TMP1:", the two board temperature sensors.

#include <cstdint>

namespace platform {

constexpr uint32_t kTemperatureQuery = 0x372000;  // no input, output TemperatureReadingT

struct TemperatureReadingT {
    uint32_t nValid1 = 1;  // non-zero when nReading1 holds a reading
    int32_t nReading1 = 0;
    uint32_t nValid2 = 1;
    int32_t nReading2 = 0;
};
static_assert(sizeof(TemperatureReadingT) == 16);

// What the sensors report from now on (both valid, 35 and 40, until set).
void SetTemperatureReadings(const TemperatureReadingT& oReadings);

}  // namespace platform
