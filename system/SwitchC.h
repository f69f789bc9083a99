#pragma once
// The module power switches behind "WMC1:": the switch mode (a small number the driver
// interprets; the radio and work-mode code set it), the UHF radio's and the GSM module's power
// and the GNSS board's reset. Every request is one device control call made under the object's
// lock, which serialises the host's thread, the command consumer, the key thread, the NTRIP
// worker and the board bring-up; a mode change holds it through its 100 ms pause.

#include <atomic>
#include <cstdint>

#include "common/CriticalSectionC.h"
#include "platform/Device.h"

class SwitchC {
public:
    // The singleton, created on first use (no lock); the handle stays null until Init.
    static SwitchC* getInstance();

    // Clears both power flags, opens "WMC1:" when no handle is held (false when that fails) and
    // sets switch mode 0 (its result not looked at); true.
    [[nodiscard]] bool Init();
    // Sets the switch mode, then pauses 100 ms whatever the result; true when the driver took it.
    [[nodiscard]] bool switchModeSet(uint32_t nMode);
    // Power requests; on success the power flag follows. False when the driver refused.
    [[nodiscard]] bool switchONUHF();
    [[nodiscard]] bool switchOFFUHF();
    [[nodiscard]] bool switchONGSM();
    [[nodiscard]] bool switchOFFGSM();
    // Resets the GNSS board and prints "reset Novatel:%d\n" (1 success, 0 failure).
    [[nodiscard]] bool resetNovatel();

    // The power flags: true after a successful power-on, false after a successful power-off.
    // Written under the lock, read without it (the GSM dialer).
    [[nodiscard]] bool GetGSMPowerStatus() const { return m_bGSMPowerStatus.load(); }
    [[nodiscard]] bool GetUHFPowerStatus() const { return m_bUHFPowerStatus.load(); }

private:
    SwitchC() = default;
    // One request under the lock; the mode change adds its pause before the lock is released.
    bool Request(uint32_t nCode, const uint32_t* pnMode);

    static SwitchC* s_pInstance;
    std::atomic<bool> m_bGSMPowerStatus{false};
    std::atomic<bool> m_bUHFPowerStatus{false};
    platform::DeviceHandle m_hDevice;  // set once by Init, before the other threads use it
    CriticalSectionC m_csLock;
};
