#include "platform/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
constexpr uint64_t kClamp = 0x7FFFFFFFu;

uint32_t Clamp(uint64_t n) { return static_cast<uint32_t>(std::min(n, kClamp)); }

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

MemoryStatusT GetMemoryStatus() {
    MemoryStatusT st;
    const uint64_t nTotal = ProcKb("/proc/meminfo", "MemTotal");
    const uint64_t nAvail = ProcKb("/proc/meminfo", "MemAvailable");
    const uint64_t nSwapTotal = ProcKb("/proc/meminfo", "SwapTotal");
    const uint64_t nSwapFree = ProcKb("/proc/meminfo", "SwapFree");
    const uint64_t nVmSize = ProcKb("/proc/self/status", "VmSize");
    st.nMemoryLoad = nTotal == 0 ? 0 : static_cast<uint32_t>((nTotal - std::min(nAvail, nTotal)) * 100 / nTotal);
    st.nTotalPhys = Clamp(nTotal);
    st.nAvailPhys = Clamp(nAvail);
    st.nTotalPageFile = Clamp(nSwapTotal);
    st.nAvailPageFile = Clamp(nSwapFree);
    // The device's process slot is a 32-bit address space: report it and what is left of it.
    st.nTotalVirtual = Clamp(kClamp);
    st.nAvailVirtual = Clamp(kClamp - std::min(nVmSize, kClamp));
    return st;
}

}  // namespace platform
