// Static recording from the board link: RANGEB logs made by the board simulator, written to the
// far end of "TTY2:" in bursts, read by the command-port reader, split by the response packager,
// handed by its dispatch thread to the LOG output while a LOG setting task exists, queued to the
// recorder and written by the record thread into the segment file on the simulated memory card.
// The bursts follow each other as a board's stream does, at most kBurstsAhead of them not yet in
// the file (so that their items never overrun the packager's ring); reports the bytes that
// reached the file per second.
//
// The device root is DRUV_ROOT when set (the segment file is left there, for
// bench/static-beside-cat.sh to copy with cat on the same disk), else a temporary folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "BenchTempRoot.h"
#include "gnss/GPSDataComC.h"
#include "platform/DevicePath.h"
#include "platform/SimSerial.h"
#include "platform/StorageCard.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "sim/BoardLinkC.h"
#include "sim/GnssBoardSimC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SystemMgrC.h"

namespace {

constexpr const char* kBestPos =
    "#BESTPOSA,COM3,0,80.0,FINESTEERING,2399,345685.000,02000000,0000,16809;SOL_COMPUTED,SINGLE,47.37653210000,"
    "8.54812340000,408.2500,47.6000,WGS84,1.2000,1.0000,2.4000,\"\",0.000,0.000,10,10,10,10,0,00,00,01*4dbd2975";
// Logs a burst, and bursts written ahead of the file: their items stay below the packager's
// ring of 1024.
constexpr size_t kBurstLogs = 128;
constexpr uint64_t kBurstsAhead = 2;

// The board's command port as a bench holds it: commands typed in, what the board sends kept.
class CaptureLinkC final : public sim::BoardLinkC {
public:
    void Type(std::string_view s) {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_sIn += s;
    }
    [[nodiscard]] std::string Sent() {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_sOut;
    }
    size_t Read(std::span<uint8_t> aBuffer) override {
        std::lock_guard<std::mutex> lk(m_mutex);
        const size_t n = std::min(aBuffer.size(), m_sIn.size());
        std::copy_n(m_sIn.begin(), n, aBuffer.begin());
        m_sIn.erase(0, n);
        return n;
    }
    bool Write(std::string_view sBytes) override {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_sOut += sBytes;
        return true;
    }
    platform::Waitable* Readable() override { return nullptr; }
    void ApplyBoardLine(const platform::SerialLineT& /*stLine*/) override {}
    bool FarEndMatches() const override { return true; }

private:
    std::mutex m_mutex;
    std::string m_sIn;
    std::string m_sOut;
};

// The first whole binary RANGEB (message id 43) in sBytes, or "".
std::string FirstRange(const std::string& sBytes) {
    for (size_t n = sBytes.find("\xAA\x44\x12"); n != std::string::npos && n + 10 <= sBytes.size();
         n = sBytes.find("\xAA\x44\x12", n + 1)) {
        const auto u8 = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(sBytes[n + i])); };
        const size_t nLength = u8(3) + (u8(8) | (u8(9) << 8)) + 4;
        if ((u8(4) | (u8(5) << 8)) == 43 && n + nLength <= sBytes.size()) {
            return sBytes.substr(n, nLength);
        }
    }
    return "";
}

// One RANGEB as the board simulator makes it, asked for once on a line of its own.
std::string SimulatorRange() {
    sim::GnssBoardSimC oBoard;
    auto pOwned = std::make_unique<CaptureLinkC>();
    CaptureLinkC* pLink = pOwned.get();
    if (!oBoard.AttachPort(3, std::move(pOwned)) || !oBoard.Start()) {
        return "";
    }
    pLink->Type("log rangeb once\r\n");
    std::string sRange;
    const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sRange.empty() && std::chrono::steady_clock::now() < tpGiveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sRange = FirstRange(pLink->Sent());
    }
    oBoard.Stop();
    return sRange;
}

// The one segment file of the recording, "" before it exists.
std::string SegmentFile(const std::string& sFolder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sFolder, ec)) {
        return e.path().string();
    }
    return "";
}

// Waits until the file holds nBytes; false after 30 s.
bool WaitForBytes(const std::string& sFile, uint64_t nBytes) {
    const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (std::filesystem::file_size(sFile, ec) < nBytes) {
        if (std::chrono::steady_clock::now() > tpGiveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// The settings database stays open on the first root for the life of the process, so every run
// of the benchmark uses that one; a temporary root is removed when the process ends.
const std::string& BenchRoot() {
    static const std::string s_sRoot = [] {
        if (std::getenv("DRUV_ROOT") == nullptr) {
            platform::SetDeviceRoot(benchsupport::MakeTempRoot());
        }
        return platform::DeviceRoot();
    }();
    return s_sRoot;
}

void BM_StaticRecordingFromBoardLink(benchmark::State& state) {
    const std::string& sRoot = BenchRoot();
    std::filesystem::create_directories(sRoot + "/Internal Memory");
    std::ofstream(sRoot + "/ports.conf") << "TTY2: sim:board\n";
    platform::InsertStorageCard();
    gbSDCardReady.store(1);
    const std::string sFolder = sRoot + "/Storage Card/Static Files";
    std::filesystem::remove_all(sFolder);

    const std::string sRange = SimulatorRange();
    if (sRange.empty()) {
        state.SkipWithError("the board simulator gave no RANGEB");
        return;
    }
    // The bursts not yet read, and the one being written, fit in what the line holds.
    const size_t nFit = platform::kSimLineBytes / (kBurstsAhead + 1) / sRange.size();
    std::string sBurst;
    for (size_t i = 0; i < std::clamp<size_t>(nFit, 1, kBurstLogs); ++i) {
        sBurst += sRange;
    }
    // The bench plays the board on the line: the open starts no simulator for it.
    auto pBoardEnd = platform::SimSerialLine::Get("TTY2:");
    GPSDataComC* pLink = GPSDataComC::GetInstance();
    if (!pLink->Init() || !pLink->Start()) {
        state.SkipWithError("the board link did not start");
        return;
    }

    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    pHandler->setLastPOS(kBestPos);
    StaticConfigC oSettings;
    oSettings = ConfigDatabaseC::getInstance()->getStaticConfig();
    oSettings.setLogRate(4);
    oSettings.setLogSegment(0);
    oSettings.setJobName("bench");
    oSettings.setCurrentSegmentNum(0);
    StaticHandlerC* pRecorder = StaticHandlerC::GetInstance();
    if (pRecorder->StartStatic(oSettings) == 0) {
        state.SkipWithError("the recording did not start");
        (void)pLink->Stop();
        return;
    }
    CmdTaskT oLogSetting;
    oLogSetting.nId = 16;
    oLogSetting.cLetter = 'S';
    oLogSetting.nKey = 'S' + 16 * 256;
    oLogSetting.sType = "LOG";
    oLogSetting.nSelector = 255;
    oLogSetting.nRate = 4;
    (void)pHandler->addTask(oLogSetting);

    const std::string sFile = SegmentFile(sFolder);
    std::error_code ec;
    const uint64_t nStart = std::filesystem::file_size(sFile, ec);
    uint64_t nSent = 0;
    for (auto _ : state) {
        (void)pBoardEnd->Write(sBurst);
        nSent += sBurst.size();
        const uint64_t nAhead = kBurstsAhead * sBurst.size();
        if (!WaitForBytes(sFile, nStart + (nSent > nAhead ? nSent - nAhead : 0))) {
            state.SkipWithError("the logs did not reach the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(sFile, ec) - nStart));
    // Everything written reaches the file before the recording ends.
    if (!WaitForBytes(sFile, nStart + nSent)) {
        state.SkipWithError("the logs did not all reach the file");
    }
    state.counters["RANGEB bytes"] = static_cast<double>(sRange.size());
    (void)pHandler->removeTask(oLogSetting);
    (void)pRecorder->StopRecord();
    (void)pLink->Stop();
}
BENCHMARK(BM_StaticRecordingFromBoardLink)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
