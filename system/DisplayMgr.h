#pragma once
// The seven status LEDs behind "LED1:". Any thread sets a LED's mode with SetState, which stores
// the mode and sets that LED's notify event without a lock (the last writer of a slot wins); the
// display thread alone writes stored modes to the driver, so callers never block on it. Several
// SetState calls on one LED between two wake-ups reach the driver as one write of the last mode.
// The key thread shows its cue patterns and the power-off pattern by writing to the driver
// directly. The display thread runs until the process ends.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Device.h"
#include "platform/Event.h"
#include "platform/Thread.h"

// LED indexes.
enum DISPLAY_LED {
    DISPLAY_LED_BT = 0,
    DISPLAY_LED_BASE = 1,
    DISPLAY_LED_ROVER = 2,
    DISPLAY_LED_POS = 3,
    DISPLAY_LED_POWER = 4,
    DISPLAY_LED_EXTPOWER = 5,
    DISPLAY_LED_SDCARD = 6,
};

class DisplayMgr {
public:
    static constexpr uint32_t LED_COUNT = 7;

    // The singleton, created on first use (no lock): opens "LED1:" and creates the seven events.
    static DisplayMgr* getInstance();

    // Resets the stored modes to 0, starts the display thread, lets the device services set the
    // power and work-mode LEDs, pauses 50 ms; true when the thread runs.
    [[nodiscard]] bool Start();
    // Stores the mode of LED nLed (0 to 6) and wakes the display thread; other indexes: nothing.
    void SetState(uint32_t nLed, uint32_t nMode);
    // Shows a seven-character pattern (event order BASE, ROVER, POWER, EXTPOWER, BT, POS,
    // SDCARD; characters 0, 1, 5 and 6 are acted on) by direct driver writes for at least
    // nDurationMs (less once the process's stop request is set), then writes the stored modes of
    // the touched LEDs back.
    void ShowPattern(const char* pszPattern, uint32_t nDurationMs);
    // Shows key cue 1 to 7 for 2000 ms; other numbers show nothing.
    void ShowKeyPattern(int nCue);
    // Writes the power-off pattern to the driver without changing the stored modes.
    void SetPowerOffLeds();

private:
    DisplayMgr();
    void DispThreadProc();
    void WriteLed(uint32_t nLed, uint32_t nMode);

    static DisplayMgr* s_pInstance;
    // The notify events in the order BASE, ROVER, POWER, EXTPOWER, BT, POS, SDCARD.
    std::array<std::shared_ptr<platform::Event>, LED_COUNT> m_apNotify;
    std::array<std::atomic<uint32_t>, LED_COUNT> m_anModes{};  // by DISPLAY_LED
    platform::DeviceHandle m_hDevice;
    platform::Thread m_hDispThread;
};
