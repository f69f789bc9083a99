#pragma once
// A recursive lock: the owning thread may lock again and unlocks as often. A free lock is taken
// with one atomic step, even while other threads wait for it, and an unlock that no thread waits
// for is one atomic step too, after which the lock's memory is not touched again. A blocked
// locker counts as idle for the virtual clock; an unlock wakes one waiter, the longest waiting,
// and counts it busy again on its behalf, so the clock never runs ahead of a thread about to run.
// A woken waiter that finds the lock taken again waits anew at the head of the queue.

#include <atomic>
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
    enum STATE : uint32_t { STATE_FREE, STATE_HELD, STATE_HELD_WAITED };

    // One blocked locker, on its own stack.
    struct WaiterT {
        std::condition_variable cv;
        bool bWoken = false;    // guarded by m_mtxWait: an unlock took it off the queue
        bool bCounted = false;  // a platform thread, counted idle while it waits
    };

    void TakeOwnership(std::thread::id idSelf);

    // STATE_HELD_WAITED: held, and lockers may be queued, so the unlock looks at the queue.
    std::atomic<uint32_t> m_nState{STATE_FREE};
    std::atomic<std::thread::id> m_idOwner;  // the owner; default id while free
    uint32_t m_nRecursion = 0;               // the owner's depth; touched by the owner only
    std::mutex m_mtxWait;                    // guards m_dqWaiters and the waiters' flags
    std::deque<WaiterT*> m_dqWaiters;        // blocked lockers, longest waiting first
};

}  // namespace platform
