#pragma once
// Output rate codes of the sentence protocol and the greatest common divisor used to merge log
// periods. Pure functions; any thread may call them.

#include <cstdint>

// Seconds of an output rate code: codes 0-26 are periods from 0 to 3600 s (result 1); code 150
// is 0.05 s (20 per second) but gives result 0, so that callers rejecting result 0 reject it
// too; any other code gives 0 s and result 0. Codes 200 (answer once) and 201 (report on change)
// are no periods and are handled before any conversion.
// Returns 1 for a code of the table, else 0.
[[nodiscard]] int RateCodeToSeconds(uint32_t nCode, float& fSeconds);

// Greatest common divisor by halving (binary method); Gcd(0, b) = b, Gcd(a, 0) = a.
[[nodiscard]] uint32_t Gcd(uint32_t nA, uint32_t nB);
