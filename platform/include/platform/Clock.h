#pragma once
// The one process-wide clock: tick counts, UTC, sleeps and the time base of every wait with a
// time-out, serial read time-out and timer. The real clock is the default; a test installs a
// VirtualClock and advances it, so no test sleeps through a long time-out in real time.

#include <cstdint>

#include "platform/SystemTime.h"

namespace platform {

// Milliseconds since the clock started (never wraps).
[[nodiscard]] uint64_t NowMs();
// The device's 32-bit millisecond tick count (wraps after 49.7 days).
[[nodiscard]] uint32_t TickCount();
// UTC in milliseconds since 1970-01-01, including the offset set by SetUtcMs.
[[nodiscard]] int64_t UtcMs();
[[nodiscard]] SystemTimeT UtcSystemTime();
// Moves the clock's UTC offset so that UtcMs() reads nUtcMs now; the host's clock is untouched.
void SetUtcMs(int64_t nUtcMs);
// Returns false for a field out of range.
[[nodiscard]] bool SetUtcSystemTime(const SystemTimeT& stUtc);
// Blocks the calling thread for nMs on the process clock.
void Sleep(uint32_t nMs);

// Installs a virtual clock for the life of the object. Construct it before any thread or timer
// of the test starts, and destroy it after they ended. Only one may exist at a time.
class VirtualClock {
public:
    // nStartUtcMs: the UTC the clock reads at its start (2026-01-01 00:00:00 by default).
    explicit VirtualClock(int64_t nStartUtcMs = 1767225600000LL);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Moves time forward by nMs, stopping at every deadline on the way (waits with a time-out,
    // sleeps, timers). Before each step, and before returning, it waits (in real time, for at most
    // five seconds) until every thread that the platform started is blocked in a platform wait, so
    // the effects of each step are visible when Advance returns.
    void Advance(uint64_t nMs);
    // Waits, as Advance does, until the platform's threads are idle; returns false after the
    // real-time bound without reaching that state.
    bool Settle();
    [[nodiscard]] uint64_t Now() const;
};

}  // namespace platform
