#pragma once
// Parses the common header fields of an upload file's header (little-endian, the names without
// terminators) from the raw header bytes as read from the file.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Loader/LDR/LogObjHdrT.h"

namespace LDR {

// The fixed bytes of the common fields beyond the two names (40 + n + 2w in all).
constexpr size_t COMMON_HEADER_FIXED = 40;
// What the logical header adds: ulLogReserved and usNumPhyObjects.
constexpr size_t LOGICAL_HEADER_EXTRA = 6;

// Parses aRaw from its start into oHdr; nTrailing bytes must follow the common fields within aRaw
// (LOGICAL_HEADER_EXTRA for the logical header, 0 for a physical one). nParsed is the length of
// the common fields. Returns 0, or 2 when a name length is 100 or more (after a "Fail:%s, %d\n"
// line) or aRaw is shorter than the fields; oHdr is then only partly filled.
[[nodiscard]] int ParseCommonHeader(std::span<const uint8_t> aRaw, size_t nTrailing, CommonPhyHdrT& oHdr,
                                    size_t& nParsed);

[[nodiscard]] inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
[[nodiscard]] inline uint32_t GetLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace LDR
