#pragma once
// The hold rules of the two keys, one poll at a time: how long a key or both keys are held, the
// cues shown on the way and the action a release runs. Pure state: every effect goes through the
// KeyActionsC it was given, so a test drives it poll by poll. The key thread owns one.

#include <cstddef>
#include <cstdint>

// The action a release would run.
enum KEY_SELECTION {
    KEY_SELECT_NONE = 0,
    KEY_SELECT_CANCEL,
    KEY_SELECT_MODE_SWITCH,
    KEY_SELECT_FIX_POSITION,
    KEY_SELECT_NTRIP_CONNECT,
    KEY_SELECT_ALMANAC_RESET,
    KEY_SELECT_CARD_FORMAT,
    KEY_SELECT_FACTORY_RESET,
    KEY_SELECT_STATIC,
};

// What the hold rules do to the device. Called on the key thread.
class KeyActionsC {
public:
    virtual ~KeyActionsC() = default;
    // The configured work mode now (0 base, 1 rover).
    [[nodiscard]] virtual int WorkMode() = 0;
    // The length of the last ZDA sentence the board sent (0 for none).
    [[nodiscard]] virtual size_t LastZdaLength() = 0;
    // Key cue 1 to 7 on the LEDs; keeps the caller busy for 2000 ms.
    virtual void ShowCue(int nCue) = 0;
    virtual void Beep(int nPattern) = 0;
    // The power-off sequence.
    virtual void PowerOff() = 0;
    // The action of a release (never KEY_SELECT_NONE or KEY_SELECT_CANCEL).
    virtual void Run(KEY_SELECTION eSelection) = 0;
};

class KeyHoldC {
public:
    static constexpr uint32_t kKeyPower = 0x1;
    static constexpr uint32_t kKeyFunction = 0x2;
    static constexpr uint32_t kKeyBoth = kKeyPower | kKeyFunction;

    explicit KeyHoldC(KeyActionsC& oActions) : m_oActions(oActions) {}

    // One poll that read nKeys (the two key bits) twice alike.
    void Poll(uint32_t nKeys);

    [[nodiscard]] KEY_SELECTION Selection() const { return m_eSelection; }
    [[nodiscard]] uint32_t Counter() const { return m_nCounter; }
    // Set: the function key's static-recording step may select again.
    [[nodiscard]] bool Armed() const { return m_bArmed; }

private:
    // One flag per cue step; each lets its step happen once per press.
    enum CUE_FLAG : uint32_t { FLAG_A = 1, FLAG_B = 2, FLAG_C = 4, FLAG_D = 8, FLAG_E = 16 };

    void Release();
    void HoldBoth();
    void HoldFunction();
    void HoldPower();
    // True (and the flag set) when the flag was clear.
    bool TakeFlag(CUE_FLAG eFlag);
    // When the flag is clear: sets it, shows the cue and selects.
    void CueStep(CUE_FLAG eFlag, int nCue, KEY_SELECTION eSelection);

    KeyActionsC& m_oActions;
    uint32_t m_nPrevious = 0;  // key bits of the combination held; 0 when none
    uint32_t m_nCounter = 0;   // polls since the combination began
    uint32_t m_uFlags = 0;     // CUE_FLAG bits
    KEY_SELECTION m_eSelection = KEY_SELECT_NONE;
    bool m_bArmed = true;
};
