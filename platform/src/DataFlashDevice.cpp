#include "platform/DataFlashDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceDriver.h"
#include "platform/DevicePath.h"

namespace platform {

namespace {

// Where the seeded records lie (the library's data-flash map).
constexpr uint32_t kSystemSectorAddress = 0x82000;
constexpr uint32_t kFactoryAreaAddress = 0x100000;
constexpr uint32_t kFactoryAreaSize = 8192;
constexpr uint32_t kSensorBlockOffset = 4096;
constexpr uint32_t kSensorMagic = 0x81726354;
constexpr uint32_t kVersionTableAddress = 0x105000;

// Standard CRC-32 (reflected 0xEDB88320, inverted in and out), for the seeded sensor block.
uint32_t SeedCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
    }
    return ~c;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

std::vector<uint8_t> SeedImage() {
    std::vector<uint8_t> v(kDataFlashSize, 0xFF);
    uint8_t* pSys = v.data() + kSystemSectorAddress;
    std::memset(pSys, 0, 512);
    std::memcpy(pSys, "1000001", 7);
    std::memcpy(pSys + 256, "2000001", 7);
    uint8_t* pFactory = v.data() + kFactoryAreaAddress;
    for (uint32_t i = 0; i < kFactoryAreaSize; ++i) {
        pFactory[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    uint8_t* pSensor = pFactory + kSensorBlockOffset;
    std::memset(pSensor, 0, 2048);
    std::memset(pSensor, '0', 60);
    PutLe32(pSensor + 2040, kSensorMagic);
    PutLe32(pSensor + 2044, SeedCrc32(pSensor, 60));
    uint8_t* pVersions = v.data() + kVersionTableAddress;
    std::memset(pVersions, 0, 56);
    for (int k = 0; k < 4; ++k) {
        pVersions[k * 14] = 1;  // major 1, every other word 0
    }
    return v;
}

bool InRange(uint32_t nAddress, uint32_t nLength) {
    return static_cast<uint64_t>(nAddress) + nLength <= kDataFlashSize;
}

class DataFlashDriver final : public DeviceDriver {
public:
    DataFlashDriver() : DeviceDriver("DFP1:") {}

    void CorruptReadBacks(uint32_t n) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        m_nCorruptReadBacks = n;
    }
    bool RawWrite(uint32_t nAddress, std::span<const uint8_t> a) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        return InRange(nAddress, static_cast<uint32_t>(a.size())) && Access(nAddress, a.size(), nullptr, a.data());
    }
    bool RawRead(uint32_t nAddress, std::span<uint8_t> a) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        return InRange(nAddress, static_cast<uint32_t>(a.size())) && Access(nAddress, a.size(), a.data(), nullptr);
    }

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                   uint32_t& nReturned, uint32_t& nError) override {
        nError = kDeviceErrorBadParameter;
        if (nCode == kDataFlashRead) {
            auto* pReq = OutputRecord<DataFlashRequestT>(pOut, nOutSize);
            if (pReq == nullptr || pReq->pBuffer == nullptr || !InRange(pReq->nAddress, pReq->nLength) ||
                !Access(pReq->nAddress, pReq->nLength, pReq->pBuffer, nullptr)) {
                return false;
            }
            if (m_bWriteSinceRead && m_nCorruptReadBacks > 0 && pReq->nLength > 0) {
                --m_nCorruptReadBacks;
                pReq->pBuffer[0] = static_cast<uint8_t>(~pReq->pBuffer[0]);
            }
            m_bWriteSinceRead = false;
            nReturned = pReq->nLength;
            return true;
        }
        const auto* pReq = InputRecord<DataFlashRequestT>(pIn, nInSize);
        if (pReq == nullptr || !InRange(pReq->nAddress, pReq->nLength)) {
            return false;
        }
        if (nCode == kDataFlashWrite) {
            if (pReq->pBuffer == nullptr) {
                return false;
            }
            std::vector<uint8_t> v(pReq->nLength);
            if (!Access(pReq->nAddress, v.size(), v.data(), nullptr)) {
                return false;
            }
            for (size_t i = 0; i < v.size(); ++i) {
                v[i] &= pReq->pBuffer[i];
            }
            if (!Access(pReq->nAddress, v.size(), nullptr, v.data())) {
                return false;
            }
            m_bWriteSinceRead = true;
            nReturned = pReq->nLength;
            return true;
        }
        if (nCode == kDataFlashErase) {
            if (pReq->nAddress % kDataFlashSectorSize != 0 || pReq->nLength % kDataFlashSectorSize != 0) {
                return false;
            }
            std::vector<uint8_t> v(pReq->nLength, 0xFF);
            return Access(pReq->nAddress, v.size(), nullptr, v.data());
        }
        return false;
    }

private:
    // Reads into pRead or writes pWrite at nAddress of the flash file, creating and seeding the
    // file when it does not exist yet.
    bool Access(uint32_t nAddress, size_t nLength, uint8_t* pRead, const uint8_t* pWrite) {
        const std::string sDir = DeviceRoot() + "/dev";
        const std::string sPath = sDir + "/dataflash.bin";
        int fd = ::open(sPath.c_str(), O_RDWR);
        if (fd < 0) {
            ::mkdir(DeviceRoot().c_str(), 0755);
            ::mkdir(sDir.c_str(), 0755);
            const std::string sTemp = sPath + ".new";
            int fdNew = ::open(sTemp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            if (fdNew < 0) {
                return false;
            }
            const std::vector<uint8_t> v = SeedImage();
            const bool bOk = ::pwrite(fdNew, v.data(), v.size(), 0) == static_cast<ssize_t>(v.size());
            ::close(fdNew);
            if (!bOk || ::rename(sTemp.c_str(), sPath.c_str()) != 0) {
                return false;
            }
            fd = ::open(sPath.c_str(), O_RDWR);
            if (fd < 0) {
                return false;
            }
        }
        ssize_t n = pRead != nullptr ? ::pread(fd, pRead, nLength, nAddress) : ::pwrite(fd, pWrite, nLength, nAddress);
        ::close(fd);
        return n == static_cast<ssize_t>(nLength);
    }

    uint32_t m_nCorruptReadBacks = 0;  // guarded by m_mtxRequest
    bool m_bWriteSinceRead = false;    // guarded by m_mtxRequest: the next read is a read-back
};

std::shared_ptr<DataFlashDriver> Driver() {
    return std::static_pointer_cast<DataFlashDriver>(FindDriver("DFP1:"));
}

}  // namespace

std::shared_ptr<DeviceDriver> MakeDataFlashDriver() { return std::make_shared<DataFlashDriver>(); }

void CorruptDataFlashReadBacks(uint32_t nReads) { Driver()->CorruptReadBacks(nReads); }

bool WriteDataFlashRaw(uint32_t nAddress, std::span<const uint8_t> aData) { return Driver()->RawWrite(nAddress, aData); }

bool ReadDataFlashRaw(uint32_t nAddress, std::span<uint8_t> aData) { return Driver()->RawRead(nAddress, aData); }

}  // namespace platform
