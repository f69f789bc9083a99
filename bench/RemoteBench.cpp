// The remote protocol's hot paths: client sentences framed, parsed and acknowledged, in memory
// and through the UART link on an in-process line, and the round trip of one query.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchTempRoot.h"
#include "platform/Debug.h"
#include "platform/DevicePath.h"
#include "platform/PortMap.h"
#include "platform/SimSerial.h"
#include "remote/CmdMsgHandler.h"
#include "remote/HCXCmdDispatcherC.h"
#include "remote/SentenceFramerC.h"
#include "remote/UARTComm.h"

namespace {

const std::string kQuery = "$PQDUQ,XYZ,0,200*34\r\n";
const std::string kAck = "$PQDUR,ACK,XYZ,3*4F\r\n";

// The UART link started once for the whole program on "TTY3:" bound to an in-process line, with
// the command queue's consumer; the debug lines of every sentence are collected, not printed.
struct RemoteLinkT {
    RemoteLinkT() {
        sRoot = benchsupport::MakeTempRoot();
        platform::SetDeviceRoot(sRoot);
        std::ofstream(platform::PortMapPath()) << "TTY3: sim:cable\n";
        pLine = platform::SimSerialLine::Get("TTY3:");
        HCXCmdDispatcherC::getInstance()->Start();
        (void)UARTComm::getInstance()->Init();
        bStarted = UARTComm::getInstance()->Start();
    }
    // Reads from the far end until nBytes arrived; false after 5 s without them.
    bool Collect(size_t nBytes) {
        std::vector<uint8_t> v(nBytes);
        size_t nGot = 0;
        while (nGot < nBytes) {
            const size_t n = pLine->Read(std::span<uint8_t>(v.data() + nGot, nBytes - nGot), 5000);
            if (n == 0) {
                return false;
            }
            nGot += n;
        }
        return true;
    }

    std::string sRoot;
    std::shared_ptr<platform::SimSerialLine> pLine;
    bool bStarted = false;
    platform::DebugCapture oCapture;
};

RemoteLinkT& Link() {
    static RemoteLinkT* s_p = new RemoteLinkT();
    return *s_p;
}

// The library's own work per sentence: one framing pass over a burst, then the parse of each.
void BM_FrameAndParse(benchmark::State& state) {
    const size_t nBurst = static_cast<size_t>(state.range(0));
    std::string sBurst;
    for (size_t i = 0; i < nBurst; ++i) {
        sBurst += kQuery;
    }
    auto pFramer = std::make_unique<SentenceFramerC>();
    std::vector<ByteRangeT> vSentences;
    vSentences.reserve(SentenceFramerC::kMaxPieces);
    for (auto _ : state) {
        (void)pFramer->Feed(sBurst.data(), static_cast<uint32_t>(sBurst.size()), SentenceFramerC::kBufferBytes,
                            vSentences);
        for (const ByteRangeT& r : vSentences) {
            char cLetter = 0;
            std::string sType;
            std::vector<StringC> vFields;
            benchmark::DoNotOptimize(CmdMsgHandler::ParseMsg(std::string_view(r.pData, r.nLength), cLetter, sType, vFields));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nBurst));
}
BENCHMARK(BM_FrameAndParse)->Arg(1)->Arg(100);

// Bursts of queries written to "TTY3:", each acknowledged on the same line: framed by the UART
// reader, queued, judged by HandleMsg and answered. Reads on the link return after their 50 ms
// read time-out, which bounds the rate of small bursts. A burst stays within one link's share of
// the command queue (half of its ring), beyond which a flooding link's sentences are dropped.
void BM_LinkFrameParseAck(benchmark::State& state) {
    RemoteLinkT& o = Link();
    if (!o.bStarted) {
        state.SkipWithError("TTY3: did not open");
        return;
    }
    const size_t nBurst = static_cast<size_t>(state.range(0));
    std::string sBurst;
    for (size_t i = 0; i < nBurst; ++i) {
        sBurst += kQuery;
    }
    for (auto _ : state) {
        (void)o.pLine->Write(sBurst);
        if (!o.Collect(nBurst * kAck.size())) {
            state.SkipWithError("acknowledgements missing");
            return;
        }
        o.oCapture.Clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nBurst));
}
BENCHMARK(BM_LinkFrameParseAck)->Arg(10)->Arg(HCXCmdDispatcherC::kRingSize / 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One query from its bytes in to the acknowledgement bytes out; median and 99th percentile.
void BM_QueryRoundTrip(benchmark::State& state) {
    RemoteLinkT& o = Link();
    if (!o.bStarted) {
        state.SkipWithError("TTY3: did not open");
        return;
    }
    std::vector<double> vMs;
    for (auto _ : state) {
        const auto tStart = std::chrono::steady_clock::now();
        (void)o.pLine->Write(kQuery);
        if (!o.Collect(kAck.size())) {
            state.SkipWithError("acknowledgement missing");
            return;
        }
        vMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count());
        o.oCapture.Clear();
    }
    std::sort(vMs.begin(), vMs.end());
    if (!vMs.empty()) {
        state.counters["median_ms"] = vMs[vMs.size() / 2];
        state.counters["p99_ms"] = vMs[std::min(vMs.size() - 1, vMs.size() * 99 / 100)];
    }
}
BENCHMARK(BM_QueryRoundTrip)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
