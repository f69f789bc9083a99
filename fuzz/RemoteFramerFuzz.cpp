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
#include "platform/Debug.h"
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

// The sizes of the reads, from the head of the input: byte 0 from 1 to 255 is the size of every
// read; byte 0 = 0 is followed by two 16-bit little-endian sizes of the first two reads (0: all
// that is left), and the rest arrives in one read. The bytes after the head are the received ones.
struct ReadPlanT {
    size_t anSizes[3] = {};
    size_t nHead = 1;
};

ReadPlanT PlanOf(const uint8_t* pData, size_t nSize) {
    ReadPlanT o;
    if (pData[0] != 0) {
        o.anSizes[0] = o.anSizes[1] = o.anSizes[2] = pData[0];
        return o;
    }
    if (nSize < 5) {
        return o;
    }
    o.anSizes[0] = pData[1] | static_cast<size_t>(pData[2]) << 8;
    o.anSizes[1] = pData[3] | static_cast<size_t>(pData[4]) << 8;
    o.nHead = 5;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The framer's lines for dropped pieces would flood the run's output: they are caught, and
    // dropped as each input begins.
    static auto* s_pQuiet = new platform::DebugCapture(false);
    s_pQuiet->Clear();
    static auto* s_pFramer = new SentenceFramerC();
    static auto* s_pRecv = new char[kRecvCapacity + 1];
    static auto* s_pSentences = new std::vector<ByteRangeT>();
    s_pSentences->reserve(SentenceFramerC::kMaxPieces);
    const ReadPlanT oPlan = PlanOf(pData, nSize);
    const char* p = reinterpret_cast<const char*>(pData + oPlan.nHead);
    size_t nLeft = nSize - std::min(nSize, oPlan.nHead);
    uint32_t nFill = 0;
    for (size_t nRead = 0; nLeft > 0; ++nRead) {
        const size_t nPlanned = oPlan.anSizes[std::min<size_t>(nRead, 2)];
        const size_t nChunk = nPlanned == 0 ? nLeft : nPlanned;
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
        Require(s_pFramer->CarryOverLength() <= SentenceFramerC::kCarryBytes);
    }
    char cLetter = 0;
    std::string sType;
    std::vector<StringC> vFields;
    (void)CmdMsgHandler::ParseMsg(std::string_view(reinterpret_cast<const char*>(pData), nSize), cLetter, sType,
                                  vFields);
    return 0;
}
