/*
 * Reads the host's memory status once and checks ranges and relations, because the figures differ
 * from machine to machine.
 */
#include <gtest/gtest.h>

#include "platform/Memory.h"

TEST(Memory, ReportsLinuxFiguresClampedToSignedRange) {
    const platform::MemoryStatusT st = platform::GetMemoryStatus();
    EXPECT_GT(st.nTotalPhys, 0u);
    EXPECT_LE(st.nMemoryLoad, 100u);
    for (uint32_t n : {st.nTotalPhys, st.nAvailPhys, st.nTotalPageFile, st.nAvailPageFile, st.nTotalVirtual,
                       st.nAvailVirtual}) {
        // A value above 0x7FFFFFFF would turn negative here.
        EXPECT_GE(static_cast<int32_t>(n), 0);
    }
    EXPECT_LE(st.nAvailVirtual, st.nTotalVirtual);
}
