#include "remote/SentenceFramerC.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr char kHead[] = "$PQDU";
constexpr uint32_t kHeadBytes = 5;
constexpr uint32_t kMinSentence = 15;
constexpr uint32_t kTypeEnd = 11;         // bytes of "$PQDUS,TRR," and "$PQDUS,ULF,"
constexpr uint32_t kTail = 5;             // "*hh\r\n"
constexpr uint32_t kUlfLengthToken = 7;   // "$PQDUS" is token 0

bool StartsWith(const char* p, uint32_t n, const char* pszPrefix, uint32_t nPrefix) {
    return n >= nPrefix && std::memcmp(p, pszPrefix, nPrefix) == 0;
}

// Reads a payload length field starting at nStart: one or more decimal digits, at most
// SentenceFramerC::kBufferBytes in value, followed by ",". Returns false for anything else (empty,
// signed, non-numeric, no "," after it, oversize); otherwise the value and the index of the ",".
bool ReadLengthField(const char* p, uint32_t n, uint32_t nStart, uint32_t& nComma, uint32_t& nValue) {
    uint32_t nPos = nStart;
    nValue = 0;
    while (nPos < n && p[nPos] >= '0' && p[nPos] <= '9') {
        nValue = nValue * 10 + static_cast<uint32_t>(p[nPos] - '0');
        if (nValue > SentenceFramerC::kBufferBytes) {
            return false;
        }
        ++nPos;
    }
    if (nPos == nStart || nPos >= n || p[nPos] != ',') {
        return false;
    }
    nComma = nPos;
    return true;
}

// The index of the nCount-th "," of the piece (counted from 1), or n when there are fewer.
uint32_t FindComma(const char* p, uint32_t n, uint32_t nCount) {
    uint32_t nSeen = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] == ',' && ++nSeen == nCount) {
            return i;
        }
    }
    return n;
}

}  // namespace

SentenceFramerC::SentenceFramerC() { m_vPieces.reserve(kMaxPieces); }

bool SentenceFramerC::Feed(const char* pRecv, uint32_t nFill, uint32_t nCapacity,
                           std::vector<ByteRangeT>& vSentences) {
    vSentences.clear();
    if (pRecv == nullptr || nFill == 0) {
        return false;
    }
    // A line end may also straddle the carry-over and the new bytes, when a pass ended between
    // its "\r" and its "\n".
    const bool bStraddling = m_nCarry > 0 && m_acCarry[m_nCarry - 1] == '\r' && pRecv[0] == '\n';
    if (!bStraddling && std::string_view(pRecv, nFill).find("\r\n") == std::string_view::npos) {
        return nFill >= nCapacity;
    }
    Frame(pRecv, nFill, vSentences);
    return true;
}

void SentenceFramerC::Frame(const char* pData, uint32_t nLength, std::vector<ByteRangeT>& vSentences) {
    // The work buffer holds a whole carry-over and a whole read, so the carried sentence is
    // completed by the read's first bytes and the rest is framed after it.
    nLength = std::min<uint32_t>(nLength, kBufferBytes);
    std::memcpy(m_acWork, m_acCarry, m_nCarry);
    std::memcpy(m_acWork + m_nCarry, pData, nLength);
    const uint32_t nWork = m_nCarry + nLength;
    m_nCarry = 0;
    (void)SplitBuffer(m_acWork, static_cast<int32_t>(nWork), kHead, kHeadBytes, SPLIT_KEEP_BEFORE, m_vPieces);
    for (ByteRangeT& oPiece : m_vPieces) {
        if (Judge(oPiece) == PIECE_SENTENCE) {
            vSentences.push_back(oPiece);
        } else {
            KeepAsCarryOver(oPiece);
        }
    }
}

SentenceFramerC::PIECE_KIND SentenceFramerC::Judge(ByteRangeT& oPiece) const {
    const char* p = oPiece.pData;
    uint32_t n = oPiece.nLength;
    if (n < kMinSentence || p[n - 2] != '\r' || p[n - 1] != '\n' || !StartsWith(p, n, kHead, kHeadBytes)) {
        return PIECE_CARRY;
    }
    if (StartsWith(p, n, "$PQDUS,TRR,", kTypeEnd)) {
        // $PQDUS,TRR,L,<L bytes>*hh\r\n
        uint32_t nComma = 0;
        uint32_t nPayload = 0;
        if (!ReadLengthField(p, n, kTypeEnd, nComma, nPayload) || n < nComma + 1 + nPayload + kTail) {
            return PIECE_CARRY;
        }
    } else if (StartsWith(p, n, "$PQDUS,ULF,", kTypeEnd)) {
        // $PQDUS,ULF,f0,f1,f2,f3,f4,L,<L bytes>*hh\r\n; with fewer than eight tokens no length applies.
        const uint32_t nTokenStart = FindComma(p, n, kUlfLengthToken);
        if (nTokenStart < n) {
            uint32_t nComma = 0;
            uint32_t nPayload = 0;
            if (!ReadLengthField(p, n, nTokenStart + 1, nComma, nPayload) || n < nComma + 1 + nPayload + kTail) {
                return PIECE_CARRY;
            }
        }
    }
    while (n >= 4 && std::memcmp(p + n - 4, "\r\n\r\n", 4) == 0) {
        n -= 2;
    }
    oPiece.nLength = n;
    return p[n - kTail] == '*' ? PIECE_SENTENCE : PIECE_CARRY;
}

void SentenceFramerC::KeepAsCarryOver(const ByteRangeT& oPiece) {
    m_nCarry = std::min<uint32_t>(oPiece.nLength, std::size(m_acCarry));
    std::memcpy(m_acCarry, oPiece.pData, m_nCarry);
}
