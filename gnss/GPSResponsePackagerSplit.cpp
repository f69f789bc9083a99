// The splitting of the command port's board output into text lines and binary frames, and the
// handling of each line: acknowledgements, the version line, pass-through sentences and decoded
// logs.

#include <algorithm>
#include <cstring>

#include "common/TimeStamp.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSLogParserC.h"
#include "gnss/GPSResponsePackagerC.h"
#include "gnss/GPSSentenceC.h"
#include "platform/Debug.h"

namespace {

constexpr uint8_t kSync[] = {0xAA, 0x44, 0x12};
// The message length ends at offset 9, so ten bytes must be there before a frame's size can be
// worked out.
constexpr size_t kMinHeader = 10;        // sync, header length, message id, type, port, message length
constexpr size_t kCrcBytes = 4;
constexpr size_t kVersionLineMax = 254;  // characters the line handler keeps of a version line
constexpr std::string_view kPortPrompt = "[COM3]";

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign
    // bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// NovAtel CRC-32: reflected polynomial 0xEDB88320, initial value 0, no final inversion.
uint32_t NovatelCrc32(const uint8_t* pData, size_t nLength) {
    uint32_t ulCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        ulCrc ^= pData[i];
        for (int nBit = 0; nBit < 8; ++nBit) {
            ulCrc = (ulCrc & 1u) != 0 ? (ulCrc >> 1) ^ 0xEDB88320u : ulCrc >> 1;
        }
    }
    return ulCrc;
}

bool Contains(std::string_view s, std::string_view sPart) { return s.find(sPart) != std::string_view::npos; }

}  // namespace

int GPSResponsePackagerC::parseRawData(const uint8_t* pData, size_t nLength) {
    if (pData == nullptr || nLength == 0) {
        return 0;
    }
    // The carry and as much of the block as fits go through the work buffer together; the rest
    // of the block follows behind the carry that pass leaves, so neither buffer is ever overrun.
    size_t nDone = 0;
    // Every pass makes progress: a frame is carried only while shorter than its own length, which
    // is at most MAX_BINARY_FRAME, so at least one byte of the work buffer is free. With 20000
    // bytes carried and a block of 1000, the first pass takes 484 bytes and a later one the rest.
    while (nDone < nLength) {
        const size_t nTake = std::min(nLength - nDone, std::size(m_aWork) - m_nCarry);
        std::memcpy(m_aWork, m_aCarry, m_nCarry);
        std::memcpy(m_aWork + m_nCarry, pData + nDone, nTake);
        const size_t nWork = m_nCarry + nTake;
        // Cleared before the scan, because scanWorkBuffer may store a new carry that a later reset
        // would lose.
        m_nCarry = 0;
        nDone += nTake;
        scanWorkBuffer(nWork);
    }
    return 1;
}

void GPSResponsePackagerC::scanWorkBuffer(size_t nWork) {
    size_t nText = 0;  // start of the text not handed on yet
    size_t nPos = 0;
    while (nPos < nWork) {
        const void* pHit = std::memchr(m_aWork + nPos, kSync[0], nWork - nPos);
        if (pHit == nullptr) {
            break;
        }
        const size_t nSync = static_cast<size_t>(static_cast<const uint8_t*>(pHit) - m_aWork);
        // At the end of the buffer only the bytes present are compared, so a trailing AA or AA 44
        // counts as a possible sync and waits for the next block.
        const size_t nAvail = std::min(nWork - nSync, std::size(kSync));
        if (std::memcmp(m_aWork + nSync, kSync, nAvail) != 0) {
            // nText stays where it is, so a lone AA byte remains part of the surrounding text.
            nPos = nSync + 1;
            continue;
        }
        // Text in front of the sync goes out before the frame is judged, which keeps the results
        // in the order the board sent them.
        if (nSync > nText) {
            (void)handleTextLines(std::string_view(reinterpret_cast<const char*>(m_aWork + nText), nSync - nText));
        }
        nText = nSync;
        size_t nFrame = 0;
        const FRAME_SCAN eScan = nAvail < std::size(kSync) ? FRAME_INCOMPLETE : judgeFrame(nSync, nWork, nFrame);
        if (eScan == FRAME_INCOMPLETE) {
            keepCarry(m_aWork + nSync, nWork - nSync);
            return;
        }
        // With a sync at 100, a good frame of 104 bytes moves the scan to 204, a false sync only
        // to 103.
        nPos = eScan == FRAME_DONE ? nSync + nFrame : nSync + std::size(kSync);
        nText = nPos;
    }
    if (nWork > nText) {
        (void)handleTextLines(std::string_view(reinterpret_cast<const char*>(m_aWork + nText), nWork - nText));
    }
}

GPSResponsePackagerC::FRAME_SCAN GPSResponsePackagerC::judgeFrame(size_t nPos, size_t nWork, size_t& nFrame) {
    const size_t nAvail = nWork - nPos;
    if (nAvail < kMinHeader) {
        return FRAME_INCOMPLETE;
    }
    const uint8_t* pFrame = m_aWork + nPos;
    // Header length 28 and message length 72 give 28 + 72 + 4 = 104 bytes, with the CRC at offsets
    // 100-103.
    nFrame = static_cast<size_t>(pFrame[3]) + Le16(pFrame + 8) + kCrcBytes;
    // The upper limit also keeps a false sync with a huge length from being awaited, since such a
    // frame could not fit into the work buffer.
    if (nFrame < kMinHeader + kCrcBytes || nFrame > MAX_BINARY_FRAME) {
        return FRAME_FALSE_SYNC;
    }
    if (nAvail < nFrame) {
        return FRAME_INCOMPLETE;
    }
    if (NovatelCrc32(pFrame, nFrame - kCrcBytes) != Le32(pFrame + nFrame - kCrcBytes)) {
        return FRAME_FALSE_SYNC;
    }
    (void)dispatchBinaryMessage(pFrame, nFrame);
    // A frame whose id has no outputs is consumed as well; its bytes must not be scanned again as
    // text.
    return FRAME_DONE;
}

void GPSResponsePackagerC::keepCarry(const uint8_t* pData, size_t nLength) {
    // Only an unfinished frame of at most MAX_BINARY_FRAME bytes, or a split sync, is kept, and
    // the carry buffer holds one of the work buffer's size.
    m_nCarry = std::min(nLength, std::size(m_aCarry));
    std::memmove(m_aCarry, pData, m_nCarry);
}

int GPSResponsePackagerC::dispatchBinaryMessage(const uint8_t* pFrame, size_t nLength) {
    if (pFrame == nullptr || nLength < kMinHeader) {
        return 0;
    }
    const auto it = m_mapBinary.find(Le16(pFrame + 4));
    if (it == m_mapBinary.end()) {
        return 0;
    }
    // The name list ends with a null pointer. Each name gets its own item holding the whole frame,
    // header and CRC included; an item refused by a full ring does not stop the others.
    for (const char* const* ppName = it->second; *ppName != nullptr; ++ppName) {
        (void)pushToBuffer(pFrame, static_cast<int>(nLength), *ppName);
    }
    return 1;
}

int GPSResponsePackagerC::handleTextLines(std::string_view sText) {
    std::string sAll = std::move(m_sPartialLine);
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    m_sPartialLine.clear();
    sAll.append(sText);
    if (sAll.size() < 3) {
        m_sPartialLine = std::move(sAll);
        return 0;
    }
    size_t nStart = 0;
    // Searching the joined text finds a CR LF that was split between two blocks. "<OK\r\n$GP"
    // handles "<OK" and keeps "$GP" for the next call.
    for (size_t nEnd = sAll.find("\r\n"); nEnd != std::string::npos; nEnd = sAll.find("\r\n", nStart)) {
        handleLine(std::string_view(sAll).substr(nStart, nEnd - nStart));
        nStart = nEnd + 2;
    }
    if (nStart < sAll.size() && sAll.size() - nStart <= MAX_PARTIAL_LINE) {
        m_sPartialLine = sAll.substr(nStart);
    }
    return 1;
}

void GPSResponsePackagerC::handleLine(std::string_view sLine) {
    if (Contains(sLine, "<OK")) {
        // The result is stored before the event is set, so a thread woken by the event reads the
        // new value.
        geNvtAck.store(NVT_ACK_OK);
        m_hNvtAck->Set();
        return;
    }
    if (Contains(sLine, "<ERROR:")) {
        geNvtAck.store(NVT_ACK_ERROR);
        m_hNvtAck->Set();
        return;
    }
    if (Contains(sLine, kPortPrompt)) {
        sLine.remove_prefix(std::min(sLine.size(), kPortPrompt.size()));
    }
    // A prompt standing alone leaves nothing here, and front() below needs at least one character.
    if (sLine.empty()) {
        return;
    }
    // Only the first version line is captured; once gszNvtVer holds a text, later ones go on like
    // other lines.
    if (gszNvtVer.empty() && Contains(sLine, "#VERSIONA,COM")) {
        if (gszNvtVer.capture(sLine.substr(0, kVersionLineMax))) {
            platform::DebugPrintf("[%s]::gszNvtVer = %s\n", FormatTimeStamp(), gszNvtVer.get().c_str());
            m_hNvtGetVerAck->Set();
        }
        return;
    }
    // A BESTPOSA line is queued as received and decoded too. Other '$' sentences are only passed
    // through, while "$GPGGA" is only decoded, so its output is the rebuilt sentence and not the
    // board's own.
    if (Contains(sLine, "#BESTPOSA,COM")) {
        (void)pushText(sLine);
    } else if (sLine.front() == '$' && !sLine.starts_with("$GPGGA,")) {
        (void)pushText(sLine);
        return;
    }
    decodeLine(sLine);
}

void GPSResponsePackagerC::decodeLine(std::string_view sLine) {
    const GPSLogParserC* pParser = m_pDispatcher->dispatch(GPSSentenceC(sLine));
    if (pParser == nullptr) {
        return;
    }
    const auto itLog = m_mapLogs.find(pParser->getId());
    if (itLog == m_mapLogs.end()) {
        return;
    }
    // The builders run right after the decoding on the same thread, so they read the values of
    // this very line. A name without a builder is skipped.
    for (const char* const* ppName = itLog->second; *ppName != nullptr; ++ppName) {
        const auto itBuilder = m_mapBuilders.find(std::string_view(*ppName));
        if (itBuilder != m_mapBuilders.end()) {
            (void)(this->*(itBuilder->second))();
        }
    }
}
