#pragma once
// The event hub behind the exported event operations. Seven FIFO queues of cloned events, one per
// TSEventC::TypeT 0 to 6 (queue 2 never receives one), a generic signal that every non-timer
// event raises, one wait over all of them, type-specific getters, and ten host timers whose
// expiries arrive as timer events.
// Threads: the host's threads produce (SendEvent, AddEvent) and consume (WaitOnEvent, getters);
// the platform timer thread produces timer events through TimerProc.
// Lifecycle: getInstance creates the queues; Init creates the locks, the signal event and the
// timer slots; Cleanup stops the timers and deletes the queued events, the locks and the signal
// event; DestroyInstance frees the queues and the singleton. The event and timer operations may
// be used only between Init and Cleanup.

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/CriticalSectionC.h"
#include "interface/DruvTypes.h"
#include "interface/EventQueueC.h"
#include "interface/TSEventC.h"
#include "platform/Event.h"

class EventMgrC {
public:
    // SendEvent results besides RESULT_BAD_ARGUMENT (type 2 or above 8).
    static constexpr short SEND_QUEUED = 1;           // queued, or the generic signal raised
    static constexpr short SEND_TIMER_PENDING = 0;    // a timer event of that id is already queued
    static constexpr short SEND_NO_TYPE = -1;         // TT_None
    // ResetEventTimer results besides RESULT_SUCCESS.
    static constexpr short TIMER_KILL_FAILED = 1;     // the platform refused for another reason
    static constexpr short TIMER_INVALID = 5;         // id outside 1..10, or an unknown platform timer
    // An output of WaitOnEvent that holds this on entry is left alone (see WaitOnEvent).
    static constexpr short WAIT_SKIP = 24;
    static constexpr uint32_t TIMER_SLOTS = 10;
    static constexpr uint32_t QUEUE_COUNT = 7;

    // The singleton, created (queues only) on first use; no lock.
    static EventMgrC* getInstance();
    // Frees the queues (not the events still in them) and the singleton; stops the host timers
    // first when Cleanup did not.
    static void DestroyInstance();

    // Creates the locks, the signal event and the timer slots. Always true.
    bool Init();
    // Stops the host timers, deletes every queued event, the locks and the signal event. True.
    bool Cleanup();

    // Queues a clone of the event by its type (the caller keeps its event):
    // 0, 1, 3, 4, 6: SEND_QUEUED, generic signal raised; 5: SEND_QUEUED, or SEND_TIMER_PENDING
    // when an event of that timer is already queued (no signal); 7: nothing queued, signal raised,
    // SEND_QUEUED; 2 or above 8: RESULT_BAD_ARGUMENT; 8: SEND_NO_TYPE.
    [[nodiscard]] short SendEvent(TSEventC& oEvent);
    // Builds and sends an event: type 0 a key event with code a (low 8 bits), type 6 a touch at
    // (a, b) (low 16 bits each), type 7 a message event with code 6; other types nothing. a and b
    // are truncated to 64-bit integers; NaN, infinities and values outside the 64-bit range count
    // as 0. c is not used.
    void AddEvent(TypeT eType, double dA, double dB, double dC);
    // Waits up to lTimeout ms (negative: no limit) for any queue or the generic signal; when
    // sSignal holds WAIT_SKIP on entry, the signal is left out of the wait. Returns
    // RESULT_UNAVAILABLE on time-out (no output written), else 0 with each queue output 0 (events
    // queued) or 20 (empty): key queue 0, touch 6, rs232 1, spare 2, pool 3, vornMsg 4, timer 5.
    // With bOverwriteAll false an output holding WAIT_SKIP keeps it, and a WAIT_SKIP signal output
    // ends the call there. Otherwise the signal output is 0 when the signal was raised since the
    // last consumption (which this call consumes), else 20.
    [[nodiscard]] short WaitOnEvent(long lTimeout, bool bOverwriteAll, short& sKey, short& sTouch, short& sRs232,
                                    short& sSpare, short& sPool, short& sVornMsg, short& sSignal, short& sTimer);
    // u16Key = 0, then waits up to lTimeout ms (negative: no limit): 0 and the key code, or
    // RESULT_NO_RESPONSE.
    [[nodiscard]] short GetKey(long lTimeout, uint16_t& u16Key);
    // Waits up to lTimeout ms (negative: no limit): 0 and x, y, or RESULT_NO_RESPONSE (untouched).
    [[nodiscard]] short GetTouch(long lTimeout, uint16_t& u16X, uint16_t& u16Y);
    // No wait: 0 and the oldest message code, or RESULT_UNAVAILABLE.
    [[nodiscard]] short GetVornMsg(EVENT_TYPE& eMsg);
    // No wait: 0 and the oldest pool change, or RESULT_UNAVAILABLE.
    [[nodiscard]] short getPoolMessage(SPL_POOL_SELECT& ePool, uint16_t& u16Entry);
    // No wait: 0 and the oldest serial text with its terminator in pszBuf; RESULT_UNAVAILABLE when
    // none; RESULT_BAD_ARGUMENT when u16Size is below the text length + 1 (that text is dropped).
    [[nodiscard]] short receiveRS232Message(char* pszBuf, uint16_t u16Size);
    // No wait: 0 and the id of the oldest fired timer (low 8 bits), or RESULT_UNAVAILABLE.
    [[nodiscard]] short GetEventTimer(char& cId);
    // Starts a platform timer in the first free slot 1..10: 0 and cId = the slot;
    // RESULT_BAD_ARGUMENT when lPeriodMs is below 1 (cId untouched); RESULT_UNAVAILABLE and cId 0
    // when no slot is free or the timer cannot be created. A fired one-shot keeps its slot until
    // ResetEventTimer.
    [[nodiscard]] short SetEventTimer(long lPeriodMs, bool bPeriodic, char& cId);
    // Kills the timer of slot cId and frees the slot: 0; TIMER_INVALID for an id outside 1..10 or
    // an unknown platform timer; TIMER_KILL_FAILED on another failure (the slot stays occupied).
    [[nodiscard]] short ResetEventTimer(char cId);
    // The platform timer callback: queues a timer event with the slot number as id, on the existing
    // singleton only, and only while the manager is live (between Init and Cleanup).
    static void TimerProc(uint32_t u32TimerId, uint32_t u32Slot);

    EventMgrC(const EventMgrC&) = delete;
    EventMgrC& operator=(const EventMgrC&) = delete;

private:
    EventMgrC() = default;
    ~EventMgrC() = default;

    // Clears the live flag and kills the timers of every occupied slot, under the timer lock.
    // Holds no queue lock: a kill waits for a running TimerProc, which takes a queue lock.
    void StopTimers();
    [[nodiscard]] EventQueueC& Queue(int nType) { return m_aoQueues[nType]; }
    void RaiseSignal();

    static EventMgrC* s_poInstance;
    // True between Init and Cleanup; TimerProc tests it before touching the manager.
    static std::atomic<bool> s_bLive;

    std::unique_ptr<CriticalSectionC> m_pTimerLock;   // guards the timer slots and Cleanup
    std::unique_ptr<CriticalSectionC> m_pSignalLock;  // guards m_u8Signal
    uint8_t m_u8Signal = 0;  // 1 when a non-timer event arrived since WaitOnEvent last consumed it
    std::unique_ptr<platform::Event> m_pSignalEvent;
    EventQueueC m_aoQueues[QUEUE_COUNT];
    uint32_t m_u32TimerCount = 0;                 // guarded by m_pTimerLock
    uint32_t m_au32TimerIds[TIMER_SLOTS] = {};    // guarded by m_pTimerLock; slot n at n - 1; 0 free
    uint16_t m_u16TimerResolution = 0;
};
