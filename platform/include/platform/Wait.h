#pragma once
// Waitable kernel objects and the waits over them. A wait is satisfied atomically: when several
// objects are signalled the lowest index wins and only that object is consumed (an auto-reset
// event is reset, a manual-reset event, a message queue or a thread is not). Objects that the host
// signals (a socket's readability) name a descriptor instead: a wait that holds one polls it in
// the host beside the platform objects, and the host wakes the waiting thread itself.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

namespace detail {
struct Waiter;
class Core;
}  // namespace detail

class Waitable {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

protected:
    virtual ~Waitable();
    friend class detail::Core;
    // Both are called with the platform's wait lock held.
    [[nodiscard]] virtual bool IsSignalledLocked() const = 0;
    virtual void ConsumeLocked();
    // For an object that the host signals: the descriptor that a wait polls for it, with the poll
    // events, or -1 (the default) while there is none to poll. A wait whose poll finds the
    // descriptor ready returns the object's index. Called with the wait lock held.
    [[nodiscard]] virtual int PollDescriptorLocked(short& nEvents) const;
    // Call with the wait lock held after the object became signalled: satisfies the waits on it.
    void SignalledLocked();

private:
    std::vector<detail::Waiter*> m_vWaiters;  // guarded by the wait lock
    int m_nPolls = 0;  // waits polling the descriptor now; guarded by the wait lock
};

// Returns the index of the lowest signalled object (consuming only that one) or kWaitTimeout.
// nTimeoutMs 0 tests without blocking; kInfinite waits without a time-out.
[[nodiscard]] int WaitAny(std::span<Waitable* const> aObjects, uint32_t nTimeoutMs);
[[nodiscard]] int WaitAny(std::initializer_list<Waitable*> aObjects, uint32_t nTimeoutMs);
// Returns true when the object was signalled (and consumed) within the time-out.
[[nodiscard]] bool WaitOne(Waitable& oObject, uint32_t nTimeoutMs);

// Marks the calling platform thread as idle for the life of the object, for back ends that block
// in the host OS (poll, accept) rather than in a platform wait, so a virtual clock does not wait
// for them.
class IdleScope {
public:
    IdleScope();
    ~IdleScope();
    IdleScope(const IdleScope&) = delete;
    IdleScope& operator=(const IdleScope&) = delete;
};

}  // namespace platform
