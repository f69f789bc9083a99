#pragma once
// Memory status in the device record's 32-bit fields, from Linux. Every field is clamped to
// 0x7FFFFFFF so that a "%d" report never prints a negative value; an available field is its
// clamped total less the part in use (clamped too), so that total minus available stays the
// memory in use on a host whose memory does not fit the field.

#include <cstdint>
#include <string>

namespace platform {

struct MemoryStatusT {
    uint32_t nMemoryLoad = 0;      // percent of physical memory in use
    uint32_t nTotalPhys = 0;       // bytes
    uint32_t nAvailPhys = 0;
    uint32_t nTotalPageFile = 0;
    uint32_t nAvailPageFile = 0;
    uint32_t nTotalVirtual = 0;
    uint32_t nAvailVirtual = 0;
};

[[nodiscard]] MemoryStatusT GetMemoryStatus();
// Test door: the figures come from this file, in the form of /proc/meminfo ("": /proc/meminfo).
void SetMemInfoFile(const std::string& sPath);

}  // namespace platform
