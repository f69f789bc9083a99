#include "platform/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {

namespace {
constexpr uint64_t kClamp = 0x7FFFFFFFu;

std::mutex s_mtxMemInfo;
std::string s_sMemInfo = "/proc/meminfo";  // guarded by s_mtxMemInfo

uint32_t Clamp(uint64_t n) { return static_cast<uint32_t>(std::min(n, kClamp)); }

// A total and the part of it that is free, as the record holds them: the total clamped, and the
// free part the clamped total less the part in use (itself clamped), so that total minus free is
// the part in use also when the total does not fit.
void ClampPair(uint64_t nTotal, uint64_t nFree, uint32_t& nTotalField, uint32_t& nFreeField) {
    const uint64_t nUsed = nTotal - std::min(nFree, nTotal);
    nTotalField = Clamp(nTotal);
    nFreeField = nTotalField - static_cast<uint32_t>(std::min<uint64_t>(nUsed, nTotalField));
}

// Reads "Key:   123 kB" lines of a /proc file; returns bytes, or 0 when the key is missing.
uint64_t ProcKb(const char* pszFile, const char* pszKey) {
    FILE* f = std::fopen(pszFile, "r");
    if (f == nullptr) {
        return 0;
    }
    char acLine[256];
    uint64_t nBytes = 0;
    const size_t nKey = std::strlen(pszKey);
    while (std::fgets(acLine, sizeof(acLine), f) != nullptr) {
        if (std::strncmp(acLine, pszKey, nKey) == 0 && acLine[nKey] == ':') {
            unsigned long long nKb = 0;
            if (std::sscanf(acLine + nKey + 1, "%llu", &nKb) == 1) {
                nBytes = static_cast<uint64_t>(nKb) * 1024;
            }
            break;
        }
    }
    std::fclose(f);
    return nBytes;
}
}  // namespace

void SetMemInfoFile(const std::string& sPath) {
    std::lock_guard<std::mutex> lk(s_mtxMemInfo);
    s_sMemInfo = sPath.empty() ? "/proc/meminfo" : sPath;
}

MemoryStatusT GetMemoryStatus() {
    MemoryStatusT st;
    std::string sMemInfo;
    {
        std::lock_guard<std::mutex> lk(s_mtxMemInfo);
        sMemInfo = s_sMemInfo;
    }
    const uint64_t nTotal = ProcKb(sMemInfo.c_str(), "MemTotal");
    const uint64_t nAvail = ProcKb(sMemInfo.c_str(), "MemAvailable");
    const uint64_t nSwapTotal = ProcKb(sMemInfo.c_str(), "SwapTotal");
    const uint64_t nSwapFree = ProcKb(sMemInfo.c_str(), "SwapFree");
    const uint64_t nVmSize = ProcKb("/proc/self/status", "VmSize");
    st.nMemoryLoad = nTotal == 0 ? 0 : static_cast<uint32_t>((nTotal - std::min(nAvail, nTotal)) * 100 / nTotal);
    ClampPair(nTotal, nAvail, st.nTotalPhys, st.nAvailPhys);
    ClampPair(nSwapTotal, nSwapFree, st.nTotalPageFile, st.nAvailPageFile);
    // The device's process slot is a 32-bit address space: report it and what is left of it.
    st.nTotalVirtual = Clamp(kClamp);
    st.nAvailVirtual = Clamp(kClamp - std::min(nVmSize, kClamp));
    return st;
}

}  // namespace platform
