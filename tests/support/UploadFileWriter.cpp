/*
 * Builds upload files byte by byte and seals them with checksums. MakeUploadFile lays out the
 * logical header, then all physical headers, then the data blocks, and returns the offsets so that
 * tests can alter chosen fields. Sealing runs from the inside out: data CRC, physical header CRC,
 * data CRC of the logical header, and last its own header CRC. A test that changes bytes
 * afterwards calls SealUploadFile to make the logical header match again; the physical headers are
 * not resealed by it.
 */
#include "UploadFileWriter.h"

#include <algorithm>

#include "platform/File.h"

namespace druvtest {

namespace {

constexpr uint16_t kLogicalType = 383;

void Le16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}

uint16_t GetLe16(const std::vector<uint8_t>& v, size_t nAt) { return static_cast<uint16_t>(v[nAt] | (v[nAt + 1] << 8)); }

uint32_t GetLe32(const std::vector<uint8_t>& v, size_t nAt) {
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    return v[nAt] | (v[nAt + 1] << 8) | (v[nAt + 2] << 16) | (static_cast<uint32_t>(v[nAt + 3]) << 24);
}

// Field offsets after the name (n bytes at 9).
constexpr size_t kDataLengthAt = 9;
// As with the other offsets here, the name length is added: with a six-byte name the data CRC lies
// at byte 19 of the header.
constexpr size_t kDataCrcAt = 13;
constexpr size_t kDataOffsetAt = 15;
constexpr size_t kHeaderCrcAt = 21;

// One common header with its fields; the two CRCs, the data length and offset are filled later.
std::vector<uint8_t> CommonHeader(const UploadObjectT& o, size_t nExtra) {
    std::vector<uint8_t> v;
    Le16(v, 0);  // length, set below
    Le16(v, o.usType);
    Le16(v, o.usMinor);
    Le16(v, o.usMajor);
    // The length takes one byte, so a name may have at most 255 bytes.
    v.push_back(static_cast<uint8_t>(o.sName.size()));
    v.insert(v.end(), o.sName.begin(), o.sName.end());
    Le32(v, static_cast<uint32_t>(o.vData.size()));
    Le16(v, 0);  // data CRC
    Le32(v, 0);  // data offset
    v.push_back(0);
    v.push_back(0);
    Le16(v, 0);  // header CRC
    Le32(v, o.ulVersion);
    v.push_back(o.ucInfoA);
    v.push_back(o.ucInfoB);
    Le16(v, o.usInfoC);
    // This counts 16-bit units, not bytes; each unit takes two bytes below.
    v.push_back(static_cast<uint8_t>(o.sWideName.size()));
    for (char16_t c : o.sWideName) {
        Le16(v, static_cast<uint16_t>(c));
    }
    Le32(v, 0);
    Le32(v, 0);
    v.insert(v.end(), nExtra, 0x5A);
    // Patched once everything is in place, so the length includes the extra bytes. Without those a
    // header takes 40 bytes plus the name plus two per wide character.
    PutLe16(v, 0, static_cast<uint16_t>(v.size()));
    return v;
}

// The header CRC of the header at nAt (its own CRC field counted as 0), stored in that field.
void SealHeader(std::vector<uint8_t>& v, size_t nAt) {
    // The name length at nAt + 8 must be readable before the position of the CRC can be worked
    // out.
    if (nAt + 9 > v.size()) {
        return;
    }
    const size_t nLength = GetLe16(v, nAt);
    const size_t nCrcAt = nAt + v[nAt + 8] + kHeaderCrcAt;
    // A header whose stated length runs past the buffer, or is too short to hold its CRC field, is
    // left untouched.
    if (nAt + nLength > v.size() || nCrcAt + 2 > nAt + nLength) {
        return;
    }
    // The field must be zero while the sum is taken, as it lies within the summed range.
    PutLe16(v, nCrcAt, 0);
    PutLe16(v, nCrcAt, Crc16Arc(v.data() + nAt, nLength));
}

}  // namespace

uint16_t Crc16Arc(const uint8_t* pData, size_t nLength) {
    uint16_t usCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        usCrc ^= pData[i];
        for (int k = 0; k < 8; ++k) {
            // The lowest bit decides whether the polynomial is applied. A single byte 0x80 shifts
            // down to 1 in seven steps, and the eighth yields 0xA001.
            usCrc = (usCrc & 1u) != 0 ? static_cast<uint16_t>((usCrc >> 1) ^ 0xA001u) : static_cast<uint16_t>(usCrc >> 1);
        }
    }
    return usCrc;
}

void PutLe16(std::vector<uint8_t>& v, size_t nAt, uint16_t usValue) {
    v[nAt] = static_cast<uint8_t>(usValue);
    v[nAt + 1] = static_cast<uint8_t>(usValue >> 8);
}

void PutLe32(std::vector<uint8_t>& v, size_t nAt, uint32_t ulValue) {
    for (int i = 0; i < 4; ++i) {
        v[nAt + i] = static_cast<uint8_t>(ulValue >> (8 * i));
    }
}

UploadFileT MakeUploadFile(const std::vector<UploadObjectT>& vObjects, const std::string& sName) {
    UploadFileT oFile;
    UploadObjectT oLogical;
    oLogical.usType = kLogicalType;
    oLogical.sName = sName;
    std::vector<uint8_t> v = CommonHeader(oLogical, 0);
    Le32(v, 0);  // ulLogReserved
    Le16(v, static_cast<uint16_t>(vObjects.size()));
    // The two fields just appended lie outside what CommonHeader counted, so the length is set
    // again.
    PutLe16(v, 0, static_cast<uint16_t>(v.size()));
    oFile.nLogicalHeaderLength = v.size();
    const size_t nLogicalName = sName.size();
    // All headers are written before any data, because a data offset is known only once the whole
    // header block has its size.
    for (const UploadObjectT& o : vObjects) {
        oFile.vHeaderOffsets.push_back(v.size());
        const std::vector<uint8_t> vHeader = CommonHeader(o, o.nExtraHeaderBytes);
        v.insert(v.end(), vHeader.begin(), vHeader.end());
    }
    for (size_t i = 0; i < vObjects.size(); ++i) {
        const UploadObjectT& o = vObjects[i];
        const size_t nHeader = oFile.vHeaderOffsets[i];
        oFile.vDataOffsets.push_back(v.size());
        // Offsets count from the start of the file. With the default name and one object "a" of
        // three bytes, the logical header takes 52 bytes, the physical header 41, and the data
        // starts at 93.
        PutLe32(v, nHeader + o.sName.size() + kDataOffsetAt, static_cast<uint32_t>(v.size()));
        PutLe16(v, nHeader + o.sName.size() + kDataCrcAt, Crc16Arc(o.vData.data(), o.vData.size()));
        v.insert(v.end(), o.vData.begin(), o.vData.end());
        // The header is sealed only now, since its CRC covers the data offset and data CRC set
        // above.
        SealHeader(v, nHeader);
    }
    // For the logical header, data means everything behind it, physical headers included: 41 + 3 =
    // 44 in the same example.
    PutLe32(v, nLogicalName + kDataLengthAt, static_cast<uint32_t>(v.size() - oFile.nLogicalHeaderLength));
    PutLe32(v, nLogicalName + kDataOffsetAt, static_cast<uint32_t>(oFile.nLogicalHeaderLength));
    oFile.vBytes = std::move(v);
    SealUploadFile(oFile.vBytes);
    return oFile;
}

void SealUploadFile(std::vector<uint8_t>& v) {
    if (v.size() < 9) {
        return;
    }
    const size_t nLength = GetLe16(v, 0);
    const size_t n = v[8];
    if (n + kDataCrcAt + 2 > v.size()) {
        return;
    }
    const uint32_t ulDataLength = GetLe32(v, n + kDataLengthAt);
    if (nLength <= v.size()) {
        // A stated length beyond the end of the buffer is cut to the bytes present, so a shortened
        // file can still be sealed.
        const size_t nEnd = std::min<size_t>(v.size(), nLength + static_cast<size_t>(ulDataLength));
        PutLe16(v, n + kDataCrcAt, Crc16Arc(v.data() + nLength, nEnd - nLength));
    }
    // This must follow the data CRC, which is part of the header being summed.
    SealHeader(v, 0);
}

bool WriteDeviceFile(const std::wstring& sDevicePath, const std::vector<uint8_t>& vBytes) {
    platform::File oFile;
    return oFile.Open(sDevicePath, platform::File::Mode::kWrite) && oFile.Write(vBytes);
}

}  // namespace druvtest
