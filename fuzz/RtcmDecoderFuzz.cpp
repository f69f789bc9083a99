// Bytes from the caster through the transformation decoder, in pieces of any size as the rover
// path feeds them: nothing is written past the frame buffer, and every decode makes room.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "links/RtcmTransformDecoderC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte picks the piece size, as the TCP receives cut the stream.
    const size_t nPiece = 1 + pData[0] * 8;
    RtcmTransformDecoderC oDecoder;
    size_t nPos = 1;
    while (nPos < nSize) {
        const size_t nTaken = oDecoder.Append(pData + nPos, std::min(nPiece, nSize - nPos));
        nPos += nTaken;
        if (oDecoder.Fill() > RtcmTransformDecoderC::kBufferBytes) {
            std::abort();
        }
        const size_t nBefore = oDecoder.Fill();
        int n = oDecoder.Decode();
        if (nTaken == 0 && oDecoder.Fill() >= nBefore) {
            std::abort();  // a full buffer that a decode did not shorten would stall the feed
        }
        while (n > 0) {
            n = oDecoder.Decode();
        }
    }
    return 0;
}
