#pragma once
// "KBD1:", the two keys. A read returns the key bits: bit 0 the power key, bit 1 the function
// key. Tests set the state the keypad reports, or a person or a program writes key actions to the
// keypad's FIFO.

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kKeypadRead = 0xB0078;  // no input, output u32 key bits
constexpr uint32_t kKeyPower = 0x1;
constexpr uint32_t kKeyFunction = 0x2;

// The key bits every read reports from now on (0, no key held, until set).
void SetKeypadState(uint32_t nKeyBits);

// The keypad's far end: a FIFO (made by the host) that a platform thread reads, one key action a
// line: "<key> down", "<key> up" or "<key> hold <ms>" (down, a pause of ms on the process clock,
// up; ms in decimal digits, at most 600000), the key being "power", "function" or "both". Other
// lines are printed ("KBD1 fifo: not a key action: ...") and skipped. The thread waits through
// the platform, so a virtual clock sees it idle. False when a reader runs already or the FIFO
// cannot be opened.
[[nodiscard]] bool AttachKeypadFifo(const std::string& sPath);
// Ends the reader, also in the middle of a hold (whose keys are then released); the FIFO itself
// stays.
void DetachKeypadFifo();

}  // namespace platform
