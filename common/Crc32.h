#pragma once
// The standard CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// final inversion), bytewise. The device services and the flash writer verify flash records with
// it. Header-only, so that any module can use it without linking another.

#include <cstddef>
#include <cstdint>

namespace CMN {

// The CRC-32 of nLength bytes at pBuffer; 0 for nLength 0 (pBuffer may then be null).
[[nodiscard]] inline uint32_t Crc32(const uint8_t* pBuffer, size_t nLength) {
    uint32_t ulCrc = 0xFFFFFFFFu;
    for (size_t i = 0; i < nLength; ++i) {
        ulCrc ^= pBuffer[i];
        for (int nBit = 0; nBit < 8; ++nBit) {
            ulCrc = (ulCrc & 1u) != 0 ? (ulCrc >> 1) ^ 0xEDB88320u : ulCrc >> 1;
        }
    }
    return ~ulCrc;
}

}  // namespace CMN
