/*
 * Runs a function on a host thread and lets others wait for its end through the platform's wait
 * core. The running flag, changed under the core lock, is what waiters test, and the core is told
 * of each start and end. The state is shared between the Thread object and the running lambda, so
 * it outlives the object when a thread is detached.
 */
#include "platform/Thread.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "Core.h"
#include "platform/Debug.h"

namespace platform {

namespace {
std::atomic<uint32_t> g_nDetached{0};
std::atomic<uint32_t> g_nNextId{1};
}  // namespace

struct Thread::StateT final : Waitable {
    ~StateT() override = default;
    // A thread that was never started counts as signalled, so Join on it succeeds at once.
    bool IsSignalledLocked() const override { return !bRunning; }
    using Waitable::SignalledLocked;

    bool bRunning = false;  // guarded by the wait lock
    uint32_t nId = 0;
    std::thread thread;     // owned by the Thread object's thread of control
};

Thread::Thread() : m_pState(std::make_shared<StateT>()) {}

// Does not wait for a running body: a finished thread is joined, a running one is detached.
Thread::~Thread() { JoinOrDetach(0); }

bool Thread::Start(std::function<void()> fnBody) {
    auto& core = detail::Core::Get();
    {
        std::lock_guard<std::mutex> lk(core.Lock());
        if (m_pState->bRunning) {
            return false;
        }
    }
    if (m_pState->thread.joinable()) {
        // The earlier run has ended, but its std::thread must be joined first; assigning over a
        // joinable one terminates the process.
        m_pState->thread.join();
    }
    {
        std::lock_guard<std::mutex> lk(core.Lock());
        // Set before the host thread exists, so a Join right after Start cannot mistake it for
        // finished.
        m_pState->bRunning = true;
        m_pState->nId = g_nNextId.fetch_add(1);
        core.ThreadStartingLocked();
    }
    std::shared_ptr<StateT> pState = m_pState;
    try {
        m_pState->thread = std::thread([pState, fn = std::move(fnBody)]() {
            detail::tl_bPlatformThread = true;
            // An exception leaving a std::thread's function would terminate the process, so it is
            // logged and the thread ends normally.
            try {
                fn();
            } catch (const std::exception& e) {
                DebugPrintf("platform::Thread %u, uncaught exception: %s\n", pState->nId, e.what());
            } catch (...) {
                DebugPrintf("platform::Thread %u, uncaught exception\n", pState->nId);
            }
            auto& c = detail::Core::Get();
            std::lock_guard<std::mutex> lk(c.Lock());
            pState->bRunning = false;
            pState->SignalledLocked();
            c.ThreadEndedLocked();
        });
    } catch (const std::system_error&) {
        // No thread came into being to do this, so the start is taken back here.
        std::lock_guard<std::mutex> lk(core.Lock());
        m_pState->bRunning = false;
        core.ThreadEndedLocked();
        return false;
    }
    return true;
}

bool Thread::IsRunning() const {
    std::lock_guard<std::mutex> lk(detail::Core::Get().Lock());
    return m_pState->bRunning;
}

bool Thread::Join(uint32_t nTimeoutMs) {
    if (!WaitOne(*m_pState, nTimeoutMs)) {
        return false;
    }
    // After the wait only the last steps of the host thread remain. A thread joining itself would
    // raise an error, hence the id check.
    if (m_pState->thread.joinable() && m_pState->thread.get_id() != std::this_thread::get_id()) {
        m_pState->thread.join();
    }
    return true;
}

bool Thread::JoinOrDetach(uint32_t nTimeoutMs) {
    if (Join(nTimeoutMs)) {
        return true;
    }
    if (m_pState->thread.joinable()) {
        m_pState->thread.detach();
        g_nDetached.fetch_add(1);
    }
    // The detached thread keeps the old state; this object gets a fresh one.
    m_pState = std::make_shared<StateT>();
    return false;
}

// Refers to the current state; once JoinOrDetach has detached, a new call is needed to get the
// fresh one.
Waitable& Thread::Handle() { return *m_pState; }

uint32_t Thread::Id() const { return m_pState->nId; }

uint32_t Thread::DetachedCount() { return g_nDetached.load(); }

bool Thread::OnPlatformThread() { return detail::tl_bPlatformThread; }

}  // namespace platform
