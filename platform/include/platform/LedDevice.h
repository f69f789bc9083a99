#pragma once
// "LED1:", the status LEDs. One request sets one LED to a mode; the driver keeps the last mode of
// each LED.

#include <cstdint>
#include <functional>

namespace platform {

constexpr uint32_t kLedSetMode = 0x80060004;  // input LedRequestT, no output

struct LedRequestT {
    uint32_t nLed = 0;   // 0 to 6
    uint32_t nMode = 0;  // 0 to 9, rendered by the driver
};
static_assert(sizeof(LedRequestT) == 8);

constexpr uint32_t kLedCount = 7;

// The last mode the driver received for nLed (0 before any request or for an unknown LED).
[[nodiscard]] uint32_t LedMode(uint32_t nLed);

// Called with each mode the driver receives (on the caller's thread, while the driver's lock is
// held: it must not call the driver). An empty function removes the listener.
using LedListenerFn = std::function<void(uint32_t nLed, uint32_t nMode)>;
void SetLedListener(LedListenerFn fnListener);

}  // namespace platform
