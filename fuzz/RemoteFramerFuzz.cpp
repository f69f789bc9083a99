// Bytes from the field software through the framer of a client link and the sentence parser: any
// input, arriving in any pieces, must stay within every buffer, and every sentence the framer
// gives must be a whole one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringC.h"
#include "remote/CmdMsgHandler.h"
#include "remote/SentenceFramerC.h"
#include "remote/SentenceLogText.h"

namespace {

constexpr uint32_t kRecvCapacity = 20481;  // a link's receive buffer

void Require(bool bCondition) {
    if (!bCondition) {
        std::abort();
    }
}

// A sentence: a piece of at least 15 bytes, maybe shortened by surplus line ends ("$PQDU*hh\r\n"
// at the least).
void Check(const ByteRangeT& r) {
    Require(r.nLength >= 10 && r.nLength <= SentenceFramerC::kBufferBytes);
    Require(std::memcmp(r.pData, "$PQDU", 5) == 0);
    Require(r.pData[r.nLength - 5] == '*' && r.pData[r.nLength - 2] == '\r' && r.pData[r.nLength - 1] == '\n');
    const std::string_view sSentence(r.pData, r.nLength);
    char cLetter = 0;
    std::string sType;
    std::vector<StringC> vFields;
    (void)CmdMsgHandler::ParseMsg(sSentence, cLetter, sType, vFields);
    Require(MaskSentenceSecrets(sSentence).size() >= 10);
}

}  // namespace

// Byte 0 chooses the size of the reads (1 to 256 bytes, or everything at once for 0); the rest
// are the received bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    static auto* s_pFramer = new SentenceFramerC();
    static auto* s_pRecv = new char[kRecvCapacity + 1];
    static auto* s_pSentences = new std::vector<ByteRangeT>();
    s_pSentences->reserve(SentenceFramerC::kMaxPieces);
    const size_t nChunk = pData[0] == 0 ? nSize : pData[0];
    const char* p = reinterpret_cast<const char*>(pData + 1);
    size_t nLeft = nSize - 1;
    uint32_t nFill = 0;
    while (nLeft > 0) {
        const size_t nTake = std::min({nLeft, nChunk, static_cast<size_t>(kRecvCapacity - nFill)});
        std::memcpy(s_pRecv + nFill, p, nTake);
        nFill += static_cast<uint32_t>(nTake);
        p += nTake;
        nLeft -= nTake;
        if (s_pFramer->Feed(s_pRecv, nFill, kRecvCapacity, *s_pSentences)) {
            nFill = 0;
        }
        for (const ByteRangeT& r : *s_pSentences) {
            Check(r);
        }
    }
    char cLetter = 0;
    std::string sType;
    std::vector<StringC> vFields;
    (void)CmdMsgHandler::ParseMsg(std::string_view(reinterpret_cast<const char*>(pData), nSize), cLetter, sType,
                                  vFields);
    return 0;
}
