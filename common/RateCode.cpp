/*
 * Turns output rate codes into seconds by table lookup and finds greatest common divisors by
 * halving and subtracting.
 */
#include "common/RateCode.h"

#include <iterator>

namespace {
// Seconds per rate code, indexed by the code.
constexpr float kRateSeconds[] = {0.0f,   0.1f,   0.2f,   0.5f,   1.0f,   2.0f,   3.0f,   4.0f,   5.0f,
                                  6.0f,   10.0f,  12.0f,  15.0f,  20.0f,  30.0f,  60.0f,  120.0f, 180.0f,
                                  240.0f, 300.0f, 360.0f, 600.0f, 720.0f, 900.0f, 1200.0f, 1800.0f, 3600.0f};
constexpr uint32_t kRate20Hz = 150;
}  // namespace

int RateCodeToSeconds(uint32_t nCode, float& fSeconds) {
    if (nCode < std::size(kRateSeconds)) {
        fSeconds = kRateSeconds[nCode];
        return 1;
    }
    // fSeconds is set on this path too, so callers must judge a code by the result, not by the
    // seconds.
    fSeconds = nCode == kRate20Hz ? 0.05f : 0.0f;
    return 0;
}

uint32_t Gcd(uint32_t nA, uint32_t nB) {
    if (nA == 0) {
        return nB;
    }
    if (nB == 0) {
        return nA;
    }
    uint32_t nFactor = 1;
    while (nA != 0 && nB != 0) {
        const bool bEvenA = nA % 2 == 0;
        const bool bEvenB = nB % 2 == 0;
        if (bEvenA && bEvenB) {
            nA /= 2;
            nB /= 2;
            nFactor *= 2;
        } else if (bEvenA) {
            nA /= 2;
        } else if (bEvenB) {
            nB /= 2;
        } else {
            // Both are odd here, so their difference is even and the next pass can halve it.
            // Gcd(12, 18) runs 6, 9 (factor 2), then 3, 9, then 6, 3, then 3, 3, then 0, 3, giving
            // 2 × 3 = 6.
            const uint32_t nSmaller = nA < nB ? nA : nB;
            nA = nA > nB ? nA - nB : nB - nA;
            nB = nSmaller;
        }
    }
    return nFactor * nB;
}
