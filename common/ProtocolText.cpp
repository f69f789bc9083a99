/*
 * Builds and checks the two-digit XOR checksums of "$" sentences. Every sum comes from XorBytes
 * and every digit pair from HexByte, so a sentence closed by AppendNmeaChecksum carries the
 * upper-case digits that IsValidProtocolSentence compares against.
 */
#include "common/ProtocolText.h"

#include <cstring>

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kHeadLength = 7;
constexpr size_t kMinSentence = 10;

uint8_t XorBytes(const char* pData, size_t nCount) {
    uint8_t nSum = 0;
    for (size_t i = 0; i < nCount; ++i) {
        nSum ^= static_cast<uint8_t>(pData[i]);
    }
    return nSum;
}

std::string HexByte(uint8_t nValue) { return {kHexDigits[nValue >> 4], kHexDigits[nValue & 0x0F]}; }
}  // namespace

std::string AppendNmeaChecksum(std::string_view sSentence) {
    // The size test keeps the "$" out of the sum and also stops size() - 1 from wrapping on an
    // empty sentence.
    const uint8_t nSum = sSentence.size() < 2 ? 0 : XorBytes(sSentence.data() + 1, sSentence.size() - 1);
    std::string s;
    s.reserve(sSentence.size() + 5);
    s.append(sSentence);
    s += '*';
    s += HexByte(nSum);
    s += "\r\n";
    return s;
}

bool IsValidProtocolSentence(const char* pData, int32_t nLength) {
    if (pData == nullptr || nLength == 0) {
        return false;
    }
    const size_t nLen = nLength > 0 ? static_cast<size_t>(nLength) : std::strlen(pData);
    // This minimum must come first: it keeps the seven-byte head compares and the index nLen - 5
    // inside the data.
    if (nLen < kMinSentence) {
        return false;
    }
    if (std::memcmp(pData, "$PQDUQ,", kHeadLength) != 0 && std::memcmp(pData, "$PQDUS,", kHeadLength) != 0 &&
        std::memcmp(pData, "$PQDUR,", kHeadLength) != 0) {
        return false;
    }
    if (pData[nLen - 5] != '*') {
        return false;
    }
    // For "$PQDUQ,ZDA,4,4*hh\r\n" nLen is 19: "*" sits at index 14 and the 13 bytes at indexes 1
    // to 13 are summed.
    const std::string sDigits = HexByte(XorBytes(pData + 1, nLen - 6));
    return pData[nLen - 4] == sDigits[0] && pData[nLen - 3] == sDigits[1];
}

std::string NmeaChecksumHex(std::string_view sText, size_t nStart) {
    if (nStart >= sText.size()) {
        return HexByte(0);
    }
    return HexByte(XorBytes(sText.data() + nStart, sText.size() - nStart));
}

std::string BufferChecksumHex(const char* pData, size_t nCount) {
    if (pData == nullptr) {
        return {};
    }
    return HexByte(XorBytes(pData, nCount));
}

bool IsValidPortCode(const StringC& sText) {
    const int nCode = sText.toInt(10);
    return (nCode >= 0 && nCode <= 5) || nCode == 100 || nCode == 101 || nCode == 102 || nCode == 254;
}
