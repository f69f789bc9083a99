/*
 * Adds to the four traffic counters from twelve threads at once while another thread keeps reading
 * them, then compares the totals. An update lost between threads leaves a total short, and a value
 * read half-written can show up as a number that is no whole multiple of the chunk. Nothing is
 * reset here, so the exact totals hold only if the counters start at zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/TrafficCounters.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kChunk = 0xFFFFFF01u;  // close to 2^32, so that the counts cross it at once
constexpr int kAddsPerThread = 2000;
constexpr int kThreadsPerCounter = 3;
constexpr uint32_t kJoinMs = 60000;

TEST(TrafficCounters, CountEveryByteAddedByConcurrentLinkThreads) {
    void (*const apfnAdd[])(uint32_t) = {AddBaseNtripBytes, AddBaseRadioBytes, AddRoverNtripBytes, AddRoverRadioBytes};
    uint64_t (*const apfnGet[])() = {GetBaseNtripBytes, GetBaseRadioBytes, GetRoverNtripBytes, GetRoverRadioBytes};
    // The cast comes first so that the product is formed in 64 bits; 4294967041 * 2000 * 3 is
    // about 2.6e13.
    constexpr uint64_t kExpected = static_cast<uint64_t>(kChunk) * kAddsPerThread * kThreadsPerCounter;

    // A reader, as the packager thread reads while the links add: every value it sees is a whole
    // number of chunks and never goes back.
    std::atomic<bool> bStop{false};
    std::atomic<bool> bReaderOk{true};
    platform::Thread oReader;
    ASSERT_TRUE(oReader.Start([&] {
        uint64_t anLast[4] = {};
        while (!bStop.load()) {
            for (size_t i = 0; i < 4; ++i) {
                const uint64_t n = apfnGet[i]();
                if (n % kChunk != 0 || n < anLast[i] || n > kExpected) {
                    bReaderOk.store(false);
                }
                anLast[i] = n;
            }
        }
    }));

    std::vector<std::unique_ptr<platform::Thread>> vAdders;
    for (size_t i = 0; i < 4; ++i) {
        for (int t = 0; t < kThreadsPerCounter; ++t) {
            vAdders.push_back(std::make_unique<platform::Thread>());
            // The function pointer is copied into the lambda because i moves on while the thread
            // runs.
            ASSERT_TRUE(vAdders.back()->Start([pfnAdd = apfnAdd[i]] {
                for (int n = 0; n < kAddsPerThread; ++n) {
                    pfnAdd(kChunk);
                }
            }));
        }
    }
    for (auto& pThread : vAdders) {
        ASSERT_TRUE(pThread->Join(kJoinMs));
    }
    bStop.store(true);
    ASSERT_TRUE(oReader.Join(kJoinMs));

    EXPECT_TRUE(bReaderOk.load());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(apfnGet[i](), kExpected) << "counter " << i;
    }
}

}  // namespace
