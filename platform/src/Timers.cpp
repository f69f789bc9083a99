/*
 * Runs one-shot and periodic callbacks from a single thread that is started by the first accepted
 * timer. Setting or killing a timer changes a map under a mutex and wakes that thread, which then
 * looks again for the earliest due time. Callbacks run one after another without the mutex held,
 * so they may set and kill timers themselves, and a slow one delays the others.
 */
#include "platform/Timers.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace platform {

namespace {

constexpr uint32_t kMinPeriodMs = 1;
constexpr uint32_t kMaxPeriodMs = 1000000;

// One timer thread for the process; it sleeps on the process clock until the earliest due timer.
class TimerServiceC {
public:
    static TimerServiceC& Get() {
        // Never destroyed: the timer thread runs until the process ends.
        static TimerServiceC* s_p = new TimerServiceC();
        return *s_p;
    }

    // Returns the new id, or 0 on failure. A requested test failure is used up first, even by a
    // call whose arguments would be refused anyway.
    uint32_t Set(uint32_t nDelayMs, TimerKind eKind, TimerCallback fn) {
        if (m_bFailNextCreate.exchange(false)) {
            return 0;
        }
        if (!fn || nDelayMs < kMinPeriodMs || nDelayMs > kMaxPeriodMs) {
            return 0;
        }
        uint32_t nId = 0;
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            StartThreadLocked();
            nId = m_nNextId++;
            m_mapTimers[nId] = TimerT{NowMs() + nDelayMs, nDelayMs, eKind, true, std::move(fn)};
        }
        // The thread may be sleeping towards a later due time, or without limit, and must
        // recompute its wait.
        m_oWake.Set();
        return nId;
    }

    // A forced code leaves the timer running. A one-shot that has fired can still be killed once,
    // since its entry stays in the map; a second kill gives kTimerBadId.
    int Kill(uint32_t nId) {
        int nCode = m_nFailNextKill.exchange(0);
        if (nCode != 0) {
            return nCode;
        }
        std::unique_lock<std::mutex> lk(m_mtx);
        if (m_mapTimers.erase(nId) == 0) {
            return kTimerBadId;
        }
        // From another thread, wait until a running callback of this timer has returned.
        const bool bOnTimerThread = m_bThreadStarted && std::this_thread::get_id() == m_idTimerThread;
        // A callback killing its own timer must not wait for itself to return. Other threads loop,
        // because the event covers callbacks of all timers and only m_nRunningId tells whether
        // this one is done.
        while (!bOnTimerThread && m_nRunningId == nId) {
            // Run needs the mutex to clear m_nRunningId, so it must be free during the wait.
            lk.unlock();
            (void)WaitOne(m_oCallbackIdle, kInfinite);
            lk.lock();
        }
        lk.unlock();
        m_oWake.Set();
        return kTimerNoError;
    }

    void FailNextCreate() { m_bFailNextCreate.store(true); }
    void FailNextKill(int nCode) { m_nFailNextKill.store(nCode); }

private:
    struct TimerT {
        uint64_t nDueMs;
        uint32_t nPeriodMs;
        TimerKind eKind;
        bool bActive;  // false once a one-shot fired
        TimerCallback fn;
    };

    TimerServiceC() = default;

    // The caller holds m_mtx, so Run cannot pass its first lock until Set has stored the timer.
    void StartThreadLocked() {
        if (!m_bThreadStarted) {
            m_bThreadStarted = true;
            (void)m_oThread.Start([this] { Run(); });
        }
    }

    void Run() {
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            // Recorded before any callback can run, so Kill recognises calls made from callbacks.
            m_idTimerThread = std::this_thread::get_id();
        }
        for (;;) {
            uint32_t nWaitMs = kInfinite;
            // 0 means no active timer, as ids begin at 1.
            uint32_t nDueId = 0;
            TimerCallback fn;
            {
                std::lock_guard<std::mutex> lk(m_mtx);
                const uint64_t nNow = NowMs();
                uint64_t nEarliest = UINT64_MAX;
                for (auto& [nId, t] : m_mapTimers) {
                    // The strict comparison gives equal due times to the lower id, since the map
                    // is ordered by id.
                    if (t.bActive && t.nDueMs < nEarliest) {
                        nEarliest = t.nDueMs;
                        nDueId = nId;
                    }
                }
                if (nDueId != 0 && nEarliest <= nNow) {
                    TimerT& t = m_mapTimers[nDueId];
                    if (t.eKind == TimerKind::kPeriodic) {
                        // Counting from the due time rather than from now prevents drift. With
                        // period 10 and due time 100, a run at 103 sets 110; a run at 125 finds
                        // 110 already past and sets 135.
                        t.nDueMs += t.nPeriodMs;
                        if (t.nDueMs <= nNow) {
                            t.nDueMs = nNow + t.nPeriodMs;  // skip periods missed while late
                        }
                    } else {
                        t.bActive = false;
                    }
                    // A copy, because the callback may kill its own timer and so erase the entry
                    // while still running.
                    fn = t.fn;
                    // Changed together with the event under the mutex, so Kill sees a matching
                    // pair.
                    m_nRunningId = nDueId;
                    m_oCallbackIdle.Reset();
                } else if (nDueId != 0) {
                    nWaitMs = static_cast<uint32_t>(std::min<uint64_t>(nEarliest - nNow, kMaxPeriodMs));
                }
            }
            if (fn) {
                fn(nDueId);
                std::lock_guard<std::mutex> lk(m_mtx);
                m_nRunningId = 0;
                m_oCallbackIdle.Set();
                // Searches again at once, since more timers may have come due in the meantime.
                continue;
            }
            (void)WaitOne(m_oWake, nWaitMs);
        }
    }

    std::mutex m_mtx;
    std::map<uint32_t, TimerT> m_mapTimers;  // guarded by m_mtx; killed ids are erased
    uint32_t m_nNextId = 1;                  // guarded by m_mtx; ids are never reused
    uint32_t m_nRunningId = 0;               // guarded by m_mtx
    bool m_bThreadStarted = false;           // guarded by m_mtx
    std::thread::id m_idTimerThread;         // guarded by m_mtx
    Event m_oWake{false, false};
    Event m_oCallbackIdle{true, true};
    Thread m_oThread;
    std::atomic<bool> m_bFailNextCreate{false};
    std::atomic<int> m_nFailNextKill{0};
};

}  // namespace

// The resolution argument has no effect.
uint32_t SetTimer(uint32_t nDelayMs, uint32_t /*nResolutionMs*/, TimerKind eKind, TimerCallback fnCallback) {
    return TimerServiceC::Get().Set(nDelayMs, eKind, std::move(fnCallback));
}

int KillTimer(uint32_t nTimerId) { return TimerServiceC::Get().Kill(nTimerId); }

void GetTimerCaps(uint32_t& nMinPeriodMs, uint32_t& nMaxPeriodMs) {
    nMinPeriodMs = kMinPeriodMs;
    nMaxPeriodMs = kMaxPeriodMs;
}

void FailNextTimerCreate() { TimerServiceC::Get().FailNextCreate(); }

void FailNextTimerKill(int nCode) { TimerServiceC::Get().FailNextKill(nCode); }

}  // namespace platform
