/*
 * Provides elapsed milliseconds, UTC and sleeping on top of the wait core. UTC is a raw reading
 * plus an offset: the raw part is the system clock, or a start value plus virtual milliseconds
 * while a VirtualClock is installed. Setting the time moves only the offset, so NowMs and pending
 * waits are unaffected.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

#include "Core.h"

namespace platform {

namespace {
std::atomic<int64_t> g_nUtcOffsetMs{0};     // moved by SetUtcMs
std::atomic<int64_t> g_nVirtualStartUtc{0};  // UTC at virtual time 0
std::atomic<bool> g_bVirtualInstalled{false};

int64_t RawUtcMs() {
    auto& core = detail::Core::Get();
    if (core.IsVirtual()) {
        return g_nVirtualStartUtc.load() + static_cast<int64_t>(core.NowMs());
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

uint64_t NowMs() { return detail::Core::Get().NowMs(); }

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks still gives the
// interval across one wrap.
uint32_t TickCount() { return static_cast<uint32_t>(NowMs()); }

int64_t UtcMs() { return RawUtcMs() + g_nUtcOffsetMs.load(); }

SystemTimeT UtcSystemTime() { return MsToSystemTime(UtcMs()); }

// At a raw time of 1000, setting 5000 stores an offset of 4000; at raw 1500, UtcMs then gives
// 5500.
void SetUtcMs(int64_t nUtcMs) { g_nUtcOffsetMs.store(nUtcMs - RawUtcMs()); }

bool SetUtcSystemTime(const SystemTimeT& stUtc) {
    int64_t nMs = 0;
    if (!SystemTimeToMs(stUtc, nMs)) {
        return false;
    }
    SetUtcMs(nMs);
    return true;
}

// With no objects to wait on, only the timeout ends the wait; on a virtual clock that takes an
// Advance.
void Sleep(uint32_t nMs) {
    if (nMs == 0) {
        return;
    }
    (void)detail::Core::Get().Wait({}, nMs);
}

VirtualClock::VirtualClock(int64_t nStartUtcMs) {
    g_bVirtualInstalled.store(true);
    // Start and offset are stored before InstallVirtual, because RawUtcMs uses the start as soon
    // as IsVirtual turns true.
    g_nVirtualStartUtc.store(nStartUtcMs);
    g_nUtcOffsetMs.store(0);
    detail::Core::Get().InstallVirtual();
}

VirtualClock::~VirtualClock() {
    detail::Core::Get().UninstallVirtual();
    g_nUtcOffsetMs.store(0);
    g_bVirtualInstalled.store(false);
}

void VirtualClock::Advance(uint64_t nMs) { detail::Core::Get().Advance(nMs); }

bool VirtualClock::Settle() { return detail::Core::Get().Settle(); }

uint64_t VirtualClock::Now() const { return detail::Core::Get().VirtualNow(); }

}  // namespace platform
