#include "system/DisplayMgr.h"

#include <cstring>

#include "SystemUtility/SystemUtilityC.h"
#include "common/CriticalSectionC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/LedDevice.h"
#include "platform/StopRequest.h"
#include "platform/Wait.h"

DisplayMgr* DisplayMgr::s_pInstance = nullptr;

namespace {
struct NotifyT {
    const char* pszName;
    uint32_t nLed;
};
// In the display thread's wait order.
constexpr NotifyT kNotify[DisplayMgr::LED_COUNT] = {
    {"DISPLAY_BASE_NOTIFY", DISPLAY_LED_BASE},     {"DISPLAY_ROVER_NOTIFY", DISPLAY_LED_ROVER},
    {"DISPLAY_POWER_NOTIFY", DISPLAY_LED_POWER},   {"DISPLAY_EXTPOWER_NOTIFY", DISPLAY_LED_EXTPOWER},
    {"DISPLAY_BT_NOTIFY", DISPLAY_LED_BT},         {"DISPLAY_POS_NOTIFY", DISPLAY_LED_POS},
    {"DISPLAY_SDCARD_NOTIFY", DISPLAY_LED_SDCARD},
};

constexpr uint32_t kStartPauseMs = 50;
constexpr uint32_t kPatternStepMs = 100;
constexpr uint32_t kKeyPatternMs = 2000;

// The pattern characters that are acted on, and the LED each one drives.
struct PatternSlotT {
    size_t nChar;
    uint32_t nLed;
};
// Must match the characters tested in ShowPattern; one missing here would leave its LED in the
// cue's mode.
constexpr PatternSlotT kPatternSlots[] = {
    {0, DISPLAY_LED_BASE}, {1, DISPLAY_LED_ROVER}, {5, DISPLAY_LED_POS}, {6, DISPLAY_LED_SDCARD}};
}  // namespace

DisplayMgr* DisplayMgr::getInstance() {
    ScopedLockC lock(&InstanceLock<DisplayMgr>());
    if (s_pInstance == nullptr) {
        s_pInstance = new DisplayMgr();
    }
    return s_pInstance;
}

DisplayMgr::DisplayMgr() : m_hDevice(platform::OpenDevice("LED1:")) {
    for (size_t i = 0; i < LED_COUNT; ++i) {
        m_apNotify[i] = platform::Event::OpenNamed(kNotify[i].pszName, false, false);
    }
}

bool DisplayMgr::Start() {
    // Cleared before the LED updates below, whose modes would otherwise be wiped.
    for (auto& nMode : m_anModes) {
        nMode = 0;
    }
    // True when the display thread exists: started now, or still running from an earlier start.
    const bool bStarted = m_hDispThread.IsRunning() || m_hDispThread.Start([this] { DispThreadProc(); });
    platform::DebugPrintf("DisplayMgr::m_hDispThread=%d\n", bStarted ? static_cast<int>(m_hDispThread.Id()) : 0);
    SystemUtilityC::getInstance()->UpdatePowerLeds();
    SystemUtilityC::getInstance()->UpdateWorkModeLeds();
    platform::Sleep(kStartPauseMs);
    return bStarted;
}

void DisplayMgr::SetState(uint32_t nLed, uint32_t nMode) {
    if (nLed >= LED_COUNT) {
        return;
    }
    // Stored before the event is set, so the woken thread finds the new mode. LED 3 (POS), for
    // example, signals event 5.
    m_anModes[nLed] = nMode;
    for (size_t i = 0; i < LED_COUNT; ++i) {
        if (kNotify[i].nLed == nLed) {
            m_apNotify[i]->Set();
        }
    }
}

void DisplayMgr::WriteLed(uint32_t nLed, uint32_t nMode) {
    const platform::LedRequestT oReq{nLed, nMode};
    (void)platform::DeviceControl(m_hDevice, platform::kLedSetMode, &oReq, sizeof(oReq), nullptr, 0, nullptr);
}

void DisplayMgr::DispThreadProc() {
    platform::Waitable* apWait[LED_COUNT];
    for (size_t i = 0; i < LED_COUNT; ++i) {
        apWait[i] = m_apNotify[i].get();
    }
    for (;;) {
        const int nIndex = platform::WaitAny(apWait, platform::kInfinite);
        if (nIndex < 0 || nIndex >= static_cast<int>(LED_COUNT)) {
            continue;
        }
        // The wait gives an event index, not an LED number: 4 is BT, which is LED 0.
        const uint32_t nLed = kNotify[nIndex].nLed;
        WriteLed(nLed, m_anModes[nLed]);
    }
}

void DisplayMgr::ShowPattern(const char* pszPattern, uint32_t nDurationMs) {
    if (pszPattern == nullptr || std::strlen(pszPattern) < 7) {
        return;
    }
    const uint32_t nStart = platform::TickCount();
    if (pszPattern[0] == '1') {
        WriteLed(DISPLAY_LED_BASE, 3);
    } else if (pszPattern[0] == '2') {
        WriteLed(DISPLAY_LED_BASE, 4);
    }
    if (pszPattern[1] == '1') {
        WriteLed(DISPLAY_LED_ROVER, 2);
    }
    if (pszPattern[5] == '1') {
        WriteLed(DISPLAY_LED_POS, 1);
    }
    if (pszPattern[6] == '1') {
        WriteLed(DISPLAY_LED_SDCARD, 3);
    }
    // A stop request ends the pattern early: the key thread that shows a cue is stopped next.
    do {
        if (platform::WaitOne(platform::StopRequest(), kPatternStepMs)) {
            break;
        }
    } while (platform::TickCount() - nStart < nDurationMs);
    for (const PatternSlotT& oSlot : kPatternSlots) {
        if (pszPattern[oSlot.nChar] != '0') {
            WriteLed(oSlot.nLed, m_anModes[oSlot.nLed]);
        }
    }
}

void DisplayMgr::ShowKeyPattern(int nCue) {
    static const char* const s_apszCues[] = {"1000000", "0100000", "0000010", "0000001",
                                             "1100011", "1100011", "2000000"};
    if (nCue < 1 || nCue > 7) {
        return;
    }
    // Blocks the caller for about two seconds. Cue 5 picks entry 4, "1100011": BASE mode 3, ROVER
    // 2, POS 1, SDCARD 3.
    ShowPattern(s_apszCues[nCue - 1], kKeyPatternMs);
}

void DisplayMgr::SetPowerOffLeds() {
    static constexpr platform::LedRequestT s_aPattern[] = {{0, 2}, {1, 5}, {2, 5}, {3, 0}, {4, 0}, {5, 1}, {6, 0}};
    for (const platform::LedRequestT& o : s_aPattern) {
        // A SetState after this replaces the pattern on its LED.
        WriteLed(o.nLed, o.nMode);
    }
}
