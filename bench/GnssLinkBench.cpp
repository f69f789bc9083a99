// Board output from the "TTY2:" reader to finished output items: recorded board lines (NovAtel
// ASCII logs and NMEA sentences) written to the far end of the in-process line, read by the
// command-port reader, split, decoded and built by the response packager, and delivered by its
// dispatch thread to the command handler's output functions. Reports board lines per second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTempRoot.h"
#include "gnss/GPSDataComC.h"
#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSSentenceC.h"
#include "platform/DevicePath.h"
#include "platform/SimSerial.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

namespace {

std::atomic<uint64_t> s_nDelivered{0};

int CountOutput(CmdMsgHandler* /*pHandler*/, const char* /*pData*/, int /*nLength*/) {
    s_nDelivered.fetch_add(1);
    return 0;
}

// One recorded board line and the output items it gives.
struct ReplayLineT {
    std::string sLine;
    uint64_t nItems;
};

// True for an NMEA sentence whose type ("$GPGSV" -> "GSV") has a row in the command table, so
// that its item reaches an output function.
bool HasRow(const std::string& sLine) {
    const size_t nComma = sLine.find(',');
    return nComma != std::string::npos && nComma >= 6 &&
           CmdMsgHandler::findCmdByType(sLine.substr(nComma - 3, 3).c_str()) != nullptr;
}

// Lines of the project's test data (tests/data), each with its CR LF: BESTPOSA (the line itself, TPV and RTD),
// PSRDOPA (DOP), REFSTATIONINFOA (RTP), GGA (rebuilt), and NMEA sentences passed through.
// sMissing gets the path of a file that cannot be read.
std::vector<ReplayLineT> ReplayLines(std::string& sMissing) {
    // Logs and GGA sentences count only when a parser takes them (the data holds a broken log).
    GPSLogDispatcherC oParsers;
    const auto fnParsed = [&oParsers](const std::string& sLine) {
        return oParsers.dispatch(GPSSentenceC(sLine)) != nullptr;
    };
    std::vector<ReplayLineT> v;
    for (const char* pszFile : {"novatel-ascii.txt", "nmea-polarx2.nmea"}) {
        const std::string sPath = std::string(DRUV_TESTDATA_DIR) + "/" + pszFile;
        std::ifstream oFile(sPath);
        if (!oFile) {
            sMissing = sPath;
            return {};
        }
        std::string sLine;
        while (std::getline(oFile, sLine)) {
            const bool bLog = sLine.rfind("#PSRDOPA,", 0) == 0 || sLine.rfind("#REFSTATIONINFOA,", 0) == 0 ||
                              sLine.rfind("$GPGGA,", 0) == 0;
            if (sLine.rfind("#BESTPOSA,COM", 0) == 0 && fnParsed(sLine)) {
                v.push_back({sLine + "\r\n", 3});
            } else if (bLog ? fnParsed(sLine) : sLine.rfind("$GP", 0) == 0 && HasRow(sLine)) {
                v.push_back({sLine + "\r\n", 1});
            }
        }
    }
    return v;
}

void BM_BoardLinesToOutputs(benchmark::State& state) {
    const std::string sRoot = benchsupport::MakeTempRoot();
    std::filesystem::create_directories(sRoot + "/Internal Memory");
    std::ofstream(sRoot + "/ports.conf") << "TTY2: sim:board\n";
    platform::SetDeviceRoot(sRoot);
    (void)ConfigDatabaseC::getInstance();

    CmdOutputFn aSaved[CmdMsgHandler::kCmdTableSize];
    for (uint32_t i = 0; i < CmdMsgHandler::kCmdTableSize; ++i) {
        aSaved[i] = CmdMsgHandler::s_CmdTable[i].pfnOutput;
        CmdMsgHandler::s_CmdTable[i].pfnOutput = CountOutput;
    }
    const auto fnRestore = [&aSaved] {
        for (uint32_t i = 0; i < CmdMsgHandler::kCmdTableSize; ++i) {
            CmdMsgHandler::s_CmdTable[i].pfnOutput = aSaved[i];
        }
    };
    GPSDataComC* pLink = GPSDataComC::GetInstance();
    auto pBoard = platform::SimSerialLine::Get("TTY2:");
    if (!pLink->Init() || !pLink->Start()) {
        state.SkipWithError("the board link did not start");
        fnRestore();
        return;
    }
    std::string sMissing;
    const std::vector<ReplayLineT> vReplay = ReplayLines(sMissing);
    if (!sMissing.empty()) {
        state.SkipWithError(("test data file missing: " + sMissing).c_str());
        fnRestore();
        return;
    }
    // Chunks of board output small enough that their items never overrun the packager's ring
    // (at most three items a line), each written in blocks of 512 bytes as the line carries them.
    constexpr size_t kChunkLines = 250;
    struct ChunkT {
        std::string sBytes;
        uint64_t nItems = 0;
    };
    std::vector<ChunkT> vChunks(1);
    size_t nLines = 0;
    while (nLines < 2000) {
        for (const ReplayLineT& o : vReplay) {
            if (nLines % kChunkLines == 0 && nLines > 0) {
                vChunks.emplace_back();
            }
            vChunks.back().sBytes += o.sLine;
            vChunks.back().nItems += o.nItems;
            ++nLines;
        }
    }
    for (auto _ : state) {
        for (const ChunkT& oChunk : vChunks) {
            const uint64_t nTarget = s_nDelivered.load() + oChunk.nItems;
            for (size_t nPos = 0; nPos < oChunk.sBytes.size(); nPos += 512) {
                (void)pBoard->Write(std::string_view(oChunk.sBytes).substr(nPos, 512));
            }
            const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (s_nDelivered.load() < nTarget && std::chrono::steady_clock::now() < tpGiveUp) {
                std::this_thread::yield();
            }
            if (s_nDelivered.load() < nTarget) {
                state.SkipWithError("board output did not arrive");
                break;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nLines));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * nLines), benchmark::Counter::kIsRate);
    (void)pLink->Stop();
    fnRestore();
}
BENCHMARK(BM_BoardLinesToOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
