#pragma once
// Periodic and one-shot timers on the process clock. Ids are never reused. A fired one-shot stays
// valid (and inactive) until it is killed. A callback may kill its own timer; a kill from another
// thread waits until a running callback of that timer has returned. Callbacks run on the timer
// thread, one at a time.

#include <cstdint>
#include <functional>

namespace platform {

enum class TimerKind { kOneShot, kPeriodic };
using TimerCallback = std::function<void(uint32_t nTimerId)>;

constexpr int kTimerNoError = 0;
constexpr int kTimerBadId = 11;  // unknown or already killed id

// Returns the new id, or 0 when nDelayMs lies outside the device caps or no callback is given.
[[nodiscard]] uint32_t SetTimer(uint32_t nDelayMs, uint32_t nResolutionMs, TimerKind eKind,
                                TimerCallback fnCallback);
// Returns kTimerNoError, or kTimerBadId for an unknown or already killed id.
[[nodiscard]] int KillTimer(uint32_t nTimerId);
// The shortest and longest period the timers accept, in milliseconds.
void GetTimerCaps(uint32_t& nMinPeriodMs, uint32_t& nMaxPeriodMs);

// Test doors: the next SetTimer returns 0; the next KillTimer returns nCode (and kills nothing).
void FailNextTimerCreate();
void FailNextTimerKill(int nCode);

}  // namespace platform
