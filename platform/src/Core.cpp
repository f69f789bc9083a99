#include "Core.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace platform::detail {

thread_local bool tl_bPlatformThread = false;

namespace {
// How long a step of the virtual clock waits in real time for busy platform threads to block.
// Threads normally block within milliseconds; the bound is wide so that a loaded machine (a
// parallel test run) still sees every step's effects before the next step.
constexpr auto kSettleBound = std::chrono::milliseconds(5000);
// How often a polling wait looks at its platform objects when its thread has no wake signal (the
// host refused the descriptor).
constexpr int kUnwokenSliceMs = 10;

// A thread's wake signal for its polling waits, and the poll table they reuse.
struct WakeSignalT {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<pollfd> vPoll;
    std::vector<size_t> vIndex;  // the object index of each polled descriptor
    WakeSignalT() = default;
    WakeSignalT(const WakeSignalT&) = delete;
    WakeSignalT& operator=(const WakeSignalT&) = delete;
    ~WakeSignalT() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};
thread_local WakeSignalT tl_oWake;
}  // namespace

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

void Core::FinishLocked(Waiter& w, bool bNotify) {
    w.bDone = true;
    for (Waitable* p : w.aObjects) {
        if (p != nullptr) {
            auto& v = p->m_vWaiters;
            v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        }
    }
    m_vWaiters.erase(std::remove(m_vWaiters.begin(), m_vWaiters.end(), &w), m_vWaiters.end());
    if (w.bCounted) {
        ++m_nBusy;
    }
    if (bNotify) {
        NotifyLocked(w);
    }
}

void Core::NotifyLocked(Waiter& w) {
    if (w.fdWake < 0) {
        w.cv.notify_one();
    } else if (!w.bWoken) {
        w.bWoken = true;
        const uint64_t n = 1;
        (void)!::write(w.fdWake, &n, sizeof(n));
    }
}

void Core::SatisfyLocked(Waitable& oObject) {
    // Oldest waiter first; stop as soon as the object is no longer signalled. A waiter on a
    // signalled object is always satisfied, and that takes it off the object's list.
    auto& v = oObject.m_vWaiters;
    while (!v.empty() && oObject.IsSignalledLocked()) {
        if (!TrySatisfyLocked(*v.front())) {
            break;
        }
    }
}

void Core::WaitUnpolledLocked(std::unique_lock<std::mutex>& lk, const Waitable& oObject) {
    m_cvUnpolled.wait(lk, [&oObject] { return oObject.m_nPolls == 0; });
}

void Core::MarkIdleLocked() {
    if (--m_nBusy <= 0) {
        m_cvIdle.notify_all();
    }
}

void Core::ThreadEndedLocked() { MarkIdleLocked(); }

int Core::Wait(std::span<Waitable* const> aObjects, uint32_t nTimeoutMs) {
    std::unique_lock<std::mutex> lk(m_mtx);
    // A wait that can be satisfied at once never blocks.
    bool bPolls = false;
    for (size_t i = 0; i < aObjects.size(); ++i) {
        Waitable* p = aObjects[i];
        if (p != nullptr && p->IsSignalledLocked()) {
            p->ConsumeLocked();
            return static_cast<int>(i);
        }
        short nEvents = 0;
        bPolls = bPolls || (p != nullptr && p->PollDescriptorLocked(nEvents) >= 0);
    }
    if (nTimeoutMs == 0 && !bPolls) {
        return kWaitTimeout;
    }
    Waiter w;
    w.aObjects = aObjects;
    w.bCounted = tl_bPlatformThread;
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
    if (bPolls) {
        PollLocked(lk, w);
        return w.nResult;
    }
    while (!w.bDone) {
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

void Core::PollLocked(std::unique_lock<std::mutex>& lk, Waiter& w) {
    WakeSignalT& o = tl_oWake;
    w.fdWake = o.fd;
    while (!w.bDone) {
        // The descriptors are asked for at each round: an object may stop naming one (a socket
        // that closes wakes its waits for that).
        o.vPoll.clear();
        o.vIndex.clear();
        for (size_t i = 0; i < w.aObjects.size(); ++i) {
            Waitable* p = w.aObjects[i];
            short nEvents = 0;
            const int fd = p != nullptr ? p->PollDescriptorLocked(nEvents) : -1;
            if (fd >= 0) {
                o.vPoll.push_back({fd, nEvents, 0});
                o.vIndex.push_back(i);
                ++p->m_nPolls;
            }
        }
        const size_t nDescriptors = o.vPoll.size();
        if (w.fdWake >= 0) {
            o.vPoll.push_back({w.fdWake, POLLIN, 0});
        }
        const int nMs = PollTimeoutLocked(w);
        lk.unlock();
        const int n = ::poll(o.vPoll.data(), o.vPoll.size(), nMs);
        lk.lock();
        for (size_t k = 0; k < nDescriptors; ++k) {
            if (--w.aObjects[o.vIndex[k]]->m_nPolls == 0) {
                m_cvUnpolled.notify_all();
            }
        }
        if (w.bWoken) {
            uint64_t nCount = 0;
            (void)!::read(w.fdWake, &nCount, sizeof(nCount));
            w.bWoken = false;
        }
        if (w.bDone) {
            break;
        }
        for (size_t k = 0; k < nDescriptors && n > 0; ++k) {
            if (o.vPoll[k].revents != 0) {
                w.nResult = static_cast<int>(o.vIndex[k]);
                FinishLocked(w, false);
                break;
            }
        }
        if (!w.bDone && n == 0 && TimedOutLocked(w)) {
            w.nResult = kWaitTimeout;
            FinishLocked(w, false);
        }
    }
}

int Core::PollTimeoutLocked(const Waiter& w) const {
    int nMs = -1;  // no time-out
    if (!w.bInfinite && m_bVirtual) {
        // The virtual clock's Advance ends timed waits; a test without waiting still polls once.
        nMs = m_nVirtualNowMs >= w.nDeadlineVirtualMs ? 0 : -1;
    } else if (!w.bInfinite) {
        const auto d = std::chrono::ceil<std::chrono::milliseconds>(w.tpDeadlineReal - std::chrono::steady_clock::now());
        nMs = static_cast<int>(std::max<int64_t>(0, d.count()));
    }
    if (w.fdWake < 0 && (nMs < 0 || nMs > kUnwokenSliceMs)) {
        nMs = kUnwokenSliceMs;
    }
    return nMs;
}

bool Core::TimedOutLocked(const Waiter& w) const {
    if (w.bInfinite) {
        return false;
    }
    return m_bVirtual ? m_nVirtualNowMs >= w.nDeadlineVirtualMs
                      : std::chrono::steady_clock::now() >= w.tpDeadlineReal;
}

void Core::InstallVirtual() {
    std::lock_guard<std::mutex> lk(m_mtx);
    auto tpNow = std::chrono::steady_clock::now();
    m_bVirtual = true;
    m_nVirtualNowMs = 0;
    for (Waiter* w : m_vWaiters) {
        if (!w->bInfinite) {
            auto nLeft = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(w->tpDeadlineReal - tpNow).count());
            w->nDeadlineVirtualMs = static_cast<uint64_t>(nLeft);
        }
        NotifyLocked(*w);
    }
}

void Core::UninstallVirtual() {
    std::lock_guard<std::mutex> lk(m_mtx);
    auto tpNow = std::chrono::steady_clock::now();
    for (Waiter* w : m_vWaiters) {
        if (!w->bInfinite) {
            uint64_t nLeft = w->nDeadlineVirtualMs > m_nVirtualNowMs ? w->nDeadlineVirtualMs - m_nVirtualNowMs : 0;
            w->tpDeadlineReal = tpNow + std::chrono::milliseconds(nLeft);
        }
        NotifyLocked(*w);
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
