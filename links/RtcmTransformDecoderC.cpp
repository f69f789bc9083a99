/*
 * Collects a byte stream in a fixed buffer and takes RTCM 3 frames off its front, keeping the
 * datum values of message 1021 and the projection values of 1025. Append adds bytes; each Decode
 * then handles at most one frame: SyncFrame aligns the buffer and sets m_nPayloadLength, which
 * FrameAccepted and the two message decoders rely on, and DropFront removes the frame. A result of
 * 0 means either no whole frame yet or a frame dropped without a usable message.
 */
#include "links/RtcmTransformDecoderC.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kPreamble = 0xD3;
constexpr size_t kHeaderBytes = 3;
constexpr size_t kFrameOverhead = 6;  // header and CRC

// Reads fields most significant bit first from a payload of nBits bits, never past its end.
class BitReaderC {
public:
    BitReaderC(const uint8_t* pData, size_t nBytes) : m_pData(pData), m_nBits(nBytes * 8) {}

    uint64_t Unsigned(unsigned nWidth) {
        // Once a read falls short, the position stays put and later reads give 0, so a decoder can
        // read all its fields and ask Short once.
        if (m_bShort || m_nPos + nWidth > m_nBits) {
            m_bShort = true;
            return 0;
        }
        uint64_t nValue = 0;
        for (unsigned i = 0; i < nWidth; ++i, ++m_nPos) {
            // Bit 12, for example, is in byte 1 and needs a shift of 7 - 4 = 3.
            nValue = (nValue << 1) | ((m_pData[m_nPos / 8] >> (7 - m_nPos % 8)) & 1U);
        }
        return nValue;
    }
    int64_t Signed(unsigned nWidth) {
        const uint64_t nValue = Unsigned(nWidth);
        const uint64_t nSign = uint64_t{1} << (nWidth - 1);
        // Sign extension for widths of 1 to 63: with 4 bits, 15 becomes 15 ^ 8 = 7, less 8 is -1,
        // while 7 becomes 15, less 8 is 7.
        return static_cast<int64_t>(nValue ^ nSign) - static_cast<int64_t>(nSign);
    }
    void Skip(unsigned nWidth) { (void)Unsigned(nWidth); }
    std::string Text(unsigned nChars) {
        std::string s;
        for (unsigned i = 0; i < nChars; ++i) {
            s.push_back(static_cast<char>(Unsigned(8)));
        }
        return s;
    }
    // True when a read went past the payload.
    [[nodiscard]] bool Short() const { return m_bShort; }

private:
    const uint8_t* m_pData;
    size_t m_nBits;
    size_t m_nPos = 0;
    bool m_bShort = false;
};

}  // namespace

RtcmTransformDecoderC* RtcmTransformDecoderC::GetInstance() {
    static RtcmTransformDecoderC* const s_pInstance = new RtcmTransformDecoderC();
    return s_pInstance;
}

size_t RtcmTransformDecoderC::Append(const uint8_t* pData, size_t nLength) {
    // m_nFill stays within kBufferBytes, so the difference cannot wrap; bytes beyond the returned
    // count are left to the caller.
    const size_t nTake = std::min(nLength, kBufferBytes - m_nFill);
    if (nTake > 0) {
        std::memcpy(m_acBuffer + m_nFill, pData, nTake);
        m_nFill += nTake;
    }
    return nTake;
}

// Resets the stream only; values decoded from earlier messages stay.
void RtcmTransformDecoderC::Clear() {
    std::memset(m_acBuffer, 0, sizeof(m_acBuffer));
    m_nFill = 0;
    m_nPayloadLength = 0;
}

uint32_t RtcmTransformDecoderC::Crc24Q(size_t nLength, const uint8_t* pData) {
    uint32_t nCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        nCrc ^= static_cast<uint32_t>(pData[i]) << 16;
        for (int nBit = 0; nBit < 8; ++nBit) {
            nCrc <<= 1;
            if ((nCrc & 0x1000000U) != 0) {
                // The polynomial includes bit 24, so this also clears the bit just shifted out of
                // the 24-bit sum.
                nCrc ^= 0x1864CFBU;
            }
        }
    }
    return nCrc & 0xFFFFFFU;
}

void RtcmTransformDecoderC::DropFront(size_t nBytes) {
    nBytes = std::min(nBytes, m_nFill);
    std::memmove(m_acBuffer, m_acBuffer + nBytes, m_nFill - nBytes);
    m_nFill -= nBytes;
    std::memset(m_acBuffer + m_nFill, 0, sizeof(m_acBuffer) - m_nFill);
}

bool RtcmTransformDecoderC::SyncFrame() {
    if (m_nFill < kHeaderBytes) {
        return false;
    }
    size_t nPos = 0;
    for (; nPos + kHeaderBytes <= m_nFill; ++nPos) {
        if (m_acBuffer[nPos] == kPreamble && m_acBuffer[nPos + 1] < 64) {
            break;
        }
    }
    if (nPos + kHeaderBytes > m_nFill) {
        // The last two bytes may begin a header whose third byte is still to come, so they stay;
        // of 10 bytes without a header, 8 go.
        DropFront(m_nFill - 2);
        m_nPayloadLength = 0;
        return false;
    }
    DropFront(nPos);
    // Ten bits of length: bytes 0x01 and 0x2C give 300, and the frame is whole at 306 bytes.
    m_nPayloadLength = (static_cast<size_t>(m_acBuffer[1] & 0x03) << 8) | m_acBuffer[2];
    return m_nFill >= m_nPayloadLength + kFrameOverhead;
}

int RtcmTransformDecoderC::Decode() {
    if (!SyncFrame()) {
        return 0;
    }
    int nMessage = 0;
    if (m_nPayloadLength >= 2) {
        // The first 12 payload bits: 0x3F and 0xD0 give 0x3FD, message 1021.
        nMessage = (m_acBuffer[3] << 4) | (m_acBuffer[4] >> 4);
    }
    if ((nMessage == 1021 && !DecodeMsg1021()) || (nMessage == 1025 && !DecodeMsg1025())) {
        nMessage = 0;
    }
    // Done for a refused frame too; otherwise the next Decode would meet the same one again.
    DropFront(m_nPayloadLength + kFrameOverhead);
    m_nPayloadLength = 0;
    return nMessage;
}

bool RtcmTransformDecoderC::FrameAccepted(uint32_t nMessage) const {
    const size_t nFrame = m_nPayloadLength + kFrameOverhead;
    if (m_nPayloadLength < 2 || m_nFill < nFrame || m_acBuffer[0] != kPreamble) {
        return false;
    }
    const uint32_t nNumber = (static_cast<uint32_t>(m_acBuffer[3]) << 4) | (m_acBuffer[4] >> 4);
    if (nNumber != nMessage) {
        return false;
    }
    const uint8_t* pCrc = m_acBuffer + kHeaderBytes + m_nPayloadLength;
    const uint32_t nCrc = (static_cast<uint32_t>(pCrc[0]) << 16) | (static_cast<uint32_t>(pCrc[1]) << 8) | pCrc[2];
    // The checksum covers header and payload, and is stored behind them with the high byte first.
    return Crc24Q(kHeaderBytes + m_nPayloadLength, m_acBuffer) == nCrc;
}

// 1021, after the 12-bit number: name counters and names, system id (8), utilized transformation
// message indicator (10), plate number (5), computation indicator (4), height indicator (2),
// validity area (19 + 20 + 14 + 14), dX dY dZ (23 each, 0.001 m), R1 R2 R3 (32 each,
// 0.00002"), dS (25, 0.00001 ppm), add_aS (24), add_bS (25), add_aT (24), add_bT (25) (0.001 m).
bool RtcmTransformDecoderC::DecodeMsg1021() {
    if (!FrameAccepted(1021)) {
        return false;
    }
    BitReaderC r(m_acBuffer + kHeaderBytes, m_nPayloadLength);
    r.Skip(12);
    std::string sSource = r.Text(static_cast<unsigned>(r.Unsigned(5)));
    std::string sTarget = r.Text(static_cast<unsigned>(r.Unsigned(5)));
    r.Skip(8 + 10 + 5);
    const auto nComp = static_cast<uint8_t>(r.Unsigned(4));
    // These 69 bits exceed the 64-bit value, which does no harm: the value is discarded and only
    // the position counts.
    r.Skip(2 + 19 + 20 + 14 + 14);
    const double dX = static_cast<double>(r.Signed(23)) * 0.001;
    const double dY = static_cast<double>(r.Signed(23)) * 0.001;
    const double dZ = static_cast<double>(r.Signed(23)) * 0.001;
    const double dR1 = static_cast<double>(r.Signed(32)) * 0.00002;
    const double dR2 = static_cast<double>(r.Signed(32)) * 0.00002;
    const double dR3 = static_cast<double>(r.Signed(32)) * 0.00002;
    const double dS = static_cast<double>(r.Signed(25)) * 0.00001;
    // The axes are sent as offsets from a base: raw 8137000 gives 6370000 + 8137 = 6378137 m.
    const double dAS = 6370000.0 + static_cast<double>(r.Unsigned(24)) * 0.001;
    const double dBS = 6350000.0 + static_cast<double>(r.Unsigned(25)) * 0.001;
    const double dAT = 6370000.0 + static_cast<double>(r.Unsigned(24)) * 0.001;
    const double dBT = 6350000.0 + static_cast<double>(r.Unsigned(25)) * 0.001;
    // Members change only behind this test, so a truncated message leaves the previous set whole.
    if (r.Short()) {
        return false;
    }
    m_sSourceName = std::move(sSource);
    m_sTargetName = std::move(sTarget);
    m_nCompIndicator = nComp;
    m_dX = dX;
    m_dY = dY;
    m_dZ = dZ;
    m_dR1 = dR1;
    m_dR2 = dR2;
    m_dR3 = dR3;
    m_dS = dS;
    m_dAS = dAS;
    m_dBS = dBS;
    m_dAT = dAT;
    m_dBT = dBT;
    return true;
}

// 1025, after the 12-bit number: system id (8), projection type (6), LaNO (34, signed) and LoNO
// (35, signed) in 0.000000011 degrees, add_SNO (30, 993000 ppm + 0.00001 ppm), FE (36, 0.001 m),
// FN (35, signed, 0.001 m).
bool RtcmTransformDecoderC::DecodeMsg1025() {
    if (!FrameAccepted(1025)) {
        return false;
    }
    BitReaderC r(m_acBuffer + kHeaderBytes, m_nPayloadLength);
    r.Skip(12 + 8 + 6);
    // 34 signed bits reach about 94.5 degrees either way, and the 35 bits of the next field about
    // 189.
    const double dLaNO = static_cast<double>(r.Signed(34)) * 0.000000011;
    const double dLoNO = static_cast<double>(r.Signed(35)) * 0.000000011;
    // Raw 660000000 gives 999600 ppm, a scale of 0.9996.
    const double dScale = 993000.0 + static_cast<double>(r.Unsigned(30)) * 0.00001;
    const double dFE = static_cast<double>(r.Unsigned(36)) * 0.001;
    const double dFN = static_cast<double>(r.Signed(35)) * 0.001;
    if (r.Short()) {
        return false;
    }
    m_dLaNO = dLaNO;
    m_dLoNO = dLoNO;
    m_dScale = dScale;
    m_dFE = dFE;
    m_dFN = dFN;
    return true;
}
