/*
 * Cuts a buffer at each delimiter in one forward pass, the mode deciding which piece the delimiter
 * joins. The pieces point into the caller's buffer, so they are valid only as long as it is.
 */
#include "common/SplitBuffer.h"

#include <algorithm>
#include <cstddef>

namespace {
void AddPiece(std::vector<ByteRangeT>& vPieces, const char* pBegin, const char* pEnd) {
    vPieces.push_back({pBegin, static_cast<uint32_t>(pEnd - pBegin)});
}
}  // namespace

int SplitBuffer(const char* pData, int32_t nLength, const char* pDelimiter, int32_t nDelimiterLength, int nMode,
                std::vector<ByteRangeT>& vPieces) {
    vPieces.clear();
    if (pData == nullptr || pDelimiter == nullptr || nLength < 1 || nDelimiterLength < 1) {
        return 0;
    }
    const char* const pEnd = pData + nLength;
    const char* const pDelimEnd = pDelimiter + nDelimiterLength;
    const auto Find = [&](const char* pFrom) { return std::search(pFrom, pEnd, pDelimiter, pDelimEnd); };

    // pStart: where the next piece begins; pFound: the next occurrence, or pEnd.
    const char* pStart = pData;
    // The search resumes behind the delimiter even when pStart stays on it, as in mode 1;
    // otherwise it would find the same one forever.
    for (const char* pFound = Find(pData); pFound != pEnd; pFound = Find(pFound + nDelimiterLength)) {
        if (nMode == SPLIT_DROP) {
            if (pFound != pStart) {
                AddPiece(vPieces, pStart, pFound);
            }
            pStart = pFound + nDelimiterLength;
        } else if (nMode == SPLIT_KEEP_BEFORE) {
            // A delimiter at the very start would otherwise give an empty first piece.
            if (pFound != pStart) {
                AddPiece(vPieces, pStart, pFound);
            }
            pStart = pFound;
        } else {
            AddPiece(vPieces, pStart, pFound + nDelimiterLength);
            pStart = pFound + nDelimiterLength;
        }
    }
    // The rest after the last cut. "a;b;" in mode 2 leaves nothing here, so no empty piece is
    // added.
    if (pStart != pEnd) {
        AddPiece(vPieces, pStart, pEnd);
    }
    return static_cast<int>(vPieces.size());
}
