// Received bytes from the field software: the protocol sentence check and the buffer splitter
// of the sentence framers must accept any input without reading outside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ProtocolText.h"
#include "common/SplitBuffer.h"

namespace {

void Require(bool bCondition) {
    if (!bCondition) {
        std::abort();
    }
}

bool StartsWith(const ByteRangeT& r, const char* pDelimiter, size_t nDelimiter) {
    return r.nLength >= nDelimiter && std::memcmp(r.pData, pDelimiter, nDelimiter) == 0;
}

bool EndsWith(const ByteRangeT& r, const char* pDelimiter, size_t nDelimiter) {
    return r.nLength >= nDelimiter && std::memcmp(r.pData + r.nLength - nDelimiter, pDelimiter, nDelimiter) == 0;
}

bool Contains(const ByteRangeT& r, const char* pDelimiter, size_t nDelimiter) {
    for (size_t i = 0; i + nDelimiter <= r.nLength; ++i) {
        if (std::memcmp(r.pData + i, pDelimiter, nDelimiter) == 0) {
            return true;
        }
    }
    return false;
}

// Splits the buffer in one mode and checks what every caller relies on: each piece is a
// non-empty range inside the buffer; in mode 0 no piece holds the delimiter; in modes 1 and 2
// the pieces follow each other and cover the whole buffer, beginning (mode 1) or ending (mode 2)
// with the delimiter except at the buffer's edge.
void CheckSplit(const std::vector<char>& vData, const char* pDelimiter, size_t nDelimiter, int nMode) {
    std::vector<ByteRangeT> vPieces;
    const int nCount = SplitBuffer(vData.data(), static_cast<int32_t>(vData.size()), pDelimiter,
                                   static_cast<int32_t>(nDelimiter), nMode, vPieces);
    Require(nCount == static_cast<int>(vPieces.size()));
    const char* const pBegin = vData.data();
    const char* const pEnd = pBegin + vData.size();
    const char* pNext = pBegin;
    for (size_t i = 0; i < vPieces.size(); ++i) {
        const ByteRangeT& r = vPieces[i];
        Require(r.nLength > 0 && r.pData >= pBegin && r.pData + r.nLength <= pEnd);
        if (nMode == SPLIT_DROP) {
            Require(r.pData >= pNext && !Contains(r, pDelimiter, nDelimiter));
        } else {
            Require(r.pData == pNext);
            if (nMode == SPLIT_KEEP_BEFORE && i > 0) {
                Require(StartsWith(r, pDelimiter, nDelimiter));
            }
            if (nMode == SPLIT_KEEP_AFTER && i + 1 < vPieces.size()) {
                Require(EndsWith(r, pDelimiter, nDelimiter));
            }
        }
        pNext = r.pData + r.nLength;
    }
    if (nMode != SPLIT_DROP) {
        Require(pNext == pEnd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > 0x10000) {
        return 0;
    }
    const std::vector<char> vBytes(pData, pData + nSize);
    if (nSize > 0) {
        (void)IsValidProtocolSentence(vBytes.data(), static_cast<int32_t>(nSize));
    }
    std::string sText(vBytes.begin(), vBytes.end());
    (void)IsValidProtocolSentence(sText.c_str(), -1);

    // First byte: delimiter length 1-8; then the delimiter; the rest is the buffer.
    if (nSize < 2) {
        return 0;
    }
    const size_t nDelimiter = 1 + static_cast<size_t>(pData[0] % 8);
    if (nSize < 1 + nDelimiter) {
        return 0;
    }
    const std::vector<char> vDelimiter(vBytes.begin() + 1, vBytes.begin() + 1 + static_cast<ptrdiff_t>(nDelimiter));
    const std::vector<char> vBuffer(vBytes.begin() + 1 + static_cast<ptrdiff_t>(nDelimiter), vBytes.end());
    for (int nMode : {SPLIT_DROP, SPLIT_KEEP_BEFORE, SPLIT_KEEP_AFTER}) {
        CheckSplit(vBuffer, vDelimiter.data(), nDelimiter, nMode);
    }
    return 0;
}
