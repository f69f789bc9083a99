#pragma once
// The checksums of the GNSS board's output, kept apart from the library's own: the NovAtel CRC-32
// of ASCII logs and binary messages, the NMEA XOR checksum and the CRC-24Q of RTCM 3 frames.

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

class BoardChecksumC {
public:
    // NovAtel CRC-32: reflected polynomial 0xEDB88320, initial value 0, no final inversion.
    [[nodiscard]] static uint32_t NovatelCrc32(std::span<const uint8_t> aBytes);
    [[nodiscard]] static uint32_t NovatelCrc32(std::string_view sText);
    // The XOR of every byte of sBody (an NMEA sentence between '$' and '*').
    [[nodiscard]] static uint8_t NmeaXor(std::string_view sBody);
    // CRC-24Q of RTCM 3: polynomial 0x1864CFB, initial value 0, not reflected.
    [[nodiscard]] static uint32_t Crc24q(std::span<const uint8_t> aBytes);
};

}  // namespace sim
