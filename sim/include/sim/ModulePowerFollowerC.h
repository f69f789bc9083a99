#pragma once
// A simulator's power kept in step with one module of "WMC1:" (the UHF radio, the GSM modem):
// the module-power listener, added and removed by its token.
//
// Threads: the listener runs on the thread that switched the module; Follow and End on the
// simulator's owner.

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/ModulePowerDevice.h"

namespace sim {

class ModulePowerFollowerC {
public:
    // pbOn: the module's flag in the driver's state; eOn and eOff its switch events.
    ModulePowerFollowerC(bool platform::ModulePowerStateT::*pbOn, platform::ModulePowerEvent eOn,
                         platform::ModulePowerEvent eOff)
        : m_pbOn(pbOn), m_eOn(eOn), m_eOff(eOff) {}
    ~ModulePowerFollowerC() { End(); }
    ModulePowerFollowerC(const ModulePowerFollowerC&) = delete;
    ModulePowerFollowerC& operator=(const ModulePowerFollowerC&) = delete;

    // Called with mtx held: runs fnPower with the module's power now, and from now on at every
    // switch of the module, with mtx held. A switch between adding the listener and reading the
    // power waits for mtx, so it is applied after the reading. Not while following already.
    void Follow(std::mutex& mtx, const std::function<void(bool bOn)>& fnPower);
    // Removes the listener (none: nothing); once it returns, fnPower no longer runs. Not with
    // mtx held: the listener may be waiting for it.
    void End();

private:
    bool platform::ModulePowerStateT::*const m_pbOn;
    const platform::ModulePowerEvent m_eOn;
    const platform::ModulePowerEvent m_eOff;
    uint64_t m_nToken = 0;
};

}  // namespace sim
