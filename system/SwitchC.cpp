/*
 * Sends module power, mode and reset requests to the "WMC1:" driver. The public switch methods are
 * thin calls to Request, which makes the device call under the lock and lets the two power flags
 * follow what the driver accepted. Init opens the handle these requests use, so it comes first.
 */
#include "system/SwitchC.h"

#include "common/CriticalSectionC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/ModulePowerDevice.h"

SwitchC* SwitchC::s_pInstance = nullptr;

namespace {
constexpr uint32_t kModePauseMs = 100;
}  // namespace

SwitchC* SwitchC::getInstance() {
    ScopedLockC lock(&InstanceLock<SwitchC>());
    if (s_pInstance == nullptr) {
        s_pInstance = new SwitchC();
    }
    return s_pInstance;
}

bool SwitchC::Init() {
    m_bGSMPowerStatus = false;
    m_bUHFPowerStatus = false;
    // A second Init keeps the open handle but still clears both flags, without sending a
    // power-off.
    if (m_hDevice == nullptr) {
        m_hDevice = platform::OpenDevice("WMC1:");
        if (m_hDevice == nullptr) {
            return false;
        }
    }
    (void)switchModeSet(0);
    return true;
}

bool SwitchC::Request(uint32_t nCode, const uint32_t* pnMode) {
    ScopedLockC oLock(&m_csLock);
    const bool bOk = platform::DeviceControl(m_hDevice, nCode, pnMode, pnMode != nullptr ? sizeof(*pnMode) : 0,
                                             nullptr, 0, nullptr);
    // A refused request changes no flag: if UHF was on and switching it off fails, its flag still
    // reads true.
    if (bOk) {
        switch (nCode) {
            case platform::kModuleUhfOn: m_bUHFPowerStatus = true; break;
            case platform::kModuleUhfOff: m_bUHFPowerStatus = false; break;
            case platform::kModuleGsmOn: m_bGSMPowerStatus = true; break;
            case platform::kModuleGsmOff: m_bGSMPowerStatus = false; break;
            default: break;
        }
    }
    // Runs whatever the result and still under m_csLock, so another thread's request waits out the
    // 100 ms as well.
    if (nCode == platform::kModuleSetSwitchMode) {
        platform::Sleep(kModePauseMs);
    }
    return bOk;
}

bool SwitchC::switchModeSet(uint32_t nMode) { return Request(platform::kModuleSetSwitchMode, &nMode); }

bool SwitchC::switchONUHF() { return Request(platform::kModuleUhfOn, nullptr); }

bool SwitchC::switchOFFUHF() { return Request(platform::kModuleUhfOff, nullptr); }

bool SwitchC::switchONGSM() { return Request(platform::kModuleGsmOn, nullptr); }

bool SwitchC::switchOFFGSM() { return Request(platform::kModuleGsmOff, nullptr); }

bool SwitchC::resetNovatel() {
    const bool bOk = Request(platform::kModuleResetBoard, nullptr);
    platform::DebugPrintf("reset Novatel:%d\n", bOk ? 1 : 0);
    return bOk;
}
