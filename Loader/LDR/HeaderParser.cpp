/*
 * Decodes the fields shared by logical and physical headers from raw bytes. Two names of variable
 * length shift everything behind them, so each length is checked before it is used to find the
 * next field. oHdr is written only after all size checks have passed, so a refused header leaves
 * it unchanged and nParsed at 0.
 */
#include "Loader/LDR/HeaderParser.h"

#include <cstring>

#include "Loader/LDR/LdrResult.h"
#include "platform/Debug.h"

namespace LDR {

namespace {
constexpr size_t kNameMax = 100;      // a name length must be below this
constexpr size_t kNameLengthAt = 8;   // ucNameLength
constexpr size_t kWideLengthAt = 31;  // ucWideNameLength, after the name
}  // namespace

int ParseCommonHeader(std::span<const uint8_t> aRaw, size_t nTrailing, CommonPhyHdrT& oHdr, size_t& nParsed) {
    nParsed = 0;
    if (aRaw.size() <= kNameLengthAt) {
        return LDR_READ_FAILED;
    }
    const uint8_t* p = aRaw.data();
    const size_t n = p[kNameLengthAt];
    if (n >= kNameMax) {
        platform::DebugPrintf("Fail:%s, %d\n", __FILE_NAME__, __LINE__);
        return LDR_READ_FAILED;
    }
    // The second length byte sits behind the first name: with n = 4 it is at index 35, so at least
    // 36 bytes are needed to read it.
    if (aRaw.size() <= kWideLengthAt + n) {
        return LDR_READ_FAILED;
    }
    const size_t w = p[kWideLengthAt + n];
    if (w >= kNameMax) {
        platform::DebugPrintf("Fail:%s, %d\n", __FILE_NAME__, __LINE__);
        return LDR_READ_FAILED;
    }
    // Wide characters take two bytes each, so n = 4 and w = 3 add 4 + 6 = 10 bytes to the fixed
    // part.
    const size_t nCommon = COMMON_HEADER_FIXED + n + 2 * w;
    if (aRaw.size() < nCommon + nTrailing) {
        return LDR_READ_FAILED;
    }
    oHdr = CommonPhyHdrT{};
    oHdr.usHeaderLength = GetLe16(p);
    oHdr.usObjectType = GetLe16(p + 2);
    oHdr.usMinorVersion = GetLe16(p + 4);
    oHdr.usMajorVersion = GetLe16(p + 6);
    oHdr.ucNameLength = static_cast<uint8_t>(n);
    std::memcpy(oHdr.acName, p + 9, n);
    const uint8_t* q = p + 9 + n;
    oHdr.ulDataLength = GetLe32(q);
    oHdr.usDataCrc = GetLe16(q + 4);
    oHdr.ulDataOffset = GetLe32(q + 6);
    oHdr.ucReservedA = q[10];
    oHdr.ucReservedB = q[11];
    oHdr.usHeaderCrc = GetLe16(q + 12);
    oHdr.ulVersion = GetLe32(q + 14);
    oHdr.ucVersionInfoA = q[18];
    oHdr.ucVersionInfoB = q[19];
    oHdr.usVersionInfoC = GetLe16(q + 20);
    oHdr.ucWideNameLength = static_cast<uint8_t>(w);
    for (size_t i = 0; i < w; ++i) {
        oHdr.awcWideName[i] = static_cast<char16_t>(GetLe16(q + 23 + 2 * i));
    }
    const uint8_t* r = q + 23 + 2 * w;
    oHdr.ulReservedC = GetLe32(r);
    oHdr.ulReservedD = GetLe32(r + 4);
    // Excludes nTrailing, so a caller finds its extra fields at exactly this offset.
    nParsed = nCommon;
    return LDR_OK;
}

}  // namespace LDR
