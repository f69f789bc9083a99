#pragma once
// The headers of a logical-object (upload) file as the loader keeps them in memory. Both records
// cross the exported interface (CDruvInterface::getHeaderData) with these names and field orders.
// In the file the names are n and w characters long without a terminator; here each is
// zero-terminated after its characters.

#include <cstdint>

namespace LDR {

// The common header of every object, and of the logical header.
struct CommonPhyHdrT {
    uint16_t usHeaderLength = 0;   // length of this header in the file
    uint16_t usObjectType = 0;     // PHY_OBJ_TYPE
    uint16_t usMinorVersion = 0;
    uint16_t usMajorVersion = 0;
    uint8_t ucNameLength = 0;      // n, below 100
    char acName[100] = {};         // 8-bit characters
    uint32_t ulDataLength = 0;     // data length in bytes
    uint16_t usDataCrc = 0;        // CRC-16 of the data (verified for the logical header only)
    uint32_t ulDataOffset = 0;     // absolute file offset of the data
    uint8_t ucReservedA = 0;
    uint8_t ucReservedB = 0;
    uint16_t usHeaderCrc = 0;      // CRC-16 of the header (verified for the logical header only)
    uint32_t ulVersion = 0;        // bits 16 to 18 and 0 to 11 are used
    uint8_t ucVersionInfoA = 0;
    uint8_t ucVersionInfoB = 0;
    uint16_t usVersionInfoC = 0;
    uint8_t ucWideNameLength = 0;  // w, below 100
    char16_t awcWideName[100] = {};  // UTF-16
    uint32_t ulReservedC = 0;
    uint32_t ulReservedD = 0;
};

// The logical header at file offset 0: the common fields, then two more.
struct LogObjHdrT : CommonPhyHdrT {
    uint32_t ulLogReserved = 0;
    uint16_t usNumPhyObjects = 0;  // physical headers that follow
};

}  // namespace LDR
