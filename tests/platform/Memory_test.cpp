#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestSupport.h"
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

// Hosts whose memory does not fit the 32-bit fields: total minus available is still the memory
// in use, clamped only when that itself does not fit.
TEST(Memory, UsedMemoryStaysRightWhenTheTotalDoesNotFit) {
    struct CaseT {
        uint64_t nTotalKb;
        uint64_t nAvailKb;
        uint32_t nTotal;
        uint32_t nUsed;
    };
    constexpr uint64_t kGb = 1024 * 1024;  // in kB
    const CaseT aCases[] = {
        {24 * kGb, 23 * kGb, 0x7FFFFFFFu, 0x40000000u},   // 1 GB used of 24 GB
        {24 * kGb, 20 * kGb, 0x7FFFFFFFu, 0x7FFFFFFFu},   // 4 GB used: clamped
        {kGb, kGb / 2, 0x40000000u, 0x20000000u},          // fits: as read
        {kGb, 2 * kGb, 0x40000000u, 0u},                   // more available than the total
    };
    druvtest::TempDir oDir;
    const std::string sPath = oDir.Path() + "/meminfo";
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.nTotalKb);
        std::ofstream(sPath) << "MemTotal:       " << c.nTotalKb << " kB\nMemFree:        1000 kB\n"
                             << "MemAvailable:   " << c.nAvailKb << " kB\nSwapTotal:      " << c.nTotalKb
                             << " kB\nSwapFree:       " << c.nAvailKb << " kB\n";
        platform::SetMemInfoFile(sPath);
        const platform::MemoryStatusT st = platform::GetMemoryStatus();
        EXPECT_EQ(st.nTotalPhys, c.nTotal);
        EXPECT_EQ(st.nTotalPhys - st.nAvailPhys, c.nUsed);
        EXPECT_EQ(st.nTotalPageFile, c.nTotal);
        EXPECT_EQ(st.nTotalPageFile - st.nAvailPageFile, c.nUsed);
    }
    platform::SetMemInfoFile("");
}
