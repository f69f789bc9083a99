#pragma once
// The platform's wait core: one lock over every waitable object, the waits themselves, the
// process clock (real or virtual) and the count of platform threads that are not blocked in a
// platform wait, which lets the virtual clock advance only once the threads have settled. A wait
// over objects that name host descriptors blocks in the host's poll on them and on its thread's
// wake signal, which the core writes where it would notify a waiting thread otherwise.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/Wait.h"

namespace platform::detail {

struct Waiter {
    std::span<Waitable* const> aObjects;
    int nResult = kWaitTimeout;
    bool bDone = false;
    bool bCounted = false;  // the waiting thread counts toward the busy total
    bool bInfinite = true;
    uint64_t nDeadlineVirtualMs = 0;
    std::chrono::steady_clock::time_point tpDeadlineReal{};
    std::condition_variable cv;
    int fdWake = -1;       // a polling wait's wake signal; -1: the wait blocks on cv
    bool bWoken = false;   // the wake signal was written and not read yet
};

class Core {
public:
    static Core& Get();

    std::mutex& Lock() { return m_mtx; }

    int Wait(std::span<Waitable* const> aObjects, uint32_t nTimeoutMs);
    // Satisfies the waits registered on an object that became signalled (lock held).
    void SatisfyLocked(Waitable& oObject);
    // Returns once no wait polls the object's descriptor (lock held in lk): call it after the
    // object stopped naming the descriptor and its waits were woken, before the descriptor is
    // closed, so that no poll can reach a number the host hands out again.
    void WaitUnpolledLocked(std::unique_lock<std::mutex>& lk, const Waitable& oObject);

    // Busy accounting of platform threads (lock held).
    void ThreadStartingLocked() { ++m_nBusy; }
    void ThreadEndedLocked();
    void MarkIdleLocked();
    void MarkBusyLocked() { ++m_nBusy; }

    uint64_t NowMs() const;
    bool IsVirtual() const { return m_bVirtual; }
    void InstallVirtual();
    void UninstallVirtual();
    void Advance(uint64_t nMs);
    bool Settle();
    uint64_t VirtualNow() const;

private:
    Core();
    bool TrySatisfyLocked(Waiter& w);
    // Ends a wait; bNotify false when the waiting thread ends it itself.
    void FinishLocked(Waiter& w, bool bNotify = true);
    void NotifyLocked(Waiter& w);
    // The blocking part of a wait that polls host descriptors (lock held in lk).
    void PollLocked(std::unique_lock<std::mutex>& lk, Waiter& w);
    // The poll time-out of a polling wait, in ms (-1: none); and whether its time-out passed.
    int PollTimeoutLocked(const Waiter& w) const;
    bool TimedOutLocked(const Waiter& w) const;
    bool SettleLocked(std::unique_lock<std::mutex>& lk);

    mutable std::mutex m_mtx;
    std::vector<Waiter*> m_vWaiters;  // every blocked wait
    int m_nBusy = 0;                  // platform threads not blocked in a platform wait
    std::condition_variable m_cvIdle;
    std::condition_variable m_cvUnpolled;  // a descriptor's last poll ended
    std::atomic<bool> m_bVirtual{false};  // written under m_mtx; read without it by NowMs
    uint64_t m_nVirtualNowMs = 0;  // guarded by m_mtx
    const std::chrono::steady_clock::time_point m_tpStart;
};

// True on threads that the platform started (they count toward the busy total).
extern thread_local bool tl_bPlatformThread;

}  // namespace platform::detail
