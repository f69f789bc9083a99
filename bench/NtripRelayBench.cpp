// Corrections from the caster to the board: a caster on 127.0.0.1 streams RTCM 3 frames to the
// NTRIP client in its rover state, whose receive thread writes every chunk to "TTY4:", an
// in-process line drained here. The packet-data connection is up over the in-process GSM modem,
// as the receive thread checks it before each read. Reports relayed bytes per second and the process's CPU time per
// relayed megabyte.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchTempRoot.h"
#include "gnss/GPSDataCom2C.h"
#include "links/NtripCommC.h"
#include "links/RasDialerMgr.h"
#include "platform/DevicePath.h"
#include "platform/SimSerial.h"
#include "store/ConfigDatabaseC.h"
#include "system/SwitchC.h"

namespace {

// User plus system time of all threads in the process, so the client's receive thread is included,
// and so are the sending and draining done here. Seconds and microseconds are summed apart: 1 s +
// 2 s and 300000 + 400000 us give 3.7.
double CpuSeconds() {
    rusage st{};
    (void)::getrusage(RUSAGE_SELF, &st);
    return static_cast<double>(st.ru_utime.tv_sec + st.ru_stime.tv_sec) +
           static_cast<double>(st.ru_utime.tv_usec + st.ru_stime.tv_usec) / 1e6;
}

// A listening socket on 127.0.0.1; its port.
int Listen(uint16_t& nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which makes bind pick a free one; getsockname then reads back
    // the port chosen.
    sockaddr_in st{};
    st.sin_family = AF_INET;
    st.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof(st);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&st), sizeof(st)) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&st), &nLen) != 0) {
        ::close(fd);
        // nPort is left untouched on failure. On success the caller owns the descriptor and closes
        // it.
        return -1;
    }
    nPort = ntohs(st.sin_port);
    return fd;
}

void BM_CasterToBoardRelay(benchmark::State& state) {
    const std::string sRoot = benchsupport::MakeTempRoot();
    std::filesystem::create_directories(sRoot + "/Internal Memory");
    std::ofstream(sRoot + "/ports.conf") << "TTY4: sim:corrections\nCOM2: sim:gsm\n";
    platform::SetDeviceRoot(sRoot);
    (void)ConfigDatabaseC::getInstance();
    auto pBoard = platform::SimSerialLine::Get("TTY4:");
    std::ifstream oFile(std::string(DRUV_TESTDATA_DIR) + "/rtcm3/openntrip_1021.rtcm3", std::ios::binary);
    const std::string sFrames((std::istreambuf_iterator<char>(oFile)), std::istreambuf_iterator<char>());
    uint16_t nPort = 0;
    const int fdListen = Listen(nPort);
    NtripCommC* pLink = NtripCommC::GetInstance();
    // With the GSM module on, the dial-up manager dials at once.
    SwitchC* pSwitch = SwitchC::getInstance();
    if (!pSwitch->Init() || !pSwitch->switchONGSM() || !RasDialerMgr::Instance()->Init() ||
        !RasDialerMgr::Instance()->Dialer(L"")) {
        state.SkipWithError("no packet-data connection");
        return;
    }
    if (sFrames.empty() || fdListen < 0 || !GPSDataCom2C::GetInstance()->Init() || !pLink->Open("127.0.0.1", nPort)) {
        state.SkipWithError("no caster, no frames or no correction port");
        return;
    }
    const int fdCaster = ::accept(fdListen, nullptr, nullptr);
    pLink->SetState(NS_ClientRTKData);
    // One block at a time is on its way (below), and it fits in the line whole: what the relay
    // writes before the board side reads is never more than the line holds.
    std::string sBlock;
    while (sBlock.size() + sFrames.size() <= platform::kSimLineBytes) {
        sBlock += sFrames;
    }
    constexpr size_t kBlocksPerIteration = 16;
    const double dCpuStart = CpuSeconds();
    uint64_t nRelayed = 0;
    for (auto _ : state) {
        size_t nGot = 0;
        const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (size_t i = 0; i < kBlocksPerIteration; ++i) {
            for (size_t nSent = 0; nSent < sBlock.size();) {
                const ssize_t n = ::send(fdCaster, sBlock.data() + nSent, sBlock.size() - nSent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                nSent += static_cast<size_t>(n);
                nGot += pBoard->TakeAll().size();
            }
            // The whole block arrives before the next is sent.
            while (nGot < (i + 1) * sBlock.size() && std::chrono::steady_clock::now() < tpGiveUp) {
                nGot += pBoard->TakeAll().size();
            }
        }
        if (nGot < kBlocksPerIteration * sBlock.size()) {
            state.SkipWithError("corrections did not reach the board");
            break;
        }
        nRelayed += nGot;
    }
    const double dCpu = CpuSeconds() - dCpuStart;
    state.SetBytesProcessed(static_cast<int64_t>(nRelayed));
    state.counters["relay_bytes/s"] = benchmark::Counter(static_cast<double>(nRelayed), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_MB"] = nRelayed > 0 ? dCpu * 1000.0 / (static_cast<double>(nRelayed) / 1e6) : 0.0;
    (void)pLink->Close();
    ::close(fdCaster);
    ::close(fdListen);
}
BENCHMARK(BM_CasterToBoardRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
