/*
 * Sorts host and timer events into queues indexed by event type and lets the host wait on all of
 * them together. SendEvent stores a clone of the caller's event in the queue of its type,
 * WaitOnEvent reports which queues hold something without removing anything, and the getters then
 * pop one event, copy its data out and delete it. A separate signal, made of an event object and a
 * flag, is raised by SendEvent for the types other than timers that it accepts. Timer slots feed
 * the same path through TimerProc. Init must run before any of this, because it creates the locks
 * and the signal event that Cleanup frees.
 */
#include "interface/EventMgrC.h"

#include <cmath>

#include "common/CriticalSectionC.h"
#include "common/ResultCodes.h"
#include "interface/TSKeyEventC.h"
#include "interface/TSTimerEventC.h"
#include "interface/TSTouchEventC.h"
#include "interface/TSVornMsgEventC.h"
#include "platform/Timers.h"
#include "platform/Wait.h"

EventMgrC* EventMgrC::s_poInstance = nullptr;
// True from the end of Init until StopTimers. TimerProc tests it before it touches the instance.
std::atomic<bool> EventMgrC::s_bLive{false};

namespace {

// The message code that AddEvent gives its message events.
constexpr EVENT_TYPE kAddedMessageCode = static_cast<EVENT_TYPE>(6);

// A host time-out in ms as a platform wait: negative means no limit.
uint32_t WaitTimeout(long lTimeout) {
    if (lTimeout < 0) {
        return platform::kInfinite;
    }
    // A finite time-out must not turn into the endless one, so values from kInfinite upwards are
    // cut to kInfinite - 1.
    if (static_cast<unsigned long>(lTimeout) >= platform::kInfinite) {
        return platform::kInfinite - 1;
    }
    return static_cast<uint32_t>(lTimeout);
}

// A host coordinate or key value as an integer: truncated towards zero to 64 bits; NaN,
// infinities and values outside [-2^63, 2^64) give 0 (their conversion has no defined result).
uint64_t TruncateToU64(double d) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (!std::isfinite(d) || d < -kTwoTo63 || d >= kTwoTo64) {
        return 0;
    }
    // Converting a negative double straight to an unsigned type is undefined, so it goes through
    // int64_t: -1.5 becomes -1, then 2^64 - 1.
    if (d < 0) {
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    return static_cast<uint64_t>(d);
}

}  // namespace

EventMgrC* EventMgrC::getInstance() {
    ScopedLockC lock(&InstanceLock<EventMgrC>());
    if (s_poInstance == nullptr) {
        s_poInstance = new EventMgrC();
    }
    return s_poInstance;
}

void EventMgrC::DestroyInstance() {
    if (s_poInstance == nullptr) {
        return;
    }
    // After Cleanup the flag is false and the timer lock is gone, so StopTimers must not run
    // again.
    if (s_bLive.load()) {
        s_poInstance->StopTimers();
    }
    delete s_poInstance;
    s_poInstance = nullptr;
}

bool EventMgrC::Init() {
    m_pTimerLock = std::make_unique<CriticalSectionC>();
    m_pSignalLock = std::make_unique<CriticalSectionC>();
    m_u8Signal = 0;
    m_pSignalEvent = std::make_unique<platform::Event>(true, false);
    m_u32TimerCount = 0;
    for (uint32_t& u32Id : m_au32TimerIds) {
        u32Id = 0;
    }
    uint32_t u32Min = 0;
    uint32_t u32Max = 0;
    platform::GetTimerCaps(u32Min, u32Max);
    // The resolution is at least 1 ms unless the platform's maximum is lower: a minimum of 0 gives
    // 1, a minimum of 5 gives 5.
    uint32_t u32Resolution = u32Min < 1 ? 1 : u32Min;
    if (u32Resolution > u32Max) {
        u32Resolution = u32Max;
    }
    m_u16TimerResolution = static_cast<uint16_t>(u32Resolution);
    // Set last, so that a timer callback finds the locks and the signal event in place.
    s_bLive.store(true);
    return true;
}

void EventMgrC::StopTimers() {
    // Cleared before the timers are killed: a callback that starts from here on sends nothing.
    s_bLive.store(false);
    ScopedLockC oLock(m_pTimerLock.get());
    for (uint32_t& u32Id : m_au32TimerIds) {
        if (u32Id != 0) {
            (void)platform::KillTimer(u32Id);
            u32Id = 0;
        }
    }
    m_u32TimerCount = 0;
}

// The order matters: the timers stop first so that they do not refill the queues, and the locks go
// last because the steps before still take the timer lock.
bool EventMgrC::Cleanup() {
    StopTimers();
    {
        ScopedLockC oLock(m_pTimerLock.get());
        for (EventQueueC& oQueue : m_aoQueues) {
            oQueue.deleteEvents();
        }
    }
    for (EventQueueC& oQueue : m_aoQueues) {
        oQueue.clear();
    }
    m_pTimerLock.reset();
    m_pSignalLock.reset();
    m_pSignalEvent.reset();
    return true;
}

// The flag only holds 0 or 1, so several signals raised before the host looks count as one.
void EventMgrC::RaiseSignal() {
    m_pSignalEvent->Set();
    ScopedLockC oLock(m_pSignalLock.get());
    m_u8Signal = 1;
}

short EventMgrC::SendEvent(TSEventC& oEvent) {
    const int nType = oEvent.GetEventType();
    switch (nType) {
        case TSEventC::TT_Key:
        case TSEventC::TT_COMStr:
        case TSEventC::TT_PoolChanged:
        case TSEventC::TT_VornMsg:
        case TSEventC::TT_Touch:
            // The queue owns the clone until a getter pops and deletes it; the caller keeps its
            // own event.
            Queue(nType).pushEvent(oEvent.Clone());
            RaiseSignal();
            return SEND_QUEUED;
        case TSEventC::TT_Timer: {
            TSEventC* poClone = oEvent.Clone();
            // At most one event per slot should wait here, so a fast periodic timer does not pile
            // up events while the host is busy. Timer events do not raise the signal.
            if (Queue(nType).hasTimer(poClone->GetTimerId())) {
                delete poClone;
                return SEND_TIMER_PENDING;
            }
            Queue(nType).pushEvent(poClone);
            return SEND_QUEUED;
        }
        // Nothing is queued for this type; the host only sees the signal.
        case TSEventC::TT_AngleMeas:
            RaiseSignal();
            return SEND_QUEUED;
        case TSEventC::TT_None:
            return SEND_NO_TYPE;
        default:
            return RESULT_BAD_ARGUMENT;
    }
}

void EventMgrC::AddEvent(TypeT eType, double dA, double dB, double /*dC*/) {
    switch (eType) {
        case TT_Key: {
            // Only the low byte survives: 321.9 is truncated to 321 (0x141) and gives key code 65
            // (0x41).
            TSKeyEventC oKey(static_cast<uint16_t>(TruncateToU64(dA) & 0xFFu));
            (void)SendEvent(oKey);
            break;
        }
        case TT_Touch: {
            TSTouchEventC oTouch(static_cast<uint16_t>(TruncateToU64(dA)), static_cast<uint16_t>(TruncateToU64(dB)));
            (void)SendEvent(oTouch);
            break;
        }
        // Becomes a message event with a fixed code, so it is read with GetVornMsg; dA and dB are
        // ignored.
        case TT_AngleMeas: {
            TSVornMsgEventC oMsg(kAddedMessageCode);
            (void)SendEvent(oMsg);
            break;
        }
        default:
            break;
    }
}

// The outputs are also inputs: WAIT_SKIP on entry leaves that output alone unless bOverwriteAll is
// set. All queues are waited on regardless, so a skipped queue can still end the wait.
short EventMgrC::WaitOnEvent(long lTimeout, bool bOverwriteAll, short& sKey, short& sTouch, short& sRs232,
                             short& sSpare, short& sPool, short& sVornMsg, short& sSignal, short& sTimer) {
    platform::Waitable* apoHandles[QUEUE_COUNT + 1];
    for (uint32_t i = 0; i < QUEUE_COUNT; ++i) {
        apoHandles[i] = &m_aoQueues[i].event();
    }
    apoHandles[QUEUE_COUNT] = m_pSignalEvent.get();
    // Here WAIT_SKIP counts even with bOverwriteAll: the signal cannot end the wait, though its
    // state is still reported below.
    const size_t nHandles = sSignal == WAIT_SKIP ? QUEUE_COUNT : QUEUE_COUNT + 1;
    if (platform::WaitAny(std::span<platform::Waitable* const>(apoHandles, nHandles), WaitTimeout(lTimeout)) ==
        platform::kWaitTimeout) {
        return RESULT_UNAVAILABLE;
    }
    short asStatus[QUEUE_COUNT];
    // Every queue is checked, not just the one that ended the wait, so several outputs can be 0 at
    // once.
    for (uint32_t i = 0; i < QUEUE_COUNT; ++i) {
        asStatus[i] = m_aoQueues[i].isEmpty() ? RESULT_UNAVAILABLE : RESULT_SUCCESS;
    }
    struct OutputT {
        short& sOut;
        int nQueue;
    };
    const OutputT aOutputs[] = {{sKey, TSEventC::TT_Key},           {sTouch, TSEventC::TT_Touch},
                                {sRs232, TSEventC::TT_COMStr},      {sSpare, TSEventC::TT_COMStrEmpty},
                                {sPool, TSEventC::TT_PoolChanged},  {sVornMsg, TSEventC::TT_VornMsg},
                                {sTimer, TSEventC::TT_Timer}};
    for (const OutputT& oOut : aOutputs) {
        if (bOverwriteAll || oOut.sOut != WAIT_SKIP) {
            oOut.sOut = asStatus[oOut.nQueue];
        }
    }
    // The flag stays raised for a later call that asks for the signal.
    if (!bOverwriteAll && sSignal == WAIT_SKIP) {
        return RESULT_SUCCESS;
    }
    bool bSignalled = false;
    {
        ScopedLockC oLock(m_pSignalLock.get());
        if (m_u8Signal != 0) {
            m_u8Signal = 0;
            bSignalled = true;
        }
    }
    // Reporting the signal consumes it; without the reset the next wait would return at once.
    if (bSignalled) {
        m_pSignalEvent->Reset();
        sSignal = RESULT_SUCCESS;
    } else {
        sSignal = RESULT_UNAVAILABLE;
    }
    return RESULT_SUCCESS;
}

short EventMgrC::GetKey(long lTimeout, uint16_t& u16Key) {
    u16Key = 0;
    TSEventC* poEvent = Queue(TSEventC::TT_Key).popEvent(WaitTimeout(lTimeout));
    if (poEvent == nullptr) {
        return RESULT_NO_RESPONSE;
    }
    u16Key = poEvent->GetKeyCode();
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::GetTouch(long lTimeout, uint16_t& u16X, uint16_t& u16Y) {
    TSEventC* poEvent = Queue(TSEventC::TT_Touch).popEvent(WaitTimeout(lTimeout));
    if (poEvent == nullptr) {
        return RESULT_NO_RESPONSE;
    }
    poEvent->GetTouchCode(u16X, u16Y);
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::GetVornMsg(EVENT_TYPE& eMsg) {
    TSEventC* poEvent = Queue(TSEventC::TT_VornMsg).popEvent(0);
    if (poEvent == nullptr) {
        return RESULT_UNAVAILABLE;
    }
    eMsg = poEvent->GetMessageCode();
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::getPoolMessage(SPL_POOL_SELECT& ePool, uint16_t& u16Entry) {
    TSEventC* poEvent = Queue(TSEventC::TT_PoolChanged).popEvent(0);
    if (poEvent == nullptr) {
        return RESULT_UNAVAILABLE;
    }
    ePool = poEvent->GetPoolID();
    u16Entry = poEvent->GetPoolEntryID();
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::receiveRS232Message(char* pszBuf, uint16_t u16Size) {
    TSEventC* poEvent = Queue(TSEventC::TT_COMStr).popEvent(0);
    if (poEvent == nullptr) {
        return RESULT_UNAVAILABLE;
    }
    // The event has already left the queue, so a refused text is lost. A text of 5 characters
    // needs a size of 6.
    if (u16Size < poEvent->GetStrLength() + 1) {
        delete poEvent;
        return RESULT_BAD_ARGUMENT;
    }
    unsigned u32Len = 0;
    (void)poEvent->CopyCOMString(pszBuf, u16Size, u32Len);
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::GetEventTimer(char& cId) {
    TSEventC* poEvent = Queue(TSEventC::TT_Timer).popEvent(0);
    if (poEvent == nullptr) {
        return RESULT_UNAVAILABLE;
    }
    cId = static_cast<char>(poEvent->GetTimerId() & 0xFFu);
    delete poEvent;
    return RESULT_SUCCESS;
}

short EventMgrC::SetEventTimer(long lPeriodMs, bool bPeriodic, char& cId) {
    if (lPeriodMs < 1) {
        return RESULT_BAD_ARGUMENT;
    }
    cId = 0;
    // Held until the slot is filled, so two callers cannot pick the same free slot.
    ScopedLockC oLock(m_pTimerLock.get());
    uint32_t u32Slot = 0;
    for (uint32_t i = 0; i < TIMER_SLOTS; ++i) {
        if (m_au32TimerIds[i] == 0) {
            // Slots count from 1, which leaves 0 to mean that none is free.
            u32Slot = i + 1;
            break;
        }
    }
    if (u32Slot == 0) {
        return RESULT_UNAVAILABLE;
    }
    // A period beyond 32 bits is beyond the platform's longest period too, so it is refused.
    const uint32_t u32Period =
        static_cast<unsigned long>(lPeriodMs) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lPeriodMs);
    // The callback carries the slot because the timer id is known only once SetTimer returns.
    // Firing does not free the slot, even for a one-shot timer.
    const uint32_t u32TimerId = platform::SetTimer(
        u32Period, m_u16TimerResolution, bPeriodic ? platform::TimerKind::kPeriodic : platform::TimerKind::kOneShot,
        [u32Slot](uint32_t u32Id) { TimerProc(u32Id, u32Slot); });
    if (u32TimerId == 0) {
        return RESULT_UNAVAILABLE;
    }
    m_au32TimerIds[u32Slot - 1] = u32TimerId;
    cId = static_cast<char>(u32Slot);
    ++m_u32TimerCount;
    return RESULT_SUCCESS;
}

short EventMgrC::ResetEventTimer(char cId) {
    ScopedLockC oLock(m_pTimerLock.get());
    // Through unsigned char a negative id such as -1 becomes 255 and fails the range check.
    const int nSlot = static_cast<unsigned char>(cId);
    if (nSlot < 1 || nSlot > static_cast<int>(TIMER_SLOTS)) {
        return TIMER_INVALID;
    }
    const int nCode = platform::KillTimer(m_au32TimerIds[nSlot - 1]);
    // The slot is released only when the kill succeeds; after an error it stays taken.
    if (nCode == platform::kTimerNoError) {
        m_au32TimerIds[nSlot - 1] = 0;
        --m_u32TimerCount;
        return RESULT_SUCCESS;
    }
    return nCode == platform::kTimerBadId ? TIMER_INVALID : TIMER_KILL_FAILED;
}

void EventMgrC::TimerProc(uint32_t /*u32TimerId*/, uint32_t u32Slot) {
    if (!s_bLive.load()) {
        return;
    }
    // The event carries the slot number, the same id that SetEventTimer gave the host, not the
    // platform's timer id.
    TSTimerEventC oTimer(static_cast<uint16_t>(u32Slot));
    (void)s_poInstance->SendEvent(oTimer);
}
