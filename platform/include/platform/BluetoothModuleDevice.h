#pragma once
// "BTM1:", the Bluetooth module's power switch. Both requests take no input and give no output;
// the driver keeps whether the module is powered.

#include <cstdint>

namespace platform {

constexpr uint32_t kBtModulePowerOn = 0x80072000;
constexpr uint32_t kBtModulePowerOff = 0x80072004;

// True after a power-on request, until a power-off request (false before any request).
[[nodiscard]] bool BtModulePowered();

}  // namespace platform
