// Periodic outputs: board output items as the packager's dispatch thread hands them on (a
// "#BESTPOSA" line, a TPV sentence, a rebuilt GGA sentence, a board GSV sentence), each routed by
// type, closed with its checksum where needed and written to subscriptions on both client links
// (Bluetooth and cable, in-process lines) at the fastest period. Reports CPU time per output
// item (each written to both links).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTempRoot.h"
#include "common/ProtocolText.h"
#include "platform/DevicePath.h"
#include "platform/SimSerial.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"

namespace {

// A subscription as the query handler registers it: period code 1 (0.1 s), every output.
CmdTaskT Subscription(const char* pszType, SerialLinkC* pSource) {
    CmdTaskT oTask;
    oTask.sType = pszType;
    oTask.sText = AppendNmeaChecksum(std::string("$PQDUQ,") + pszType + ",0,1");
    oTask.cLetter = 'Q';
    oTask.nId = CmdMsgHandler::findCmdByType(pszType)->nId;
    oTask.nKey = 'Q' + oTask.nId * 256;
    oTask.pszBoardLog = CmdMsgHandler::findCmdByType(pszType)->pszBoardLog;
    oTask.nSelector = 0;
    oTask.nRate = 1;
    oTask.fPeriod = 0.1f;
    oTask.pSource = pSource;
    return oTask;
}

// Both client links on in-process lines with a device connected to the Bluetooth link, and the
// subscriptions, set up once for the whole program (another benchmark may have started the
// cable link already, on the same line).
struct SubscribedLinksT {
    SubscribedLinksT() {
        sRoot = benchsupport::MakeTempRoot();
        std::filesystem::create_directories(sRoot + "/Internal Memory");
        std::ofstream(sRoot + "/ports.conf") << "COM8: sim:bt\nTTY3: sim:cable\n";
        platform::SetDeviceRoot(sRoot);
        (void)ConfigDatabaseC::getInstance();
        BTComm* pBT = BTComm::getInstance();
        UARTComm* pUART = UARTComm::getInstance();
        (void)pBT->Init();
        (void)pUART->Init();
        if (!pBT->Start() || !pUART->Start()) {
            return;
        }
        pBTLine->SetCarrier(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pBTLine->SetCarrier(true);
        const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pBT->isConnected() && std::chrono::steady_clock::now() < tpGiveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const char* pszType : {"POS", "TPV", "GGA", "GSV"}) {
            for (SerialLinkC* pLink : {static_cast<SerialLinkC*>(pBT), static_cast<SerialLinkC*>(pUART)}) {
                (void)CmdMsgHandler::getInstance()->addTask(Subscription(pszType, pLink));
            }
        }
        bReady = pBT->isConnected();
    }
    std::string sRoot;
    std::shared_ptr<platform::SimSerialLine> pBTLine = platform::SimSerialLine::Get("COM8:");
    std::shared_ptr<platform::SimSerialLine> pUARTLine = platform::SimSerialLine::Get("TTY3:");
    bool bReady = false;
};

void BM_PeriodicOutputs(benchmark::State& state) {
    static SubscribedLinksT s_oLinks;
    if (!s_oLinks.bReady) {
        state.SkipWithError("the client links did not start");
        return;
    }
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    const std::vector<std::string> vItems = {
        "#BESTPOSA,COM1,0,83.5,FINESTEERING,1419,336148.000,02000040,6145,2724;SOL_COMPUTED,SINGLE,"
        "51.11636418888,-114.03832502118,1064.9520,-16.2712,WGS84,1.6961,1.3636,3.6449,\"\",0.000,0.000,8,8,8,8,0,0,0,"
        "06,0,03*f181ad10",
        "$PQDUR,TPV,092725.00,240312,00,0,0,1,0,0,0,0,5106.9818513328,-11402.2995012708,1081.2232,1.6961,1.3636,"
        "3.6449,0,0,1.2000,1.0000,2.4000,0,8,8",
        "$GPGGA,092725.00,4717.1139,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,",
        "$GPGSV,3,1,11,10,63,137,17,07,61,098,15,05,59,290,20,08,54,157,30*70",
    };
    size_t nNext = 0;
    for (auto _ : state) {
        (void)pHandler->handleGPSResponse(vItems[nNext].c_str());
        nNext = (nNext + 1) % vItems.size();
        if (nNext == 0) {
            // What the clients read, so that the lines do not pile up.
            benchmark::DoNotOptimize(s_oLinks.pBTLine->TakeAll());
            benchmark::DoNotOptimize(s_oLinks.pUARTLine->TakeAll());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PeriodicOutputs);

}  // namespace
