#include "platform/NandDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "DeviceDriver.h"
#include "platform/DevicePath.h"

namespace platform {

namespace {

bool InRange(uint32_t nAddress, uint32_t nLength) { return static_cast<uint64_t>(nAddress) + nLength <= kNandSize; }

class NandDriver final : public DeviceDriver {
public:
    NandDriver() : DeviceDriver("DSK1:") {}

    void SetBadBlock(uint32_t nBlock, bool bBad) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        if (bBad) {
            m_setBadBlocks.insert(nBlock);
        } else {
            m_setBadBlocks.erase(nBlock);
        }
    }
    void ShortWrites(uint32_t n) {
        std::lock_guard<std::mutex> lk(m_mtxRequest);
        m_nShortWrites = n;
    }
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
        switch (nCode) {
        case kNandErase:
            return Erase(InputRecord<NandEraseRequestT>(pIn, nInSize));
        case kNandWrite:
            return Write(InputRecord<NandTransferRequestT>(pIn, nInSize), nReturned);
        case kNandRead:
            return Read(OutputRecord<NandTransferRequestT>(pOut, nOutSize), nReturned);
        case kNandIsBlockValid: {
            const auto* pBlock = InputRecord<uint32_t>(pIn, nInSize);
            auto* pValid = OutputRecord<uint32_t>(pOut, nOutSize);
            if (pBlock == nullptr || pValid == nullptr || *pBlock >= kNandSize / kNandBlockSize) {
                return false;
            }
            *pValid = m_setBadBlocks.count(*pBlock) == 0 ? 1 : 0;
            nReturned = sizeof(uint32_t);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool Erase(const NandEraseRequestT* pReq) {
        if (pReq == nullptr || pReq->nStart % kNandBlockSize != 0 || pReq->nLength % kNandBlockSize != 0 ||
            !InRange(pReq->nStart, pReq->nLength)) {
            return false;
        }
        const std::vector<uint8_t> vErased(kNandBlockSize, 0xFF);
        for (uint32_t a = pReq->nStart; a < pReq->nStart + pReq->nLength; a += kNandBlockSize) {
            if (m_setBadBlocks.count(a / kNandBlockSize) == 0 && !Access(a, vErased.size(), nullptr, vErased.data())) {
                return false;
            }
        }
        return true;
    }

    bool Write(const NandTransferRequestT* pReq, uint32_t& nReturned) {
        if (pReq == nullptr || pReq->pBuffer == nullptr || !InRange(pReq->nAddress, pReq->nLength)) {
            return false;
        }
        for (uint64_t a = pReq->nAddress; a < static_cast<uint64_t>(pReq->nAddress) + pReq->nLength;
             a += kNandBlockSize - a % kNandBlockSize) {
            if (m_setBadBlocks.count(static_cast<uint32_t>(a / kNandBlockSize)) != 0) {
                return false;
            }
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
        if (m_nShortWrites > 0 && nReturned > 0) {
            --m_nShortWrites;
            --nReturned;
        }
        return true;
    }

    bool Read(NandTransferRequestT* pReq, uint32_t& nReturned) {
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

    // Reads into pRead or writes pWrite at nAddress of the NAND file, creating it erased when it
    // does not exist yet.
    bool Access(uint32_t nAddress, size_t nLength, uint8_t* pRead, const uint8_t* pWrite) {
        const std::string sDir = DeviceRoot() + "/dev";
        const std::string sPath = sDir + "/nand.bin";
        int fd = ::open(sPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ::mkdir(DeviceRoot().c_str(), 0755);
            ::mkdir(sDir.c_str(), 0755);
            const std::string sTemp = sPath + ".new";
            int fdNew = ::open(sTemp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fdNew < 0) {
                return false;
            }
            const std::vector<uint8_t> vErased(kNandBlockSize, 0xFF);
            bool bOk = true;
            for (uint32_t a = 0; bOk && a < kNandSize; a += kNandBlockSize) {
                bOk = ::pwrite(fdNew, vErased.data(), vErased.size(), a) == static_cast<ssize_t>(vErased.size());
            }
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

    // All guarded by m_mtxRequest.
    std::set<uint32_t> m_setBadBlocks;
    uint32_t m_nShortWrites = 0;
    uint32_t m_nCorruptReadBacks = 0;
    bool m_bWriteSinceRead = false;  // the next read is a read-back
};

std::shared_ptr<NandDriver> Driver() { return std::static_pointer_cast<NandDriver>(FindDriver("DSK1:")); }

}  // namespace

std::shared_ptr<DeviceDriver> MakeNandDriver() { return std::make_shared<NandDriver>(); }

void SetNandBadBlock(uint32_t nBlock, bool bBad) { Driver()->SetBadBlock(nBlock, bBad); }

void ShortNandWrites(uint32_t nWrites) { Driver()->ShortWrites(nWrites); }

void CorruptNandReadBacks(uint32_t nReads) { Driver()->CorruptReadBacks(nReads); }

bool WriteNandRaw(uint32_t nAddress, std::span<const uint8_t> aData) { return Driver()->RawWrite(nAddress, aData); }

bool ReadNandRaw(uint32_t nAddress, std::span<uint8_t> aData) { return Driver()->RawRead(nAddress, aData); }

}  // namespace platform
