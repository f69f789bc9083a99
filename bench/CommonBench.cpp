// Throughput of the sentence checksums and the protocol sentence check, which run on every
// sentence received from the field software and every sentence sent to it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ProtocolText.h"

namespace {

// Bodies as the output builders make them (before the checksum is appended).
const std::vector<std::string>& OutputBodies() {
    // The function-local static is built on the first call and shared afterwards, so the timed
    // loops pay nothing for constructing the strings.
    static const std::vector<std::string> vBodies = {
        "$PQDUR,ACK,POS,0",
        "$PQDUR,TPV,1,2,003956.00,120419,4552.6540300000,-17030.0066800000,14.200,0.025,0.0,12,0.64",
        "$PQDUR,DOP,1.05,0.64,0.83,0.52,0.41",
        "$GNGGA,003956.00,4552.65403,S,17030.00668,E,1,12,0.64,14.2,M,1.8,M,,",
        "$PQDUR,DIR,1,3,200,a.txt,1024,153012.00,241299,250,Static Files,0,080910.00,010724,200,X.FW,"
        "3276800,101500.25,150324,",
    };
    return vBodies;
}

// Received sentences, complete with checksum and line end.
const std::vector<std::string>& ReceivedSentences() {
    // Built once by the lambda: three ready-made sentences plus the output bodies that pass the
    // prefix test below.
    static const std::vector<std::string> vSentences = [] {
        std::vector<std::string> v = {"$PQDUQ,CNF,0,200*24\r\n", "$PQDUS,CNF,rover,1*69\r\n",
                                      "$PQDUQ,GGA,100,8*25\r\n"};
        for (const std::string& sBody : OutputBodies()) {
            // The "$GNGGA" body fails this test and is left out; the other four get their
            // checksum, which gives seven sentences in all.
            if (sBody.starts_with("$PQDU")) {
                v.push_back(AppendNmeaChecksum(sBody));
            }
        }
        return v;
    }();
    return vSentences;
}

// Size of one pass over the list, without string terminators. The benchmarks multiply it by the
// iteration count after the loop, outside the timing.
int64_t TotalBytes(const std::vector<std::string>& vTexts) {
    int64_t n = 0;
    for (const std::string& s : vTexts) {
        n += static_cast<int64_t>(s.size());
    }
    return n;
}

// The reported rate is per input byte: the characters the call appends are not counted.
void BM_AppendNmeaChecksum(benchmark::State& state) {
    const std::vector<std::string>& vBodies = OutputBodies();
    for (auto _ : state) {
        for (const std::string& sBody : vBodies) {
            // Keeps the result alive for the optimizer, which could otherwise drop a call whose
            // value is unused.
            benchmark::DoNotOptimize(AppendNmeaChecksum(sBody));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes(vBodies));
}
BENCHMARK(BM_AppendNmeaChecksum);

void BM_NmeaChecksumHex(benchmark::State& state) {
    const std::vector<std::string>& vBodies = OutputBodies();
    for (auto _ : state) {
        for (const std::string& sBody : vBodies) {
            benchmark::DoNotOptimize(NmeaChecksumHex(sBody, 1));
        }
    }
    // The whole body length is counted, the same base as in the append benchmark, so the two rates
    // can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes(vBodies));
}
BENCHMARK(BM_NmeaChecksumHex);

void BM_IsValidProtocolSentence(benchmark::State& state) {
    const std::vector<std::string>& vSentences = ReceivedSentences();
    for (auto _ : state) {
        for (const std::string& s : vSentences) {
            // The sentence goes in as pointer and explicit length, so the size is cast to the
            // 32-bit type here.
            benchmark::DoNotOptimize(IsValidProtocolSentence(s.data(), static_cast<int32_t>(s.size())));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes(vSentences));
}
BENCHMARK(BM_IsValidProtocolSentence);

// A long file-transfer answer (about 2000 bytes), the largest sentence the protocol sends.
void BM_IsValidProtocolSentenceLong(benchmark::State& state) {
    // The 1900 in the header matches the 1900 'Z' characters after it; change both together.
    // Header and payload make 1941 characters before the checksum, built once outside the loop.
    const std::string s = AppendNmeaChecksum("$PQDUR,DLF,40,1,a.dat,\\Storage Card,1900," + std::string(1900, 'Z'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsValidProtocolSentence(s.data(), static_cast<int32_t>(s.size())));
    }
    // An iteration checks a single sentence, so its own size is the factor here.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_IsValidProtocolSentenceLong);

}  // namespace
