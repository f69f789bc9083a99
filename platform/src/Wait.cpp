#include "platform/Wait.h"

#include "Core.h"

namespace platform {

Waitable::~Waitable() = default;

void Waitable::ConsumeLocked() {}

int Waitable::PollDescriptorLocked(short& /*nEvents*/) const { return -1; }

// The caller must hold the core lock, as Thread does when its body ends.
void Waitable::SignalledLocked() { detail::Core::Get().SatisfyLocked(*this); }

int WaitAny(std::span<Waitable* const> aObjects, uint32_t nTimeoutMs) {
    return detail::Core::Get().Wait(aObjects, nTimeoutMs);
}

int WaitAny(std::initializer_list<Waitable*> aObjects, uint32_t nTimeoutMs) {
    return detail::Core::Get().Wait(std::span<Waitable* const>(aObjects.begin(), aObjects.size()),
                                    nTimeoutMs);
}

bool WaitOne(Waitable& oObject, uint32_t nTimeoutMs) {
    Waitable* p = &oObject;
    // The span has one element, so index 0 is the only success.
    return detail::Core::Get().Wait(std::span<Waitable* const>(&p, 1), nTimeoutMs) == 0;
}

IdleScope::IdleScope() {
    // Other threads are skipped here and in the destructor, which keeps the idle and busy marks
    // paired.
    if (detail::tl_bPlatformThread) {
        auto& core = detail::Core::Get();
        std::lock_guard<std::mutex> lk(core.Lock());
        core.MarkIdleLocked();
    }
}

IdleScope::~IdleScope() {
    if (detail::tl_bPlatformThread) {
        auto& core = detail::Core::Get();
        std::lock_guard<std::mutex> lk(core.Lock());
        core.MarkBusyLocked();
    }
}

}  // namespace platform
