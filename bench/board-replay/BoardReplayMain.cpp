// druv-board-replay: reads a board log (NMEA sentences, NovAtel ASCII logs, binary frames) on
// standard input and pushes it through the library's own threaded path for board output: this
// program's main thread plays the board's command-port reader and hands the bytes block by block
// to the response packager, whose ring and dispatch thread deliver every item to the command
// handler's output functions. It ends once every item was delivered and prints the lines, the
// items and the rate on standard error, so that the whole process can be timed beside other
// tools on the same file:
//
//   time build/default/bench/druv-board-replay < board.log
//
// A board link is paced by its line rate; a file is not, so the reader keeps at most
// kBlocksInFlight blocks of kBlockLines lines in the packager's ring at a time (their items always
// fit), and waits for the dispatch thread to finish the oldest before it hands over the next.


#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../BenchTempRoot.h"
#include "gnss/BoardOutputSinkC.h"
#include "gnss/GPSResponsePackagerC.h"
#include "platform/DevicePath.h"
#include "platform/Event.h"
#include "platform/Wait.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"

namespace {

// At most three items a line (a BESTPOSA line gives the line, TPV and RTD): the blocks in flight
// and their end marks stay below the ring's 1024 items.
constexpr size_t kBlockLines = 100;
constexpr size_t kBlocksInFlight = 3;
constexpr size_t kReadBytes = 1 << 16;
// The text item that marks the end of a block; no board line begins so.
constexpr char kBlockEnd[] = "\x01" "druv-board-replay block end";
constexpr uint32_t kWaitMs = 1000;

// Forwards every item to the command handler's output sink and counts the block ends.
class CountingSinkC : public BoardOutputSinkC {
public:
    explicit CountingSinkC(BoardOutputSinkC* pTarget) : m_pTarget(pTarget) {}

    int handleGPSResponse(const char* pszText) override {
        if (std::strcmp(pszText, kBlockEnd) == 0) {
            m_nBlocksDone.fetch_add(1);
            m_hBlockDone->Set();
            return 0;
        }
        ++m_nItems;
        return m_pTarget->handleGPSResponse(pszText);
    }
    int outputByType(const char* pszType, const char* pData, int nLength) override {
        ++m_nItems;
        return m_pTarget->outputByType(pszType, pData, nLength);
    }
    std::string getLastZDA() override { return m_pTarget->getLastZDA(); }

    // Waits until no more than nLeft of nSent blocks are still in the ring.
    void WaitBlocks(uint64_t nSent, uint64_t nLeft) {
        while (nSent - m_nBlocksDone.load() > nLeft) {
            (void)platform::WaitOne(*m_hBlockDone, kWaitMs);
        }
    }
    // Items delivered; read once the last block is done.
    [[nodiscard]] uint64_t Items() const { return m_nItems; }

private:
    BoardOutputSinkC* const m_pTarget;
    std::atomic<uint64_t> m_nBlocksDone{0};
    const std::unique_ptr<platform::Event> m_hBlockDone = std::make_unique<platform::Event>(false, false);
    uint64_t m_nItems = 0;  // dispatch thread only until the last block is done
};

// A fresh device root for the settings database that the output functions read.
std::string MakeDeviceRoot() {
    const std::string sRoot = benchsupport::MakeTempRoot("druv-board-replay-");
    if (!sRoot.empty()) {
        std::filesystem::create_directories(sRoot + "/Internal Memory");
    }
    return sRoot;
}

}  // namespace

int main() {
    const std::string sRoot = MakeDeviceRoot();
    if (sRoot.empty()) {
        std::fprintf(stderr, "druv-board-replay: no temporary device root\n");
        return 1;
    }
    platform::SetDeviceRoot(sRoot);
    (void)ConfigDatabaseC::getInstance();
    CountingSinkC oSink(CmdMsgHandler::getInstance()->getBoardOutputSink());
    GPSResponsePackagerC* pPackager = GPSResponsePackagerC::GetInstance();
    if (!pPackager->Start(&oSink)) {
        std::fprintf(stderr, "druv-board-replay: the packager did not start\n");
        return 1;
    }

    const auto tpStart = std::chrono::steady_clock::now();
    std::vector<uint8_t> vBuffer(kReadBytes);
    std::string sPending;  // bytes read but not handed over yet
    uint64_t nLines = 0;
    uint64_t nBlocks = 0;
    size_t nBlockLines = 0;  // complete lines in sPending
    const auto fnHandOver = [&](std::string_view sBlock) {
        oSink.WaitBlocks(nBlocks, kBlocksInFlight - 1);
        (void)pPackager->parseRawData(reinterpret_cast<const uint8_t*>(sBlock.data()), sBlock.size());
        (void)pPackager->pushToBuffer(kBlockEnd, -1, nullptr);
        ++nBlocks;
    };
    for (;;) {
        const size_t nRead = std::fread(vBuffer.data(), 1, vBuffer.size(), stdin);
        if (nRead == 0) {
            break;
        }
        const size_t nOld = sPending.size();
        sPending.append(reinterpret_cast<const char*>(vBuffer.data()), nRead);
        size_t nStart = 0;
        for (size_t nPos = sPending.find('\n', nOld); nPos != std::string::npos; nPos = sPending.find('\n', nPos + 1)) {
            ++nLines;
            if (++nBlockLines == kBlockLines) {
                fnHandOver(std::string_view(sPending).substr(nStart, nPos + 1 - nStart));
                nStart = nPos + 1;
                nBlockLines = 0;
            }
        }
        sPending.erase(0, nStart);
    }
    if (!sPending.empty()) {
        fnHandOver(sPending);
    }
    oSink.WaitBlocks(nBlocks, 0);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();

    std::fprintf(stderr, "druv-board-replay: %llu lines, %llu items delivered, %.3f s, %.0f lines/s\n",
                 static_cast<unsigned long long>(nLines), static_cast<unsigned long long>(oSink.Items()), dSeconds,
                 dSeconds > 0.0 ? static_cast<double>(nLines) / dSeconds : 0.0);
    return 0;
}
