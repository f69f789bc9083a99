#pragma once
// A recursive lock: the owning thread may lock again and unlocks as often. A blocked locker counts
// as idle for the virtual clock, and ownership passes to the longest waiter on unlock.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

class CriticalSection {
public:
    CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock();
    [[nodiscard]] bool TryLock();
    void Unlock();

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::thread::id m_idOwner;   // guarded by m_mtx
    uint32_t m_nRecursion = 0;   // guarded by m_mtx
    uint64_t m_nNextTicket = 0;  // guarded by m_mtx: ticket of the next blocked locker
    uint64_t m_nServing = 0;     // guarded by m_mtx: ticket that owns the lock after a hand-off
    uint32_t m_nWaiting = 0;     // guarded by m_mtx
    bool m_bHandoff = false;     // guarded by m_mtx: the lock is reserved for ticket m_nServing
    std::deque<bool> m_dqCounted;  // guarded by m_mtx: per blocked ticket, a platform thread?
};

}  // namespace platform
