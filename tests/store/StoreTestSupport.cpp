#include "StoreTestSupport.h"

#include <cstdio>
#include <filesystem>

namespace storetest {

namespace {
std::string ShellQuote(const std::string& s) {
    std::string sOut = "'";
    for (char c : s) {
        sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sOut + "'";
}
}  // namespace

StoreRoot::StoreRoot() { std::filesystem::create_directories(Path() + "/Internal Memory"); }

std::string StoreRoot::HostPath(const std::string& sName) const { return Path() + "/Internal Memory/" + sName; }

std::string Sqlite3(const std::string& sHostFile, const std::string& sCommand) {
    const std::string sLine = "sqlite3 -batch " + ShellQuote(sHostFile) + " " + ShellQuote(sCommand) + " 2>&1";
    std::string sOut;
    FILE* pPipe = ::popen(sLine.c_str(), "r");
    if (pPipe == nullptr) {
        return "popen failed";
    }
    char acBuf[4096];
    size_t n = 0;
    while ((n = std::fread(acBuf, 1, sizeof(acBuf), pPipe)) > 0) {
        sOut.append(acBuf, n);
    }
    ::pclose(pPipe);
    return sOut;
}

}  // namespace storetest
