/*
 * Drives the four traffic counters through a table of their add, reset and get functions. The
 * counters outlive a single test, so the first test expects them at zero and resets each one after
 * use, and the second needs that zero start for its exact values.
 */
#include "common/TrafficCounters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

struct CounterT {
    const char* pszName;
    void (*pfnAdd)(uint32_t);
    void (*pfnReset)();
    uint64_t (*pfnGet)();
};

const CounterT kCounters[] = {
    {"base NTRIP", AddBaseNtripBytes, ResetBaseNtripBytes, GetBaseNtripBytes},
    {"base radio", AddBaseRadioBytes, ResetBaseRadioBytes, GetBaseRadioBytes},
    {"rover NTRIP", AddRoverNtripBytes, ResetRoverNtripBytes, GetRoverNtripBytes},
    {"rover radio", AddRoverRadioBytes, ResetRoverRadioBytes, GetRoverRadioBytes},
};

TEST(TrafficCounters, PassFourGigabytesWithoutWrapping) {
    for (const CounterT& c : kCounters) {
        EXPECT_EQ(c.pfnGet(), 0u) << c.pszName;
        c.pfnAdd(0xFFFFFFFFu);
        EXPECT_EQ(c.pfnGet(), 0xFFFFFFFFull) << c.pszName;
        // The 32-bit maximum plus 1 is where a 32-bit count would fall back to 0.
        c.pfnAdd(1);
        EXPECT_EQ(c.pfnGet(), 0x100000000ull) << c.pszName;
        c.pfnAdd(0xFFFFFFFFu);
        EXPECT_EQ(c.pfnGet(), 0x1FFFFFFFFull) << c.pszName;
        c.pfnReset();
        EXPECT_EQ(c.pfnGet(), 0u) << c.pszName;
    }
}

TEST(TrafficCounters, AreIndependent) {
    for (size_t i = 0; i < std::size(kCounters); ++i) {
        // Adds 10, 20, 30 and 40, so a mixed-up counter shows by its value.
        kCounters[i].pfnAdd(static_cast<uint32_t>(10 * (i + 1)));
    }
    kCounters[1].pfnReset();
    EXPECT_EQ(GetBaseNtripBytes(), 10u);
    EXPECT_EQ(GetBaseRadioBytes(), 0u);
    EXPECT_EQ(GetRoverNtripBytes(), 30u);
    EXPECT_EQ(GetRoverRadioBytes(), 40u);
}

}  // namespace
