#pragma once
// Threads with a join that has a time-out. There is no forced termination: a thread loop checks
// its stop flag and waits interruptibly; one that does not end in time is detached and counted.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Wait.h"

namespace platform {

class Thread {
public:
    Thread();
    ~Thread();  // detaches a thread that still runs (counted like JoinOrDetach)
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts fnBody on a new thread. Returns false when a thread already runs in this object or
    // the host refused to create one. A finished thread may be started again.
    [[nodiscard]] bool Start(std::function<void()> fnBody);
    // True between Start and the end of the body.
    [[nodiscard]] bool IsRunning() const;
    // Waits for the body to end; true when it ended within the time-out.
    [[nodiscard]] bool Join(uint32_t nTimeoutMs);
    // Join, and detach the thread when it did not end in time. Returns true when it ended.
    bool JoinOrDetach(uint32_t nTimeoutMs);
    // Signalled once the body has ended; for WaitAny.
    [[nodiscard]] Waitable& Handle();
    // A small number naming the thread in log lines (0 before the first Start).
    [[nodiscard]] uint32_t Id() const;

    // Threads detached because they did not end in time, since the process started.
    [[nodiscard]] static uint32_t DetachedCount();
    // True on a thread that the platform started.
    [[nodiscard]] static bool OnPlatformThread();

private:
    struct StateT;
    std::shared_ptr<StateT> m_pState;
};

}  // namespace platform
