#pragma once
// "WMC1:", the module power switches: the switch mode, the UHF radio's and the GSM module's
// power, and the GNSS board's reset. A registered listener (the simulators) hears of every
// request the driver carried out.

#include <cstdint>
#include <functional>

namespace platform {

constexpr uint32_t kModuleSetSwitchMode = 0x80082000;  // input u32 switch mode
constexpr uint32_t kModuleUhfOn = 0x80082008;          // no input
constexpr uint32_t kModuleUhfOff = 0x8008200C;
constexpr uint32_t kModuleGsmOn = 0x80082014;
constexpr uint32_t kModuleGsmOff = 0x80082018;
constexpr uint32_t kModuleResetBoard = 0x8008201C;

enum class ModulePowerEvent { kSwitchMode, kUhfOn, kUhfOff, kGsmOn, kGsmOff, kBoardReset };

struct ModulePowerStateT {
    uint32_t nSwitchMode = 0;
    bool bUhfOn = false;
    bool bGsmOn = false;
    uint32_t nBoardResets = 0;
};

// nMode is the new switch mode for kSwitchMode and the current one otherwise. The listener runs on
// the requesting thread after the request, outside the driver's lock.
using ModulePowerListener = std::function<void(ModulePowerEvent eEvent, uint32_t nMode)>;
// Replaces the listener (an empty function removes it).
void SetModulePowerListener(ModulePowerListener fnListener);
[[nodiscard]] ModulePowerStateT ModulePowerState();

}  // namespace platform
