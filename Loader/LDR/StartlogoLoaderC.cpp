/*
 * Tests the bitmap carried in an upload object and answers with a result code; the pixels are read
 * into memory, judged and dropped. The base class's startLoader takes the raw header first, and
 * the data length it leaves in m_oHeader sizes the read buffer. All conditions are evaluated into
 * a table before the first one is looked at, so a bitmap that breaks several rules prints one line
 * for each while the returned code stays the same.
 */
#include "Loader/LDR/StartlogoLoaderC.h"

#include <vector>

#include "Loader/LDR/FileRead.h"
#include "Loader/LDR/HeaderParser.h"
#include "Loader/LDR/LdrResult.h"
#include "Loader/LDR/UploadManagerC.h"
#include "platform/Debug.h"

namespace LDR::SUB {

namespace {

// BITMAPFILEHEADER (14 bytes) then BITMAPINFOHEADER: the fields checked, by offset.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kTypeAt = 0;           // bfType, "BM"
constexpr size_t kInfoSizeAt = 14;      // biSize
constexpr size_t kWidthAt = 18;         // biWidth
constexpr size_t kHeightAt = 22;        // biHeight
constexpr size_t kPlanesAt = 26;        // biPlanes
constexpr size_t kBitCountAt = 28;      // biBitCount
constexpr size_t kCompressionAt = 30;   // biCompression
constexpr size_t kSmallestBitmap = 62;  // both headers and two palette entries
constexpr size_t kPaletteSize = 8;      // two entries of blue, green, red, reserved

// The fourth, reserved byte of a palette entry is ignored here and in White.
bool Black(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
bool White(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

struct CheckT {
    bool bPassed;
    const char* pszFailure;
};

}  // namespace

int StartlogoLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    platform::DebugPrintf("LDR::SUB::StartlogoLoaderC::startLoader m_oType: %d", m_oType);
    int nCode = SubLoaderC::startLoader(aRawHeader);
    if (nCode != LDR_OK) {
        return nCode;
    }
    if (!openObjectFile()) {
        // Asks without creating, so a mere debug line does not bring the upload context into
        // being; null is then printed as an empty name.
        const UploadManagerC* pContext = UploadManagerC::getInstance(false);
        const char* pszFile = pContext != nullptr ? pContext->getCurrentFile() : nullptr;
        platform::DebugPrintf("LDR::SUB::StartlogoLoaderC::startLoader fopen failed: %s", pszFile != nullptr ? pszFile : "");
        return LDR_FILE_STEP_FAILED;
    }
    // A header length of 0 gives an empty buffer, which ends as invalid data through one of the
    // two tests below.
    std::vector<uint8_t> v(m_oHeader.ulDataLength);
    if (!ReadFull(m_oFile, v)) {
        platform::DebugWrite("LDR::SUB::StartlogoLoaderC::startLoader fread failed");
        nCode = LDR_DATA_INVALID;
    } else if (v.size() < kSmallestBitmap) {
        nCode = LDR_DATA_INVALID;
    } else {
        // At least 62 bytes are present from here on, so the fixed header offsets can be read
        // without further tests; only the palette, whose place depends on the data, needs its own
        // bound.
        const uint8_t* p = v.data();
        const uint32_t ulInfoSize = GetLe32(p + kInfoSizeAt);
        // The sum is made in 64 bits: an info size of 0xFFFFFFFF plus 14 would wrap to 13 in 32
        // bits and pass the bound. The expected size 40 puts the palette at 54, ending at 62.
        const uint64_t nPaletteAt = kFileHeaderSize + static_cast<uint64_t>(ulInfoSize);
        const bool bPaletteInside = nPaletteAt + kPaletteSize <= v.size();
        // Null when the palette lies outside the data; the palette check tests bPaletteInside
        // first, so these pointers are not followed then.
        const uint8_t* pEntry0 = bPaletteInside ? p + nPaletteAt : nullptr;
        const uint8_t* pEntry1 = bPaletteInside ? p + nPaletteAt + 4 : nullptr;
        // Height is compared as an unsigned 160, so a top-down bitmap, which stores its height as
        // a negative number, is refused.
        const CheckT aChecks[] = {
            {GetLe16(p + kTypeAt) == 0x4D42, "LDR::SUB::StartlogoLoaderC::startLoader bfType check failed"},
            {ulInfoSize == 40, "LDR::SUB::StartlogoLoaderC::startLoader biSize check failed"},
            {GetLe32(p + kWidthAt) == 288 && GetLe32(p + kHeightAt) == 160,
             "LDR::SUB::StartlogoLoaderC::startLoader bitmap size check failed"},
            {GetLe16(p + kPlanesAt) == 1, "LDR::SUB::StartlogoLoaderC::startLoader biPlanes check failed"},
            {GetLe16(p + kBitCountAt) == 1, "LDR::SUB::StartlogoLoaderC::startLoader biBitCount check failed"},
            {GetLe32(p + kCompressionAt) == 0, "LDR::SUB::StartlogoLoaderC::startLoader biCompression check failed"},
            {bPaletteInside && (Black(pEntry0) || White(pEntry1) || (White(pEntry0) && Black(pEntry1))),
             "LDR::SUB::StartlogoLoaderC::startLoader color palette check failed"},
        };
        for (const CheckT& c : aChecks) {
            if (!c.bPassed) {
                platform::DebugWrite(c.pszFailure);
                nCode = LDR_DATA_INVALID;
            }
        }
    }
    m_oFile.Close();
    if (nCode != LDR_OK) {
        platform::DebugPrintf("LDR::SUB::StartlogoLoaderC::startLoader rc: %d", nCode);
    }
    return nCode;
}

}  // namespace LDR::SUB
