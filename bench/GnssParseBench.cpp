// Board lines parsed per second: a mixed NovAtel/NMEA stream cut from the recorded logs of the
// project's test data (tests/data), each line wrapped in a message line and handed to the parser registry as
// the board's command-port reader does.

#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSSentenceC.h"

namespace {

// The lines of the logs without CR LF, comment lines ('#' not followed by a letter) left out;
// sMissing gets the path of a log that cannot be read.
std::vector<std::string> MixedStream(std::string& sMissing) {
    std::vector<std::string> vLines;
    for (const char* pszFile : {"novatel-ascii.txt", "nmea-polarx2.nmea", "nmea-zedf9p-gn.nmea",
                                "nmea-isync-collisions.nmea"}) {
        const std::string sPath = std::string(DRUV_TESTDATA_DIR) + "/" + pszFile;
        std::ifstream oIn(sPath, std::ios::binary);
        if (!oIn) {
            sMissing = sPath;
            return {};
        }
        std::string sLine;
        while (std::getline(oIn, sLine)) {
            if (!sLine.empty() && sLine.back() == '\r') {
                sLine.pop_back();
            }
            const bool bComment = !sLine.empty() && sLine[0] == '#' &&
                                  (sLine.size() < 2 || !std::isalpha(static_cast<unsigned char>(sLine[1])));
            if (!sLine.empty() && !bComment) {
                vLines.push_back(sLine);
            }
        }
    }
    return vLines;
}

void BM_GnssParseMixedStream(benchmark::State& state) {
    std::string sMissing;
    const std::vector<std::string> vLines = MixedStream(sMissing);
    if (!sMissing.empty()) {
        state.SkipWithError(("test data file missing: " + sMissing).c_str());
        return;
    }
    GPSLogDispatcherC oDispatcher;
    size_t nTaken = 0;
    for (auto _ : state) {
        for (const std::string& sLine : vLines) {
            const GPSSentenceC oSentence(sLine);
            nTaken += oDispatcher.dispatch(oSentence) != nullptr ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(nTaken);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations() * vLines.size()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GnssParseMixedStream);

}  // namespace
