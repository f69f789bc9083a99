#pragma once
// "WMC1:", the module power switches: the switch mode, the UHF radio's and the GSM module's
// power, and the GNSS board's reset. Listeners (the simulators of the radio, the GSM modem and the
// board) hear of every request the driver carried out.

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

// nMode is the new switch mode for kSwitchMode and the current one otherwise. Every listener runs
// on the requesting thread after the request, outside the driver's lock, in the order they were
// added.
using ModulePowerListener = std::function<void(ModulePowerEvent eEvent, uint32_t nMode)>;
// Adds a listener; returns the token that removes it (never 0). An empty function is not added
// and gets 0.
[[nodiscard]] uint64_t AddModulePowerListener(ModulePowerListener fnListener);
// Removes the listener of nToken (0 or an unknown token: nothing). When it returns, that listener
// no longer runs on any other thread, so what it uses may go; it must not be called from inside
// the listener itself.
void RemoveModulePowerListener(uint64_t nToken);
[[nodiscard]] ModulePowerStateT ModulePowerState();

}  // namespace platform
