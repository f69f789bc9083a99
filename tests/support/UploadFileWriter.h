#pragma once
// Makes logical-object (upload) files for the tests: a logical header, the physical headers back
// to back, then each object's data, with the CRC-16/ARC fields filled. The tests' own encoder, so
// a fault shared with the library's reader cannot cancel out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace druvtest {

// CRC-16/ARC (reflected 0xA001, initial 0, no final inversion); 0xBB3D for "123456789".
uint16_t Crc16Arc(const uint8_t* pData, size_t nLength);

struct UploadObjectT {
    uint16_t usType = 0;
    std::string sName;
    std::u16string sWideName;
    std::vector<uint8_t> vData;
    uint16_t usMajor = 0;
    uint16_t usMinor = 0;
    uint32_t ulVersion = 0;
    uint8_t ucInfoA = 0;
    uint8_t ucInfoB = 0;
    uint16_t usInfoC = 0;
    size_t nExtraHeaderBytes = 0;  // uninterpreted bytes after the header's fields
};

struct UploadFileT {
    std::vector<uint8_t> vBytes;
    size_t nLogicalHeaderLength = 0;
    std::vector<size_t> vHeaderOffsets;  // of each physical header
    std::vector<size_t> vDataOffsets;    // of each object's data
};

// The file holding the objects in order, under a logical header named sName.
UploadFileT MakeUploadFile(const std::vector<UploadObjectT>& vObjects, const std::string& sName = "upload");
// Recomputes the logical header's data CRC and header CRC from its fields as they now stand
// (after a test changed bytes), as far as the bytes reach.
void SealUploadFile(std::vector<uint8_t>& vBytes);
// Writes the bytes to a device path (in the current device root). True when written.
bool WriteDeviceFile(const std::wstring& sDevicePath, const std::vector<uint8_t>& vBytes);

// Little-endian field access for tests that change a made file.
void PutLe16(std::vector<uint8_t>& v, size_t nAt, uint16_t usValue);
void PutLe32(std::vector<uint8_t>& v, size_t nAt, uint32_t ulValue);

}  // namespace druvtest
