/*
 * Keeps a flash chip's bytes in a host file and applies the chip's rules on top. Reads and writes
 * all go through Access, which opens the file anew for a single transfer. ReadChip, ProgramChip
 * and EraseChip expect the request lock to be held, while the raw calls take it themselves and
 * must be called without it. ProgramChip sets and ReadChip clears the flag that decides whether a
 * pending corruption applies.
 */
#include "FlashFileDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/DevicePath.h"

namespace platform {

void FlashFileDriver::CorruptReadBacks(uint32_t n) {
    std::lock_guard<std::mutex> lk(m_mtxRequest);
    m_nCorruptReadBacks = n;
}

bool FlashFileDriver::RawWrite(uint32_t nAddress, std::span<const uint8_t> a) {
    std::lock_guard<std::mutex> lk(m_mtxRequest);
    return InRange(nAddress, static_cast<uint32_t>(a.size())) && Access(nAddress, a.size(), nullptr, a.data());
}

bool FlashFileDriver::RawRead(uint32_t nAddress, std::span<uint8_t> a) {
    std::lock_guard<std::mutex> lk(m_mtxRequest);
    return InRange(nAddress, static_cast<uint32_t>(a.size())) && Access(nAddress, a.size(), a.data(), nullptr);
}

bool FlashFileDriver::ReadChip(uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer) {
    if (pBuffer == nullptr || !InRange(nAddress, nLength) || !Access(nAddress, nLength, pBuffer, nullptr)) {
        return false;
    }
    // Only the first read after programming counts: with 2 pending, program, read, read spoils the
    // first read alone and leaves 1. An empty read uses up no corruption but still clears the
    // flag.
    if (m_bWriteSinceRead && m_nCorruptReadBacks > 0 && nLength > 0) {
        --m_nCorruptReadBacks;
        pBuffer[0] = static_cast<uint8_t>(~pBuffer[0]);
    }
    m_bWriteSinceRead = false;
    return true;
}

bool FlashFileDriver::ProgramChip(uint32_t nAddress, uint32_t nLength, const uint8_t* pData) {
    if (pData == nullptr || !InRange(nAddress, nLength)) {
        return false;
    }
    std::vector<uint8_t> v(nLength);
    if (!Access(nAddress, v.size(), v.data(), nullptr)) {
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        // A bit can only go from 1 to 0: 0xF0 programmed with 0x3C leaves 0x30.
        v[i] &= pData[i];
    }
    if (!Access(nAddress, v.size(), nullptr, v.data())) {
        return false;
    }
    m_bWriteSinceRead = true;
    return true;
}

bool FlashFileDriver::EraseChip(uint32_t nAddress, uint32_t nLength) {
    const std::vector<uint8_t> v(nLength, 0xFF);
    return InRange(nAddress, nLength) && Access(nAddress, v.size(), nullptr, v.data());
}

bool FlashFileDriver::Access(uint32_t nAddress, size_t nLength, uint8_t* pRead, const uint8_t* pWrite) {
    const std::string sDir = DeviceRoot() + "/dev";
    const std::string sPath = sDir + "/" + m_sFileName;
    int fd = ::open(sPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ::mkdir(DeviceRoot().c_str(), 0755);
        ::mkdir(sDir.c_str(), 0755);
        // Seeded under another name and renamed when complete, so a seeding that breaks off leaves
        // no half-filled chip file to be opened next time.
        const std::string sTemp = sPath + ".new";
        int fdNew = ::open(sTemp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fdNew < 0) {
            return false;
        }
        const bool bOk = Seed(fdNew);
        ::close(fdNew);
        if (!bOk || ::rename(sTemp.c_str(), sPath.c_str()) != 0) {
            return false;
        }
        fd = ::open(sPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
    }
    ssize_t n = pRead != nullptr ? ::pread(fd, pRead, nLength, nAddress) : ::pwrite(fd, pWrite, nLength, nAddress);
    ::close(fd);
    return n == static_cast<ssize_t>(nLength);
}

}  // namespace platform
