#include "platform/CriticalSection.h"

#include "Core.h"

namespace platform {

CriticalSection::CriticalSection() = default;

void CriticalSection::Lock() {
    const auto idSelf = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_mtx);
    if (m_nRecursion > 0 && m_idOwner == idSelf) {
        ++m_nRecursion;
        return;
    }
    if (m_nRecursion == 0 && !m_bHandoff && m_nWaiting == 0) {
        m_idOwner = idSelf;
        m_nRecursion = 1;
        return;
    }
    // Blocked: count as idle for the virtual clock; the unlocker hands the lock over in ticket
    // order and counts this thread busy again on its behalf.
    const uint64_t nTicket = m_nNextTicket++;
    ++m_nWaiting;
    const bool bCounted = detail::tl_bPlatformThread;
    m_dqCounted.push_back(bCounted);
    if (bCounted) {
        auto& core = detail::Core::Get();
        std::lock_guard<std::mutex> lkCore(core.Lock());
        core.MarkIdleLocked();
    }
    m_cv.wait(lk, [&] { return m_bHandoff && m_nServing == nTicket; });
    m_bHandoff = false;
    --m_nWaiting;
    m_idOwner = idSelf;
    m_nRecursion = 1;
}

bool CriticalSection::TryLock() {
    const auto idSelf = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(m_mtx);
    if (m_nRecursion > 0 && m_idOwner == idSelf) {
        ++m_nRecursion;
        return true;
    }
    if (m_nRecursion == 0 && !m_bHandoff && m_nWaiting == 0) {
        m_idOwner = idSelf;
        m_nRecursion = 1;
        return true;
    }
    return false;
}

void CriticalSection::Unlock() {
    std::lock_guard<std::mutex> lk(m_mtx);
    if (m_nRecursion == 0 || m_idOwner != std::this_thread::get_id()) {
        return;  // not the owner: ignored, as an unbalanced unlock must not corrupt the lock
    }
    if (--m_nRecursion > 0) {
        return;
    }
    m_idOwner = std::thread::id();
    if (m_nWaiting > 0) {
        m_nServing = m_nNextTicket - m_nWaiting;
        m_bHandoff = true;
        const bool bCounted = m_dqCounted.front();
        m_dqCounted.pop_front();
        if (bCounted) {
            auto& core = detail::Core::Get();
            std::lock_guard<std::mutex> lkCore(core.Lock());
            core.MarkBusyLocked();
        }
        m_cv.notify_all();
    }
}

}  // namespace platform
