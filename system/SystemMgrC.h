#pragma once
// The spine of the library: the exported lifecycle forwards here. Init creates and initialises
// the managers in a fixed order, Start starts their threads, Stop ends the system thread and the
// housekeeping timer, Cleanup empties the event manager and Destroy frees what is ever freed.
// Its own work: the system thread (storage-card mount notices, the card's folders and
// gbSDCardReady, the temperature request), the static-LED thread with its blink timer, and the
// 3000 ms housekeeping timer (power LEDs, a memory report every two minutes).
// Threads: Init, Start, Stop, Cleanup and Destroy run on the host's thread and must not overlap;
// the timer procedures run on the platform timer thread; SetStaticLed and SetStaticLedPeriod on
// the static recorder's callers. No lock: the values shared across threads are atomic.

#include <atomic>
#include <cstdint>
#include <memory>

#include "interface/DruvTypes.h"

namespace platform {
class Event;
class MessageQueue;
class Thread;
}  // namespace platform

// 1 once a storage card has been mounted and its two folders exist (also when making one failed);
// 0 after any volume was dismounted. Written only by the system thread.
extern std::atomic<uint8_t> gbSDCardReady;

class SystemMgrC {
public:
    // The singleton, created on first use (no lock; the first call comes from the facade's Init).
    static SystemMgrC* getInstance();
    // Ends the timers and threads that SystemMgrC started, then frees the event manager, the
    // device services and the singleton. What a thread that could not be ended still uses is
    // kept.
    static void Destroy();

    // Creates and initialises every manager; false only when the device services or the event
    // manager cannot be initialised.
    bool Init();
    // Starts every thread; false at once when the display thread, SysMgrStart or the key thread
    // cannot be started.
    bool Start();
    // True.
    bool Run();
    // Stops the GNSS board links and then SysMgrStop; false when a link could not be stopped.
    bool Stop();
    // Empties the event manager (EventMgrC::Cleanup); true.
    bool Cleanup();
    // EventMgrC::GetVornMsg: 0 and the oldest message code, or 20 when there is none.
    [[nodiscard]] short GetVornMsg(EVENT_TYPE& eMsg);

    // Creates the storage-notice queue, the events, the system and static-LED threads and the
    // housekeeping timer. False when the queue cannot be registered or a thread cannot be
    // created; what was created before stays.
    bool SysMgrStart();
    // Kills the housekeeping timer and ends the system thread (2000 ms, then it is left to run
    // detached); closes the notice queue and the stop event. True.
    bool SysMgrStop();

    // 0 starts (or restarts) the blink timer at the blink period; any other value stops it.
    void SetStaticLed(uint32_t u32Stop);
    void SetStaticLedPeriod(float fSeconds);

    // The storage card's free bytes for the caller, its size and its total free bytes; all 0
    // when they cannot be read. Returns 0.
    [[nodiscard]] short GetStorageCardSpace(uint64_t& u64FreeToCaller, uint64_t& u64Total, uint64_t& u64TotalFree);
    // The storage card's total free bytes (0 when unknown). Returns 0.
    [[nodiscard]] short GetStorageCardFreeSpace(uint64_t& u64TotalFree);

    // Timer procedures, on the platform timer thread.
    static void HousekeepingTimerProc(uint32_t u32TimerId);
    static void StaticLedTimerProc(uint32_t u32TimerId);

    SystemMgrC(const SystemMgrC&) = delete;
    SystemMgrC& operator=(const SystemMgrC&) = delete;

private:
    // The handles the system thread waits on; the thread holds its own references, so closing
    // them here never frees what a thread left running still uses.
    struct SystemThreadHandlesT;

    SystemMgrC();
    ~SystemMgrC();

    static void SysMgrThreadProc(std::shared_ptr<SystemThreadHandlesT> pHandles);
    void StaticLedThreadProc();
    // Ends the static-LED thread; true when it ended in time.
    bool StopStaticLedThread();

    static SystemMgrC* s_poInstance;

    std::unique_ptr<platform::Thread> m_hSystemMgrThread;   // null when not running
    std::unique_ptr<platform::Thread> m_hStaticLedThread;
    std::shared_ptr<SystemThreadHandlesT> m_pSystemHandles;  // stop event, notice queue, battery, temperature
    std::shared_ptr<platform::Event> m_hBatQueryEvent;      // "BAT_QUERY_EVENT"
    std::shared_ptr<platform::Event> m_hTempEvent;          // "TEMP_EVENT"
    std::shared_ptr<platform::Event> m_hStaticLedStartEvent;
    std::shared_ptr<platform::Event> m_hStaticLedStopEvent;  // ends the static-LED thread at Destroy
    uint32_t m_u32HousekeepingTimerId = 0;
    bool m_bSystemThreadLeft = false;  // the system thread did not end in time and still runs
    std::atomic<uint32_t> m_u32BlinkTimerId{0};  // 0 when no blink timer runs
    std::atomic<float> m_fBlinkPeriod{0.0f};     // seconds
};
