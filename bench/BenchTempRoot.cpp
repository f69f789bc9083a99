#include "BenchTempRoot.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace benchsupport {

namespace {

std::mutex g_mtxRoots;

// The roots made so far; guarded by g_mtxRoots. Never destroyed: read at exit.
std::vector<std::string>& Roots() {
    static auto* s_p = new std::vector<std::string>();
    return *s_p;
}

void RemoveRoots() {
    std::lock_guard<std::mutex> lk(g_mtxRoots);
    for (const std::string& sRoot : Roots()) {
        std::error_code ec;
        std::filesystem::remove_all(sRoot, ec);
    }
    Roots().clear();
}

}  // namespace

std::string MakeTempRoot(const char* pszPrefix) {
    std::error_code ec;
    std::string sTemplate = (std::filesystem::temp_directory_path(ec) / (std::string(pszPrefix) + "XXXXXX")).string();
    if (ec || ::mkdtemp(sTemplate.data()) == nullptr) {
        return "";
    }
    static const bool s_bRemovedAtExit = std::atexit(RemoveRoots) == 0;
    (void)s_bRemovedAtExit;
    std::lock_guard<std::mutex> lk(g_mtxRoots);
    Roots().push_back(sTemplate);
    return sTemplate;
}

}  // namespace benchsupport
