// Static recording throughput: binary board logs of 2048 bytes (a RANGEB of about 40
// satellites) handed to the LOG output as the packager's dispatch thread does while a LOG setting
// task exists, copied into the recorder's queue and written by the record thread into the
// segment file on the simulated memory card. Reports bytes per second from the LOG output to the
// file, the queue drained.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/DevicePath.h"
#include "platform/StorageCard.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "store/ConfigDatabaseC.h"
#include "system/SystemMgrC.h"

namespace {

constexpr const char* kBestPos =
    "#BESTPOSA,COM3,0,80.0,FINESTEERING,2399,345685.000,02000000,0000,16809;SOL_COMPUTED,SINGLE,47.37653210000,"
    "8.54812340000,408.2500,47.6000,WGS84,1.2000,1.0000,2.4000,\"\",0.000,0.000,10,10,10,10,0,00,00,01*4dbd2975";

uint64_t FolderBytes(const std::string& sFolder) {
    uint64_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sFolder, ec)) {
        n += e.file_size(ec);
    }
    return n;
}

void BM_StaticRecordingToFile(benchmark::State& state) {
    if (platform::DeviceRoot().empty()) {
        std::string sTemplate = (std::filesystem::temp_directory_path() / "druv-bench-XXXXXX").string();
        platform::SetDeviceRoot(::mkdtemp(sTemplate.data()) != nullptr ? sTemplate : std::string());
    }
    const std::string sRoot = platform::DeviceRoot();
    std::filesystem::create_directories(sRoot + "/Internal Memory");
    platform::InsertStorageCard();
    gbSDCardReady.store(1);
    const std::string sFolder = sRoot + "/Storage Card/Static Files";
    std::filesystem::remove_all(sFolder);

    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    pHandler->setLastPOS(kBestPos);
    StaticConfigC oSettings;
    oSettings = ConfigDatabaseC::getInstance()->getStaticConfig();
    oSettings.setLogRate(4);
    oSettings.setLogSegment(0);
    oSettings.setJobName("bench");
    oSettings.setCurrentSegmentNum(0);
    StaticHandlerC* pRecorder = StaticHandlerC::GetInstance();
    if (pRecorder->StartStatic(oSettings) != 1) {
        state.SkipWithError("the recording did not start");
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

    std::vector<char> vLog(2048, '\x5A');
    vLog[0] = '\xAA';
    vLog[1] = '\x44';
    vLog[2] = '\x12';
    const uint64_t nStart = FolderBytes(sFolder);
    uint64_t nPosted = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            (void)pHandler->outputByType("LOG", vLog.data(), static_cast<int>(vLog.size()));
        }
        nPosted += 64 * vLog.size();
        // The queue drained into the file.
        while (FolderBytes(sFolder) - nStart < nPosted) {
            std::this_thread::yield();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(nPosted));
    (void)pHandler->removeTask(oLogSetting);
    (void)pRecorder->StopRecord();
}
BENCHMARK(BM_StaticRecordingToFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
