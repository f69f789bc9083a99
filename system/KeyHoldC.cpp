/*
 * Turns a stream of key polls into at most one release action per press. A new combination
 * restarts the counter, later polls move it through the ranges of the matching Hold method, which
 * replace the pending selection, and the release runs what is pending at that moment. Power-off is
 * the exception: it starts while the key is still held.
 */
#include "system/KeyHoldC.h"

#include "store/GeneralConfigC.h"

namespace {

// The function key's fix-position step needs a ZDA sentence at least this long.
constexpr size_t kMinZdaLength = 32;
constexpr int kBeepSuccess = 4;

}  // namespace

void KeyHoldC::Poll(uint32_t nKeys) {
    // The poll that first sees a combination only sets the counter to 0, so the next one counts as
    // 1. A press from idle seen by a single poll therefore selects nothing.
    if (nKeys != 0 && nKeys != m_nPrevious) {
        m_nPrevious = nKeys;
        m_nCounter = 0;
        return;
    }
    if (nKeys == 0 && m_nPrevious != 0) {
        Release();
        return;
    }
    ++m_nCounter;
    switch (m_nPrevious) {
        case kKeyBoth:
            HoldBoth();
            break;
        case kKeyFunction:
            HoldFunction();
            break;
        case kKeyPower:
            HoldPower();
            break;
        default:
            m_eSelection = KEY_SELECT_NONE;
            break;
    }
}

void KeyHoldC::Release() {
    m_uFlags = 0;
    // The selection ends with its release, so a tap right after it selects nothing.
    const KEY_SELECTION eSelection = m_eSelection;
    m_eSelection = KEY_SELECT_NONE;
    m_nPrevious = 0;
    // The static step is armed again only by a release with nothing pending or with the static
    // selection itself.
    switch (eSelection) {
        case KEY_SELECT_NONE:
            m_bArmed = true;
            break;
        case KEY_SELECT_CANCEL:
            break;
        case KEY_SELECT_STATIC:
            m_bArmed = true;
            m_oActions.Run(eSelection);
            break;
        default:
            m_oActions.Run(eSelection);
            break;
    }
}

bool KeyHoldC::TakeFlag(CUE_FLAG eFlag) {
    if ((m_uFlags & eFlag) != 0) {
        return false;
    }
    m_uFlags |= eFlag;
    return true;
}

void KeyHoldC::CueStep(CUE_FLAG eFlag, int nCue, KEY_SELECTION eSelection) {
    if (TakeFlag(eFlag)) {
        m_oActions.ShowCue(nCue);
        m_eSelection = eSelection;
    }
}

// Polls 10 to 49 select the almanac reset, 50 to 99 the card format, 100 to 149 the factory reset
// and 150 to 169 the cancel, so letting go at poll 120 runs the factory reset.
void KeyHoldC::HoldBoth() {
    if (m_nCounter < 10 || m_nCounter >= 170) {
        m_eSelection = KEY_SELECT_NONE;
    } else if (m_nCounter < 50) {
        CueStep(FLAG_A, 3, KEY_SELECT_ALMANAC_RESET);
    } else if (m_nCounter < 100) {
        CueStep(FLAG_B, 4, KEY_SELECT_CARD_FORMAT);
    } else if (m_nCounter < 150) {
        CueStep(FLAG_D, 5, KEY_SELECT_FACTORY_RESET);
    } else {
        CueStep(FLAG_C, 6, KEY_SELECT_CANCEL);
    }
}

void KeyHoldC::HoldFunction() {
    if (m_nCounter <= 10) {
        if (TakeFlag(FLAG_A)) {
            m_eSelection = KEY_SELECT_MODE_SWITCH;
        }
    } else if (m_nCounter < 30) {
        m_eSelection = KEY_SELECT_NONE;
    } else if (m_nCounter < 50) {
        // The work mode is read when the step is reached: a client may have changed it.
        if ((m_uFlags & FLAG_E) == 0 && m_oActions.WorkMode() == kWorkModeBase) {
            // Taken before the length check, so a short ZDA shows cue 7 once and is not checked
            // again during this press.
            m_uFlags |= FLAG_E;
            if (m_oActions.LastZdaLength() < kMinZdaLength) {
                m_oActions.ShowCue(7);
            } else {
                m_oActions.ShowCue(1);
                m_eSelection = KEY_SELECT_FIX_POSITION;
            }
        }
    } else if (m_nCounter < 80) {
        // In base mode nothing changes here: a fix-position selection from polls 30 to 49 stays
        // pending up to poll 79.
        if ((m_uFlags & FLAG_B) == 0 && m_oActions.WorkMode() == kWorkModeRover) {
            CueStep(FLAG_B, 2, KEY_SELECT_NTRIP_CONNECT);
        }
    } else if (m_nCounter < 100) {
        if (m_bArmed) {
            m_bArmed = false;
            m_eSelection = KEY_SELECT_STATIC;
            m_oActions.Beep(kBeepSuccess);
        }
    } else {
        m_eSelection = KEY_SELECT_NONE;
    }
}

void KeyHoldC::HoldPower() {
    if (m_nCounter < 30) {
        m_eSelection = KEY_SELECT_NONE;
    } else {
        m_oActions.PowerOff();
    }
}
