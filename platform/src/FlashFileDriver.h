#pragma once
// The base of the two flash drivers ("DFP1:", "DSK1:"): the chip is a file in the device root's
// "dev" folder, created and seeded on first use. Programming only clears bits, as on the chip;
// reads that directly follow a write can be told to come back corrupted; tests may set and read
// bytes without the chip's rules.

#include <cstdint>
#include <span>
#include <string>

#include "DeviceDriver.h"

namespace platform {

class FlashFileDriver : public DeviceDriver {
public:
    FlashFileDriver(std::string sDeviceName, std::string sFileName, uint32_t nSize)
        : DeviceDriver(std::move(sDeviceName)), m_sFileName(std::move(sFileName)), m_nSize(nSize) {}

    void CorruptReadBacks(uint32_t n);
    bool RawWrite(uint32_t nAddress, std::span<const uint8_t> a);
    bool RawRead(uint32_t nAddress, std::span<uint8_t> a);

protected:
    // The rest run with the request lock held.
    [[nodiscard]] bool InRange(uint32_t nAddress, uint32_t nLength) const {
        return static_cast<uint64_t>(nAddress) + nLength <= m_nSize;
    }
    // Reads nLength bytes at nAddress, corrupting the first when this read follows a write and
    // corruptions are pending.
    bool ReadChip(uint32_t nAddress, uint32_t nLength, uint8_t* pBuffer);
    // Clears the bits that are 0 in pData.
    bool ProgramChip(uint32_t nAddress, uint32_t nLength, const uint8_t* pData);
    // Sets nLength bytes at nAddress to 0xFF.
    bool EraseChip(uint32_t nAddress, uint32_t nLength);
    // Fills a new chip file of m_nSize bytes.
    virtual bool Seed(int fd) = 0;

private:
    // Reads into pRead or writes pWrite at nAddress of the chip file, creating it when missing.
    bool Access(uint32_t nAddress, size_t nLength, uint8_t* pRead, const uint8_t* pWrite);

    const std::string m_sFileName;
    const uint32_t m_nSize;
    uint32_t m_nCorruptReadBacks = 0;  // guarded by m_mtxRequest
    bool m_bWriteSinceRead = false;    // guarded by m_mtxRequest: the next read is a read-back
};

}  // namespace platform
