#include "platform/CriticalSection.h"

#include "Core.h"

namespace platform {

CriticalSection::CriticalSection() = default;

void CriticalSection::TakeOwnership(std::thread::id idSelf) {
    m_idOwner.store(idSelf, std::memory_order_relaxed);
    m_nRecursion = 1;
}

void CriticalSection::Lock() {
    const auto idSelf = std::this_thread::get_id();
    if (m_idOwner.load(std::memory_order_relaxed) == idSelf) {
        ++m_nRecursion;
        return;
    }
    uint32_t nFree = STATE_FREE;
    if (m_nState.compare_exchange_strong(nFree, STATE_HELD, std::memory_order_acquire)) {
        TakeOwnership(idSelf);
        return;
    }
    bool bWokenBefore = false;
    for (;;) {
        WaiterT oWaiter;
        oWaiter.bCounted = detail::tl_bPlatformThread;
        std::unique_lock<std::mutex> lk(m_mtxWait);
        // Marked waited before the try, so that the unlock that frees it looks at the queue.
        if (m_nState.exchange(STATE_HELD_WAITED, std::memory_order_acquire) == STATE_FREE) {
            TakeOwnership(idSelf);
            return;
        }
        if (bWokenBefore) {
            m_dqWaiters.push_front(&oWaiter);
        } else {
            m_dqWaiters.push_back(&oWaiter);
        }
        // Blocked: idle for the virtual clock until an unlock wakes this thread.
        if (oWaiter.bCounted) {
            auto& core = detail::Core::Get();
            std::lock_guard<std::mutex> lkCore(core.Lock());
            core.MarkIdleLocked();
        }
        oWaiter.cv.wait(lk, [&] { return oWaiter.bWoken; });
        bWokenBefore = true;
    }
}

bool CriticalSection::TryLock() {
    const auto idSelf = std::this_thread::get_id();
    if (m_idOwner.load(std::memory_order_relaxed) == idSelf) {
        ++m_nRecursion;
        return true;
    }
    uint32_t nFree = STATE_FREE;
    if (!m_nState.compare_exchange_strong(nFree, STATE_HELD, std::memory_order_acquire)) {
        return false;
    }
    TakeOwnership(idSelf);
    return true;
}

void CriticalSection::Unlock() {
    if (m_idOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return;  // not the owner: ignored, as an unbalanced unlock must not corrupt the lock
    }
    if (--m_nRecursion > 0) {
        return;
    }
    m_idOwner.store(std::thread::id(), std::memory_order_relaxed);
    if (m_nState.exchange(STATE_FREE, std::memory_order_release) != STATE_HELD_WAITED) {
        return;
    }
    // Wake one waiter; it is counted busy before this unlock returns. The notification is given
    // under the waiters' lock, since the waiter's record lives on its stack only while it waits.
    std::lock_guard<std::mutex> lk(m_mtxWait);
    if (m_dqWaiters.empty()) {
        return;
    }
    WaiterT* pWaiter = m_dqWaiters.front();
    m_dqWaiters.pop_front();
    pWaiter->bWoken = true;
    if (pWaiter->bCounted) {
        auto& core = detail::Core::Get();
        std::lock_guard<std::mutex> lkCore(core.Lock());
        core.MarkBusyLocked();
    }
    pWaiter->cv.notify_one();
}

}  // namespace platform
