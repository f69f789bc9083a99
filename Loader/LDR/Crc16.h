#pragma once
// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion), table-driven
// bytewise: the checksum of upload files.

#include <array>
#include <cstddef>
#include <cstdint>

namespace LDR {

namespace detail {
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> a{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? static_cast<uint16_t>((c >> 1) ^ 0xA001u) : static_cast<uint16_t>(c >> 1);
        }
        a[i] = c;
    }
    return a;
}
inline constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();
}  // namespace detail

// Continues usCrc over nLength bytes (start with 0).
[[nodiscard]] inline uint16_t Crc16Update(uint16_t usCrc, const uint8_t* pData, size_t nLength) {
    for (size_t i = 0; i < nLength; ++i) {
        usCrc = static_cast<uint16_t>((usCrc >> 8) ^ detail::kCrc16Table[(usCrc ^ pData[i]) & 0xFFu]);
    }
    return usCrc;
}

}  // namespace LDR
