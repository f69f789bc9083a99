// The configuration store's hot paths: one setting changed and saved, and the full load at Init.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchTempRoot.h"
#include "platform/DevicePath.h"
#include "store/ConfigDatabaseC.h"

namespace {

// A fresh device root with its "Internal Memory" volume, removed afterwards.
class BenchRoot {
public:
    BenchRoot() : m_sPath(benchsupport::MakeTempRoot()) {
        std::filesystem::create_directories(m_sPath + "/Internal Memory");
        platform::SetDeviceRoot(m_sPath);
    }
    ~BenchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(m_sPath, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

private:
    const std::string m_sPath;
};

// The CUT setting's path: the cut-off angle changed in memory and its column saved.
void BM_SaveOneSetting(benchmark::State& state) {
    BenchRoot oRoot;
    ConfigDatabaseC oDb;
    GeneralConfigC& oGeneral = oDb.getGeneralConfig();
    double dAngle = 0.0;
    for (auto _ : state) {
        oGeneral.setCutoffAngle(dAngle);
        dAngle = dAngle < 89.0 ? dAngle + 1.0 : 0.0;
        if (oGeneral.saveCutoffAngle() != 1) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetLabel("time per save");
}
BENCHMARK(BM_SaveOneSetting)->Unit(benchmark::kMicrosecond);

// Init's load of an existing file: open, then every record read.
void BM_LoadAtInit(benchmark::State& state) {
    BenchRoot oRoot;
    { ConfigDatabaseC oFirstRun; }
    for (auto _ : state) {
        ConfigDatabaseC oDb;
        benchmark::DoNotOptimize(oDb.getGeneralConfig().getPhaseCenterHeight());
    }
}
BENCHMARK(BM_LoadAtInit)->Unit(benchmark::kMicrosecond);

}  // namespace
