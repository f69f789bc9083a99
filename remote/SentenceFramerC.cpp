#include "remote/SentenceFramerC.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/Debug.h"
#include "remote/SentenceLogText.h"

namespace {

constexpr char kHead[] = "$PQDU";
constexpr uint32_t kHeadBytes = 5;
constexpr uint32_t kMinSentence = 15;
constexpr uint32_t kTypeEnd = 11;         // bytes of "$PQDUS,TRR," and "$PQDUS,ULF,"
constexpr uint32_t kTail = 5;             // "*hh\r\n"
constexpr uint32_t kUlfLengthToken = 7;   // "$PQDUS" is token 0
constexpr uint32_t kShownBytes = 40;      // of a dropped piece, in its debug line

constexpr const char* kNoLineEnd = "no line end";
constexpr const char* kTooLong = "longer than 20481 bytes";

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

SentenceFramerC::SentenceFramerC(const char* pszOwner) : m_pszOwner(pszOwner) { m_vPieces.reserve(kMaxPieces); }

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
        if (nFill < nCapacity) {
            return false;
        }
        ReportDropped(pRecv, nFill, kNoLineEnd);
        return true;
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
    for (size_t i = 0; i < m_vPieces.size(); ++i) {
        ByteRangeT& oPiece = m_vPieces[i];
        const char* pszReason = nullptr;
        PIECE_KIND eKind = Judge(oPiece, pszReason);
        if (eKind == PIECE_CARRY && (i + 1 < m_vPieces.size() || oPiece.nLength > std::size(m_acCarry))) {
            // Only the last piece can still grow: the others end where the next head begins.
            eKind = PIECE_DROP;
            pszReason = oPiece.nLength > std::size(m_acCarry) ? kTooLong : pszReason;
        }
        switch (eKind) {
            case PIECE_SENTENCE:
                vSentences.push_back(oPiece);
                break;
            case PIECE_CARRY:
                m_nCarry = oPiece.nLength;
                std::memcpy(m_acCarry, oPiece.pData, m_nCarry);
                break;
            case PIECE_DROP:
                ReportDropped(oPiece.pData, oPiece.nLength, pszReason);
                break;
        }
    }
}

SentenceFramerC::PIECE_KIND SentenceFramerC::Judge(ByteRangeT& oPiece, const char*& pszReason) const {
    const char* p = oPiece.pData;
    uint32_t n = oPiece.nLength;
    if (n < 2 || p[n - 2] != '\r' || p[n - 1] != '\n') {
        pszReason = kNoLineEnd;
        return PIECE_CARRY;
    }
    if (!StartsWith(p, n, kHead, kHeadBytes)) {
        pszReason = "no \"$PQDU\" head";
        return PIECE_DROP;
    }
    if (n < kMinSentence) {
        pszReason = "shorter than 15 bytes";
        return PIECE_DROP;
    }
    // The first byte of a binary setting's payload, or n for a sentence without one.
    uint32_t nPayloadStart = n;
    if (StartsWith(p, n, "$PQDUS,TRR,", kTypeEnd)) {
        // $PQDUS,TRR,L,<L bytes>*hh\r\n
        nPayloadStart = kTypeEnd;
    } else if (StartsWith(p, n, "$PQDUS,ULF,", kTypeEnd)) {
        // $PQDUS,ULF,f0,f1,f2,f3,f4,L,<L bytes>*hh\r\n; with fewer than eight tokens no length applies.
        const uint32_t nTokenStart = FindComma(p, n, kUlfLengthToken);
        nPayloadStart = nTokenStart < n ? nTokenStart + 1 : n;
    }
    if (nPayloadStart < n) {
        uint32_t nComma = 0;
        uint32_t nPayload = 0;
        if (!ReadLengthField(p, n, nPayloadStart, nComma, nPayload)) {
            pszReason = "bad payload length";
            return PIECE_DROP;
        }
        const uint32_t nWhole = nComma + 1 + nPayload + kTail;
        if (nWhole > kBufferBytes) {
            pszReason = kTooLong;
            return PIECE_DROP;
        }
        if (n < nWhole) {
            pszReason = "payload incomplete";
            return PIECE_CARRY;
        }
    }
    while (n >= 4 && std::memcmp(p + n - 4, "\r\n\r\n", 4) == 0) {
        n -= 2;
    }
    if (n > kBufferBytes) {
        pszReason = kTooLong;
        return PIECE_DROP;
    }
    if (p[n - kTail] != '*') {
        pszReason = "no \"*hh\" before the line end";
        return PIECE_DROP;
    }
    oPiece.nLength = n;
    return PIECE_SENTENCE;
}

void SentenceFramerC::ReportDropped(const char* pData, uint32_t nLength, const char* pszReason) const {
    const std::string sMasked = MaskSentenceSecrets(std::string_view(pData, nLength));
    std::string sShown;
    for (char c : std::string_view(sMasked).substr(0, kShownBytes)) {
        if (c == '\r') {
            sShown += "\\r";
        } else if (c == '\n') {
            sShown += "\\n";
        } else {
            sShown += c;
        }
    }
    platform::DebugPrintf("%s readComProcess dropped %u bytes, %s: %.*s%s\n", m_pszOwner,
                          static_cast<unsigned>(nLength), pszReason, static_cast<int>(sShown.size()), sShown.data(),
                          sMasked.size() > kShownBytes ? "..." : "");
}
