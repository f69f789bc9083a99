/*
 * Turns the two chosen module power events into on/off calls to a handler, run under the mutex
 * given to Follow.
 */
#include "sim/ModulePowerFollowerC.h"

namespace sim {

void ModulePowerFollowerC::Follow(std::mutex& mtx, const std::function<void(bool bOn)>& fnPower) {
    m_nToken = platform::AddModulePowerListener(
        [this, &mtx, fnPower](platform::ModulePowerEvent e, uint32_t /*nMode*/) {
            if (e == m_eOn || e == m_eOff) {
                std::lock_guard<std::mutex> lk(mtx);
                fnPower(e == m_eOn);
            }
        });
    // Reports the present state at once without locking; UhfRadioSimC::Start already holds mtx
    // when it gets here.
    fnPower(platform::ModulePowerState().*m_pbOn);
}

void ModulePowerFollowerC::End() {
    platform::RemoveModulePowerListener(m_nToken);
    m_nToken = 0;
}

}  // namespace sim
