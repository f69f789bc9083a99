/*
 * Computes the checks that close the simulated board's messages: a reflected CRC-32 for NovAtel
 * logs, the XOR of NMEA sentences and CRC-24Q for RTCM 3 frames.
 */
#include "sim/BoardChecksumC.h"

namespace sim {

uint32_t BoardChecksumC::NovatelCrc32(std::span<const uint8_t> aBytes) {
    // Starts from zero and is not inverted at the end, unlike the common zlib CRC-32, so the two
    // are not interchangeable.
    uint32_t ulCrc = 0;
    for (const uint8_t b : aBytes) {
        uint32_t ulTerm = (ulCrc ^ b) & 0xFFu;
        for (int nBit = 0; nBit < 8; ++nBit) {
            ulTerm = (ulTerm & 1u) != 0 ? (ulTerm >> 1) ^ 0xEDB88320u : ulTerm >> 1;
        }
        ulCrc = (ulCrc >> 8) ^ ulTerm;
    }
    return ulCrc;
}

uint32_t BoardChecksumC::NovatelCrc32(std::string_view sText) {
    return NovatelCrc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sText.data()), sText.size()));
}

uint8_t BoardChecksumC::NmeaXor(std::string_view sBody) {
    uint8_t nXor = 0;
    for (const char c : sBody) {
        nXor ^= static_cast<uint8_t>(c);
    }
    return nXor;
}

uint32_t BoardChecksumC::Crc24q(std::span<const uint8_t> aBytes) {
    uint32_t ulCrc = 0;
    for (const uint8_t b : aBytes) {
        ulCrc ^= static_cast<uint32_t>(b) << 16;
        for (int nBit = 0; nBit < 8; ++nBit) {
            ulCrc <<= 1;
            if ((ulCrc & 0x1000000u) != 0) {
                // The polynomial includes bit 24, so this XOR also clears the bit just shifted
                // out.
                ulCrc ^= 0x1864CFBu;
            }
        }
    }
    return ulCrc & 0xFFFFFFu;
}

}  // namespace sim
