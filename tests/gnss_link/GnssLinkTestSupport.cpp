/*
 * Makes board output for the link tests and collects what the code under test produces from it.
 * Frames and recorded lines are appended to one byte stream, cut into random blocks and fed to the
 * packager. The results come back as ItemT values, either straight from the ring through DrainRing
 * or from the dispatch thread through RecordingSinkC. Both use the same form, so one list of
 * expected items serves either way. A ring is drained by the test itself when no dispatch thread
 * has been started on it.
 */
#include "GnssLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"
#include "gnss/GPSResponsePackagerC.h"
#include "remote/HCXCmdDispatcherC.h"

namespace linktest {

namespace {
// Low byte first: 1695 is 0x069F and is stored as 9F 06. The vector must already reach past nAt +
// 1.
void PutLe16(std::vector<uint8_t>& v, size_t nAt, uint16_t n) {
    v[nAt] = static_cast<uint8_t>(n & 0xFF);
    v[nAt + 1] = static_cast<uint8_t>(n >> 8);
}

// The CRC covers everything in the vector so far, so this has to be the last step; a byte changed
// later makes the frame fail its check.
void AppendCrc(std::vector<uint8_t>& v) {
    const uint32_t nCrc = druvtest::NovatelCrc32(v.data(), v.size());
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(nCrc >> (8 * i)));
    }
}

// Bytes 4 and 5 hold the message id, bytes 8 and 9 the body length, so a body may have at most
// 65535 bytes. A body of 3000 gives B8 0B. The body pattern depends on nSeed, so frames of equal
// size can still differ.
std::vector<uint8_t> FrameWithoutCrc(uint16_t nMessageId, size_t nBodyBytes, uint8_t nSeed) {
    std::vector<uint8_t> v(28, 0);
    v[0] = 0xAA;
    v[1] = 0x44;
    v[2] = 0x12;
    v[3] = 28;
    PutLe16(v, 4, nMessageId);
    PutLe16(v, 8, static_cast<uint16_t>(nBodyBytes));
    for (size_t i = 0; i < nBodyBytes; ++i) {
        v.push_back(static_cast<uint8_t>(i * 7 + nSeed));
    }
    return v;
}
}  // namespace

std::vector<uint8_t> BinaryFrame(uint16_t nMessageId, size_t nBodyBytes, uint8_t nSeed) {
    std::vector<uint8_t> v = FrameWithoutCrc(nMessageId, nBodyBytes, nSeed);
    AppendCrc(v);
    return v;
}

// The sync is written before the CRC is taken, so the frame stays valid. With nAt 17 it lies at
// bytes 45 to 47. The body must hold at least nAt + 3 bytes.
std::vector<uint8_t> BinaryFrameWithInnerSync(uint16_t nMessageId, size_t nBodyBytes, size_t nAt) {
    std::vector<uint8_t> v = FrameWithoutCrc(nMessageId, nBodyBytes, 0);
    v[28 + nAt] = 0xAA;
    v[28 + nAt + 1] = 0x44;
    v[28 + nAt + 2] = 0x12;
    AppendCrc(v);
    return v;
}

// Gives the first line that starts with the prefix, without its line end. If there is none, the
// test is marked as failed but runs on with an empty string.
std::string TestLine(const std::string& sFile, const std::string& sPrefix) {
    const std::string sText = druvtest::ReadTestData(sFile);
    size_t nStart = 0;
    while (nStart < sText.size()) {
        size_t nEnd = sText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = sText.size();
        }
        std::string sLine = sText.substr(nStart, nEnd - nStart);
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.pop_back();
        }
        if (sLine.rfind(sPrefix, 0) == 0) {
            return sLine;
        }
        nStart = nEnd + 1;
    }
    ADD_FAILURE() << "no line " << sPrefix << " in " << sFile;
    return {};
}

// The checksum leaves out "$" and "*": "AB" gives 0x41 ^ 0x42 = 0x03, so "$AB*03".
std::string WithXor(const std::string& sBody) {
    uint8_t n = 0;
    for (char c : sBody) {
        n ^= static_cast<uint8_t>(c);
    }
    char acHex[3];
    std::snprintf(acHex, sizeof(acHex), "%02X", n);
    return "$" + sBody + "*" + acHex;
}

void Append(std::vector<uint8_t>& vStream, const std::string& sText) {
    vStream.insert(vStream.end(), sText.begin(), sText.end());
}

void Append(std::vector<uint8_t>& vStream, const std::vector<uint8_t>& vBytes) {
    vStream.insert(vStream.end(), vBytes.begin(), vBytes.end());
}

// Joined together, the blocks give the stream again, none of them empty. The last is cut to what
// remains. The fixed seed lets a failing split be repeated; nMaxBlock must be at least 1.
std::vector<std::vector<uint8_t>> RandomBlocks(const std::vector<uint8_t>& vStream, uint32_t nSeed, size_t nMaxBlock) {
    std::mt19937 oRandom(nSeed);
    std::uniform_int_distribution<size_t> oSize(1, nMaxBlock);
    std::vector<std::vector<uint8_t>> vBlocks;
    size_t nPos = 0;
    while (nPos < vStream.size()) {
        const size_t n = std::min(oSize(oRandom), vStream.size() - nPos);
        vBlocks.emplace_back(vStream.begin() + static_cast<std::ptrdiff_t>(nPos),
                             vStream.begin() + static_cast<std::ptrdiff_t>(nPos + n));
        nPos += n;
    }
    return vBlocks;
}

std::string Describe(const ItemT& oItem) {
    if (!oItem.bBinary) {
        return "text '" + oItem.sData + "'";
    }
    return "binary " + oItem.sName + " of " + std::to_string(oItem.sData.size()) + " bytes";
}

ItemT Text(const std::string& sText) { return ItemT{false, "", sText}; }

ItemT Binary(const std::string& sName, const std::vector<uint8_t>& vFrame) {
    return ItemT{true, sName, std::string(vFrame.begin(), vFrame.end())};
}

// Needs one free place in the ring for the marker.
std::vector<ItemT> DrainRing(GPSResponsePackagerC& oPackager) {
    // A marker at the end lets fetchData never block on an empty ring.
    static const char kMarker[] = "\x01end-of-drain";
    std::vector<ItemT> vItems;
    if (oPackager.pushToBuffer(kMarker, -1, nullptr) != 1) {
        ADD_FAILURE() << "ring full";
    }
    auto pItem = std::make_unique<tDataItem>();
    for (;;) {
        pItem->pData = nullptr;
        oPackager.fetchData(*pItem);
        if (pItem->pData == nullptr) {
            return vItems;
        }
        // A negative length means text ended by a zero; otherwise the length counts bytes, which
        // may include zeros.
        const bool bText = pItem->nLength < 0;
        const std::string sData =
            bText ? std::string(reinterpret_cast<const char*>(pItem->pData))
                  : std::string(reinterpret_cast<const char*>(pItem->pData), static_cast<size_t>(pItem->nLength));
        // The data has been copied by now. Just the heap items are freed, as an inline one lies
        // within the item itself.
        if (pItem->onHeap()) {
            delete[] pItem->pData;
        }
        if (bText && sData == kMarker) {
            return vItems;
        }
        vItems.push_back(bText ? Text(sData) : ItemT{true, pItem->szName, sData});
    }
}

// The dispatch thread calls this while the test may be reading, hence the lock here and in the
// other methods.
int RecordingSinkC::handleGPSResponse(const char* pszText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vItems.push_back(Text(pszText));
    return 1;
}

int RecordingSinkC::outputByType(const char* pszType, const char* pData, int nLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vItems.push_back(ItemT{true, pszType, std::string(pData, static_cast<size_t>(nLength))});
    return 1;
}

std::string RecordingSinkC::getLastZDA() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sLastZda;
}

// Returns a copy, so the caller can go through it while more items arrive.
std::vector<ItemT> RecordingSinkC::Items() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vItems;
}

void RecordingSinkC::SetLastZda(const std::string& sZda) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sLastZda = sZda;
}

// Takes items off the queue until one is not muted; muted ones before it are lost. An empty string
// means that nothing was left.
std::string QueuedSentence() {
    for (;;) {
        tCmdItem oItem;
        oItem.pData = nullptr;
        HCXCmdDispatcherC::getInstance()->fetchData(oItem);
        if (oItem.pData == nullptr) {
            return "";
        }
        if (!oItem.bMute) {
            return std::string(oItem.pData);
        }
    }
}

}  // namespace linktest
