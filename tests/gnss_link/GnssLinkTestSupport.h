#pragma once
// Helpers of the board-link tests: NovAtel binary frames made with a CRC-32 encoder of their own
// (so that a fault shared with the library cannot cancel out), recorded log lines, streams cut
// into random blocks, the packager's ring drained into readable items, and an output sink that
// records what the dispatch thread delivers, and the command queue read without its consumer.

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "gnss/BoardOutputSinkC.h"

class GPSResponsePackagerC;

namespace linktest {

// A binary frame: sync, 28-byte header with the message id and body length, the body of
// nBodyBytes bytes (byte i = i * 7 + nSeed), and the CRC.
std::vector<uint8_t> BinaryFrame(uint16_t nMessageId, size_t nBodyBytes, uint8_t nSeed = 0);
// The same frame with its body bytes at nAt replaced by AA 44 12 (a sync inside the body).
std::vector<uint8_t> BinaryFrameWithInnerSync(uint16_t nMessageId, size_t nBodyBytes, size_t nAt);

// A recorded line of the shared test data whose text begins with sPrefix (gtest failure when
// none).
std::string TestLine(const std::string& sFile, const std::string& sPrefix);
// "$" + body + "*" + the NMEA XOR in "%02X".
std::string WithXor(const std::string& sBody);

// Appends text or bytes to a byte stream.
void Append(std::vector<uint8_t>& vStream, const std::string& sText);
void Append(std::vector<uint8_t>& vStream, const std::vector<uint8_t>& vBytes);
// The stream cut into blocks of 1 to nMaxBlock bytes, sizes drawn with the seed.
std::vector<std::vector<uint8_t>> RandomBlocks(const std::vector<uint8_t>& vStream, uint32_t nSeed,
                                               size_t nMaxBlock);

// One ring item as a test reads it: a text, or a binary frame with its output name.
struct ItemT {
    bool bBinary = false;
    std::string sName;
    std::string sData;
    bool operator==(const ItemT&) const = default;
};
std::string Describe(const ItemT& oItem);
ItemT Text(const std::string& sText);
ItemT Binary(const std::string& sName, const std::vector<uint8_t>& vFrame);
// Takes every item queued in the process-wide ring (the dispatch thread must not run).
std::vector<ItemT> DrainRing(GPSResponsePackagerC& oPackager);

// Records every delivery of the dispatch thread; getLastZDA gives m_sLastZda.
class RecordingSinkC : public BoardOutputSinkC {
public:
    int handleGPSResponse(const char* pszText) override;
    int outputByType(const char* pszType, const char* pData, int nLength) override;
    std::string getLastZDA() override;

    std::vector<ItemT> Items() const;
    void SetLastZda(const std::string& sZda);

private:
    mutable std::mutex m_mutex;
    std::vector<ItemT> m_vItems;
    std::string m_sLastZda;
};

// The next sentence on the command queue that is not a muted replay of a stored task ("" when
// none is left); the queue's consumer is not started in these tests.
std::string QueuedSentence();

}  // namespace linktest
