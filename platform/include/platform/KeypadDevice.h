#pragma once
// "KBD1:", the two keys. A read returns the key bits: bit 0 the power key, bit 1 the function
// key. Tests (and later the simulator) set the state the keypad reports.

#include <cstdint>

namespace platform {

constexpr uint32_t kKeypadRead = 0xB0078;  // no input, output u32 key bits
constexpr uint32_t kKeyPower = 0x1;
constexpr uint32_t kKeyFunction = 0x2;

// The key bits every read reports from now on (0, no key held, until set).
void SetKeypadState(uint32_t nKeyBits);

}  // namespace platform
