/*
 * Serves a NAND chip kept in a file through the control codes of "DSK1:": erase, write, read and
 * block validity. OnControl takes the request records apart, and the FlashFileDriver base does the
 * chip access. Bad blocks and short writes are faults set from outside; they live in memory only,
 * not in the chip file. The raw calls at the end go past both bad blocks and the clear-only
 * programming rule.
 */
#include "platform/NandDevice.h"

#include <unistd.h>

#include <set>
#include <vector>

#include "FlashFileDriver.h"

namespace platform {

namespace {

class NandDriver final : public FlashFileDriver {
public:
    NandDriver() : FlashFileDriver("DSK1:", "nand.bin", kNandSize) {}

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

protected:
    bool OnControl(uint32_t nCode, const void* pIn, uint32_t nInSize, void* pOut, uint32_t nOutSize,
                   uint32_t& nReturned, uint32_t& nError) override {
        // Set up front, so that each plain "return false" below reports this code.
        nError = kDeviceErrorBadParameter;
        switch (nCode) {
        case kNandErase:
            return Erase(InputRecord<NandEraseRequestT>(pIn, nInSize));
        case kNandWrite:
            return Write(InputRecord<NandTransferRequestT>(pIn, nInSize), nReturned);
        case kNandRead: {
            // A read takes its request record from the output buffer, while a write takes it from
            // the input buffer. The returned count is that of the bytes put at pBuffer, not the
            // size of the record.
            auto* pReq = OutputRecord<NandTransferRequestT>(pOut, nOutSize);
            if (pReq == nullptr || !ReadChip(pReq->nAddress, pReq->nLength, pReq->pBuffer)) {
                return false;
            }
            nReturned = pReq->nLength;
            return true;
        }
        case kNandIsBlockValid: {
            const auto* pBlock = InputRecord<uint32_t>(pIn, nInSize);
            auto* pValid = OutputRecord<uint32_t>(pOut, nOutSize);
            // A block number past the end of the chip fails the request instead of being answered
            // as not valid.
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

    bool Seed(int fd) override {
        // A new chip starts erased, with its bits at 1. Filled with zeros it could take no data
        // before an erase, since programming only clears bits.
        const std::vector<uint8_t> vErased(kNandBlockSize, 0xFF);
        for (uint32_t a = 0; a < kNandSize; a += kNandBlockSize) {
            if (::pwrite(fd, vErased.data(), vErased.size(), a) != static_cast<ssize_t>(vErased.size())) {
                return false;
            }
        }
        return true;
    }

private:
    bool Erase(const NandEraseRequestT* pReq) {
        // Start and length must both be whole blocks. A length of 0 passes and erases nothing.
        if (pReq == nullptr || pReq->nStart % kNandBlockSize != 0 || pReq->nLength % kNandBlockSize != 0 ||
            !InRange(pReq->nStart, pReq->nLength)) {
            return false;
        }
        for (uint32_t a = pReq->nStart; a < pReq->nStart + pReq->nLength; a += kNandBlockSize) {
            // A bad block is passed over and the request still succeeds, so a caller learns of it
            // only through kNandIsBlockValid.
            if (m_setBadBlocks.count(a / kNandBlockSize) == 0 && !EraseChip(a, kNandBlockSize)) {
                return false;
            }
        }
        return true;
    }

    bool Write(const NandTransferRequestT* pReq, uint32_t& nReturned) {
        if (pReq == nullptr || !InRange(pReq->nAddress, pReq->nLength)) {
            return false;
        }
        // Steps from block edge to block edge, so a bad block anywhere in the range fails the
        // write before a byte is programmed. If blocks had 100 bytes, 120 bytes at 250 would check
        // 250 and 300, then stop at 400.
        for (uint64_t a = pReq->nAddress; a < static_cast<uint64_t>(pReq->nAddress) + pReq->nLength;
             a += kNandBlockSize - a % kNandBlockSize) {
            if (m_setBadBlocks.count(static_cast<uint32_t>(a / kNandBlockSize)) != 0) {
                return false;
            }
        }
        if (!ProgramChip(pReq->nAddress, pReq->nLength, pReq->pBuffer)) {
            return false;
        }
        nReturned = pReq->nLength;
        // The data is complete on the chip by now; only the reported count falls short, as 512
        // becoming 511. An empty write uses up no short write.
        if (m_nShortWrites > 0 && nReturned > 0) {
            --m_nShortWrites;
            --nReturned;
        }
        return true;
    }

    // Both guarded by m_mtxRequest.
    std::set<uint32_t> m_setBadBlocks;
    uint32_t m_nShortWrites = 0;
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
