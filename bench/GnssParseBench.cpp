// Board lines parsed per second: a mixed NovAtel/NMEA stream cut from the recorded logs of the
// shared test data, each line wrapped in a message line and handed to the parser registry as
// the board's command-port reader does.

#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSSentenceC.h"

namespace {

std::string TestDataDir() {
    const std::string sThis = __FILE__;
    return sThis.substr(0, sThis.find_last_of('/')) + "/../../shared/testdata/";
}

// The lines of the logs without CR LF, comment lines ('#' not followed by a letter) left out.
std::vector<std::string> MixedStream() {
    std::vector<std::string> vLines;
    for (const char* pszFile : {"novatel-ascii.txt", "nmea-polarx2.nmea", "nmea-zedf9p-gn.nmea",
                                "nmea-isync-collisions.nmea"}) {
        std::ifstream oIn(TestDataDir() + pszFile, std::ios::binary);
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
    const std::vector<std::string> vLines = MixedStream();
    if (vLines.empty()) {
        state.SkipWithError("test data not found");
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
