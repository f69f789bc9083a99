#pragma once
// Finds RTCM 3 frames in the caster's stream, checks them with CRC-24Q and decodes the
// coordinate-transformation messages 1021 (Helmert / abridged Molodenski parameters) and 1025
// (projection parameters) into plain numbers. The NTRIP client's rover path feeds it while a
// client of the remote protocol has asked for transformation reports, reads the values after
// Decode returned 1021 or 1025, and stores and reports them.
//
// Frame: 0xD3, 6 reserved bits and a 10-bit payload length, the payload (message number in its
// first 12 bits, every field most significant bit first), a 24-bit CRC-24Q over all before it.
//
// Threads: only the TCP receive thread uses the process's decoder; it takes no lock.
#include <cstddef>
#include <cstdint>
#include <string>

class RtcmTransformDecoderC {
public:
    static constexpr size_t kBufferBytes = 2048;

    // The process's decoder, created on first use; it lives until the process ends.
    [[nodiscard]] static RtcmTransformDecoderC* GetInstance();

    RtcmTransformDecoderC() = default;
    RtcmTransformDecoderC(const RtcmTransformDecoderC&) = delete;
    RtcmTransformDecoderC& operator=(const RtcmTransformDecoderC&) = delete;

    // Appends received bytes behind the buffered ones, as many as fit. Returns how many were
    // taken; a Decode always makes room again, so a caller feeds a long chunk in pieces.
    [[nodiscard]] size_t Append(const uint8_t* pData, size_t nLength);
    // Drops everything buffered.
    void Clear();
    // Bytes buffered.
    [[nodiscard]] size_t Fill() const { return m_nFill; }

    // Takes the next whole frame off the buffer. Returns its message number, or 0 when no whole
    // frame is buffered or when a 1021 or 1025 frame was refused (CRC, or a payload shorter than
    // its fields); the decoded fields change only for an accepted 1021 or 1025.
    [[nodiscard]] int Decode();
    // Moves the next frame (0xD3 and a byte below 64) to the buffer start, dropping the bytes
    // before it (without one only the last two bytes stay). True when the frame is whole.
    [[nodiscard]] bool SyncFrame();
    // CRC-24Q: polynomial 0x1864CFB, initial value 0, no reflection, no final inversion.
    [[nodiscard]] static uint32_t Crc24Q(size_t nLength, const uint8_t* pData);
    // Decode the whole frame at the buffer start into the fields. False, fields untouched, when
    // its message number differs, its CRC does not match or its payload ends before the last
    // field read.
    [[nodiscard]] bool DecodeMsg1021();
    [[nodiscard]] bool DecodeMsg1025();

    // 1021: datum names (whole, up to 31 characters), computation indicator, translations (m),
    // rotations (arc-seconds), scale correction (ppm), source and target ellipsoid axes (m).
    std::string m_sSourceName;
    std::string m_sTargetName;
    uint8_t m_nCompIndicator = 0;
    double m_dX = 0, m_dY = 0, m_dZ = 0;
    double m_dR1 = 0, m_dR2 = 0, m_dR3 = 0;
    double m_dS = 0;
    double m_dAS = 0, m_dBS = 0, m_dAT = 0, m_dBT = 0;
    // 1025: latitude and longitude of the natural origin (degrees), scale at the origin (ppm),
    // false easting and northing (m).
    double m_dLaNO = 0, m_dLoNO = 0, m_dScale = 0, m_dFE = 0, m_dFN = 0;

private:
    // True when a whole frame of that message number with a matching CRC starts the buffer.
    [[nodiscard]] bool FrameAccepted(uint32_t nMessage) const;
    void DropFront(size_t nBytes);

    uint8_t m_acBuffer[kBufferBytes + 1] = {};  // the last byte stays zero
    size_t m_nFill = 0;                         // never above kBufferBytes
    size_t m_nPayloadLength = 0;                // of the frame at the buffer start
};
