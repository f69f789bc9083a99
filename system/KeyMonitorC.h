#pragma once
// The key monitor: polls the two keys of "KBD1:" every 100 ms on the key thread (two reads 5 ms
// apart must agree), keeps the last key state for the KEY query and feeds the hold rules
// (KeyHoldC), whose cues and release actions run on the key thread through the device's
// actions (KeyDeviceActionsC). The key thread runs until Stop sets its stop event; SystemMgrC
// stops it before the device services that the actions use are freed.
// Threads: Init, Start and Stop on the host's thread; SetDisabled from the command consumer
// (a firmware upload); GetKeyState from any thread. The shared values are atomic.

#include <atomic>
#include <cstdint>
#include <memory>

#include "SystemUtility/KeyLockC.h"
#include "platform/Device.h"
#include "system/KeyHoldC.h"

namespace platform {
class Event;
class Thread;
}  // namespace platform

class KeyMonitorC final : public KeyLockC {
public:
    // The singleton, created on first use under the instance lock, acting on the device.
    static KeyMonitorC* getInstance();
    // Stops the key thread and frees the singleton; false (the singleton kept) when the thread
    // was left running.
    static bool Destroy();

    // A key monitor whose hold rules act through oActions (the singleton's are the device's).
    explicit KeyMonitorC(KeyActionsC& oActions);
    ~KeyMonitorC() override;
    KeyMonitorC(const KeyMonitorC&) = delete;
    KeyMonitorC& operator=(const KeyMonitorC&) = delete;

    // Opens "KBD1:" (a failed open is not reported: every read then fails), clears the disabled
    // flag and the last key state. True.
    bool Init();
    // Starts the key thread and prints "KeyMonitorC::m_hKeyMonitorThread=%d\n"; true when it runs.
    bool Start();
    // Sets the stop event and waits up to 2000 ms for the key thread (a running action finishes
    // first); true when it ended or never ran, false when it was left running.
    bool Stop();
    // While set, the keys are read (and reported) but start nothing.
    void SetDisabled(bool bDisabled) override;
    // The last non-zero key bits read.
    void GetKeyState(uint32_t& nKeys) const;

    // One poll's readings: the hold rules see them only when both agree, the second read
    // succeeded and the keys are enabled. (The key thread's step; tests call it directly.)
    void Poll(uint32_t nFirst, uint32_t nSecond, bool bSecondOk);

private:
    void KeyMonitorThreadProc();
    bool Read(uint32_t& nKeys);

    static KeyMonitorC* s_pInstance;

    KeyHoldC m_oHold;  // touched only by the key thread (or a test's one caller)
    platform::DeviceHandle m_hDevice;
    std::unique_ptr<platform::Thread> m_hKeyMonitorThread;
    std::shared_ptr<platform::Event> m_hStopEvent;  // manual reset; ends the key thread
    bool m_bThreadLeft = false;  // the key thread did not end in time and still uses this object
    std::atomic<bool> m_bDisabled{false};
    std::atomic<uint32_t> m_nLastKeyState{0};
};
