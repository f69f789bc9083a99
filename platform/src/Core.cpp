/*
 * Blocks threads until an object is signalled or a deadline passes, under one mutex shared by
 * objects, waits and virtual time. Wait registers a stack-held Waiter with its objects and with
 * the core; SatisfyLocked, a real timeout or Advance then ends it through FinishLocked, which
 * unregisters it and wakes its thread. A platform thread leaves the busy count when it blocks and
 * is put back by whoever ends its wait. Advance uses that count to let threads settle between
 * steps.
 */
#include "Core.h"

#include <algorithm>

namespace platform::detail {

thread_local bool tl_bPlatformThread = false;

namespace {
// How long a step of the virtual clock waits in real time for busy platform threads to block.
// Threads normally block within milliseconds; the bound is wide so that a loaded machine (a
// parallel test run) still sees every step's effects before the next step.
constexpr auto kSettleBound = std::chrono::milliseconds(5000);
}

Core& Core::Get() {
    // Never destroyed: detached threads may still wait at process exit.
    static Core* s_pCore = new Core();
    return *s_pCore;
}

Core::Core() : m_tpStart(std::chrono::steady_clock::now()) {}

uint64_t Core::NowMs() const {
    if (m_bVirtual) {
        return VirtualNow();
    }
    auto d = std::chrono::steady_clock::now() - m_tpStart;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Takes the core's non-recursive mutex, so neither this nor NowMs on a virtual clock may be called
// with Lock() held.
uint64_t Core::VirtualNow() const {
    std::lock_guard<std::mutex> lk(m_mtx);
    return m_nVirtualNowMs;
}

// The lowest signalled index wins and only that object is consumed: with objects 1 and 2
// signalled, the result is 1 and object 2 is left untouched.
bool Core::TrySatisfyLocked(Waiter& w) {
    for (size_t i = 0; i < w.aObjects.size(); ++i) {
        Waitable* p = w.aObjects[i];
        if (p != nullptr && p->IsSignalledLocked()) {
            p->ConsumeLocked();
            w.nResult = static_cast<int>(i);
            FinishLocked(w);
            return true;
        }
    }
    return false;
}

void Core::FinishLocked(Waiter& w) {
    w.bDone = true;
    for (Waitable* p : w.aObjects) {
        if (p != nullptr) {
            auto& v = p->m_vWaiters;
            v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        }
    }
    m_vWaiters.erase(std::remove(m_vWaiters.begin(), m_vWaiters.end(), &w), m_vWaiters.end());
    // Counted busy here rather than when the thread resumes; otherwise Settle could see it as idle
    // while it is woken but has yet to run.
    if (w.bCounted) {
        ++m_nBusy;
    }
    w.cv.notify_one();
}

void Core::SatisfyLocked(Waitable& oObject) {
    // Oldest waiter first; stop as soon as the object is no longer signalled.
    std::vector<Waiter*> vWaiters = oObject.m_vWaiters;
    // Runs over a copy because FinishLocked erases from the object's own list. A wait that names
    // the object twice appears twice, hence the bDone test.
    for (Waiter* w : vWaiters) {
        if (!oObject.IsSignalledLocked()) {
            break;
        }
        if (!w->bDone) {
            TrySatisfyLocked(*w);
        }
    }
}

void Core::MarkIdleLocked() {
    if (--m_nBusy <= 0) {
        m_cvIdle.notify_all();
    }
}

void Core::ThreadEndedLocked() { MarkIdleLocked(); }

int Core::Wait(std::span<Waitable* const> aObjects, uint32_t nTimeoutMs) {
    std::unique_lock<std::mutex> lk(m_mtx);
    Waiter w;
    w.aObjects = aObjects;
    w.bCounted = tl_bPlatformThread;
    // A wait that can be satisfied at once never blocks.
    for (size_t i = 0; i < aObjects.size(); ++i) {
        Waitable* p = aObjects[i];
        if (p != nullptr && p->IsSignalledLocked()) {
            p->ConsumeLocked();
            return static_cast<int>(i);
        }
    }
    if (nTimeoutMs == 0) {
        return kWaitTimeout;
    }
    w.bInfinite = nTimeoutMs == kInfinite;
    if (!w.bInfinite) {
        w.nDeadlineVirtualMs = m_nVirtualNowMs + nTimeoutMs;
        w.tpDeadlineReal = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    }
    for (Waitable* p : aObjects) {
        if (p != nullptr) {
            p->m_vWaiters.push_back(&w);
        }
    }
    m_vWaiters.push_back(&w);
    if (w.bCounted) {
        MarkIdleLocked();
    }
    while (!w.bDone) {
        // Tested again on each pass: InstallVirtual and UninstallVirtual wake the waiters so that
        // they switch between an untimed and a timed wait.
        if (w.bInfinite || m_bVirtual) {
            // The virtual clock's Advance ends timed waits.
            w.cv.wait(lk);
        } else if (w.cv.wait_until(lk, w.tpDeadlineReal) == std::cv_status::timeout && !w.bDone &&
                   !m_bVirtual) {
            w.nResult = kWaitTimeout;
            FinishLocked(w);
        }
    }
    return w.nResult;
}

void Core::InstallVirtual() {
    std::lock_guard<std::mutex> lk(m_mtx);
    auto tpNow = std::chrono::steady_clock::now();
    m_bVirtual = true;
    m_nVirtualNowMs = 0;
    for (Waiter* w : m_vWaiters) {
        if (!w->bInfinite) {
            // The real time left becomes a deadline counted from virtual 0: 300 ms left gives 300,
            // and an overdue wait gives 0, which the next Advance ends.
            auto nLeft = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(w->tpDeadlineReal - tpNow).count());
            w->nDeadlineVirtualMs = static_cast<uint64_t>(nLeft);
        }
        w->cv.notify_one();
    }
}

void Core::UninstallVirtual() {
    std::lock_guard<std::mutex> lk(m_mtx);
    auto tpNow = std::chrono::steady_clock::now();
    for (Waiter* w : m_vWaiters) {
        if (!w->bInfinite) {
            // A deadline of 300 at virtual time 100 leaves 200 ms of real waiting. The comparison
            // comes first because the unsigned subtraction would wrap for a deadline already past.
            uint64_t nLeft = w->nDeadlineVirtualMs > m_nVirtualNowMs ? w->nDeadlineVirtualMs - m_nVirtualNowMs : 0;
            w->tpDeadlineReal = tpNow + std::chrono::milliseconds(nLeft);
        }
        w->cv.notify_one();
    }
    m_bVirtual = false;
}

bool Core::SettleLocked(std::unique_lock<std::mutex>& lk) {
    const int nSelf = tl_bPlatformThread ? 1 : 0;
    // Waiting releases the lock, which other threads need in order to block and be counted idle;
    // false means the bound ran out first.
    return m_cvIdle.wait_for(lk, kSettleBound, [&] { return m_nBusy <= nSelf; });
}

bool Core::Settle() {
    std::unique_lock<std::mutex> lk(m_mtx);
    return SettleLocked(lk);
}

// Steps from deadline to deadline: from 100, Advance(50) with waits due at 120 and 140 stops at
// 120, 140 and 150. A platform thread woken at 120 that then sleeps 10 ms is due at 130, and the
// same call stops there too.
void Core::Advance(uint64_t nMs) {
    std::unique_lock<std::mutex> lk(m_mtx);
    const uint64_t nTarget = m_nVirtualNowMs + nMs;
    for (;;) {
        // The result is ignored, so time moves on even if threads are still busy when the bound
        // ends.
        SettleLocked(lk);
        uint64_t nNext = nTarget;
        for (const Waiter* w : m_vWaiters) {
            if (!w->bInfinite && w->nDeadlineVirtualMs < nNext) {
                nNext = w->nDeadlineVirtualMs;
            }
        }
        m_nVirtualNowMs = std::max(m_nVirtualNowMs, nNext);
        // Collected first, because FinishLocked erases from m_vWaiters and would upset a loop over
        // it.
        std::vector<Waiter*> vDue;
        for (Waiter* w : m_vWaiters) {
            if (!w->bInfinite && w->nDeadlineVirtualMs <= m_nVirtualNowMs) {
                vDue.push_back(w);
            }
        }
        for (Waiter* w : vDue) {
            w->nResult = kWaitTimeout;
            FinishLocked(*w);
        }
        if (m_nVirtualNowMs >= nTarget) {
            break;
        }
    }
    SettleLocked(lk);
}

}  // namespace platform::detail
