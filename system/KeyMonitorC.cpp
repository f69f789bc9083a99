/*
 * Turns pairs of key readings into a remembered state and into calls on the hold rules. Each pass
 * of the thread loop reads the device twice and hands both values to Poll, which filters them.
 * Start and Stop frame that loop with one event, and Destroy deletes the object only after Stop
 * reports that the thread has ended. A thread that outlives its Stop leaves a flag behind that
 * blocks a later Start as well as the deletion.
 */
#include "system/KeyMonitorC.h"

#include "common/CriticalSectionC.h"
#include "platform/Debug.h"
#include "platform/Event.h"
#include "platform/KeypadDevice.h"
#include "platform/Thread.h"
#include "platform/Wait.h"
#include "system/KeyDeviceActionsC.h"

KeyMonitorC* KeyMonitorC::s_pInstance = nullptr;

namespace {

constexpr uint32_t kPollMs = 100;
constexpr uint32_t kSecondReadMs = 5;
constexpr uint32_t kThreadStopWaitMs = 2000;
constexpr uint32_t kKeyBits = platform::kKeyPower | platform::kKeyFunction;

KeyDeviceActionsC& DeviceActions() {
    static auto* s_p = new KeyDeviceActionsC();  // lives as long as a key thread may use it
    return *s_p;
}

}  // namespace

KeyMonitorC* KeyMonitorC::getInstance() {
    ScopedLockC lock(&InstanceLock<KeyMonitorC>());
    if (s_pInstance == nullptr) {
        s_pInstance = new KeyMonitorC(DeviceActions());
    }
    return s_pInstance;
}

bool KeyMonitorC::Destroy() {
    KeyMonitorC* pMonitor = nullptr;
    {
        ScopedLockC lock(&InstanceLock<KeyMonitorC>());
        pMonitor = s_pInstance;
    }
    if (pMonitor == nullptr) {
        return true;
    }
    // The key thread ends first, without the lock held: its action may be running.
    if (!pMonitor->Stop()) {
        return false;
    }
    {
        ScopedLockC lock(&InstanceLock<KeyMonitorC>());
        s_pInstance = nullptr;
    }
    delete pMonitor;
    return true;
}

KeyMonitorC::KeyMonitorC(KeyActionsC& oActions)
    : m_oHold(oActions), m_hStopEvent(std::make_shared<platform::Event>(true, false)) {}

KeyMonitorC::~KeyMonitorC() { (void)Stop(); }

bool KeyMonitorC::Init() {
    m_hDevice = platform::OpenDevice("KBD1:");
    m_bDisabled.store(false);
    m_nLastKeyState.store(0);
    return true;
}

bool KeyMonitorC::Start() {
    // Two threads never share the hold rules: a call while one runs starts nothing and returns
    // true, and after one was left running the answer is false.
    if (m_hKeyMonitorThread != nullptr || m_bThreadLeft) {
        return m_hKeyMonitorThread != nullptr;
    }
    // The event stays set after an earlier Stop; without the reset the new thread would end at its
    // first wait.
    m_hStopEvent->Reset();
    auto hThread = std::make_unique<platform::Thread>();
    const bool bStarted = hThread->Start([this] { KeyMonitorThreadProc(); });
    platform::DebugPrintf("KeyMonitorC::m_hKeyMonitorThread=%d\n", bStarted ? static_cast<int>(hThread->Id()) : 0);
    if (bStarted) {
        m_hKeyMonitorThread = std::move(hThread);
    }
    return bStarted;
}

bool KeyMonitorC::Stop() {
    // Without a thread object the flag alone answers, so the destructor's call after Destroy does
    // not wait again.
    if (m_hKeyMonitorThread == nullptr) {
        return !m_bThreadLeft;
    }
    m_hStopEvent->Set();
    if (!m_hKeyMonitorThread->JoinOrDetach(kThreadStopWaitMs)) {
        platform::DebugPrintf("KeyMonitorC::Stop, key thread did not end; left running\n");
        m_bThreadLeft = true;
    }
    m_hKeyMonitorThread.reset();
    return !m_bThreadLeft;
}

void KeyMonitorC::SetDisabled(bool bDisabled) { m_bDisabled.store(bDisabled); }

void KeyMonitorC::GetKeyState(uint32_t& nKeys) const { nKeys = m_nLastKeyState.load(); }

bool KeyMonitorC::Read(uint32_t& nKeys) {
    nKeys = 0;
    return platform::DeviceControl(m_hDevice, platform::kKeypadRead, nullptr, 0, &nKeys, sizeof(nKeys), nullptr);
}

void KeyMonitorC::Poll(uint32_t nFirst, uint32_t nSecond, bool bSecondOk) {
    // A pair such as 1 and 0 is dropped whole: neither the stored state nor the hold rules change.
    if (nFirst != nSecond) {
        return;
    }
    if (nSecond != 0) {
        m_nLastKeyState.store(nSecond);
    }
    // Tested after the store above, so GetKeyState stays current while the keys are disabled.
    if (!bSecondOk || m_bDisabled.load()) {
        return;
    }
    // Zero is passed on too, so the hold rules also see the polls with no key down.
    m_oHold.Poll(nSecond & kKeyBits);
}

void KeyMonitorC::KeyMonitorThreadProc() {
    for (;;) {
        // The wait is also the pause between polls: a time-out leads to the next reading, a set
        // event ends the thread.
        if (platform::WaitOne(*m_hStopEvent, kPollMs)) {
            return;
        }
        uint32_t nFirst = 0;
        (void)Read(nFirst);
        if (platform::WaitOne(*m_hStopEvent, kSecondReadMs)) {
            return;
        }
        uint32_t nSecond = 0;
        const bool bSecondOk = Read(nSecond);
        Poll(nFirst, nSecond, bSecondOk);
    }
}
