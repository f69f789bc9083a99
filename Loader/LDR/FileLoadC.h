#pragma once
// Reads one logical-object (upload) file: the logical header at offset 0, the physical headers
// that follow it back to back, and the two CRC-16 checks; then runs the upload of its objects
// through a loader manager. One per upload or header query, a local object of its caller.
//
// A header is refused (2) before anything past its own length is read when its length does not
// hold its fields or a name length is 100 or more; every physical header and every object's data
// must lie inside the range that the logical header's data CRC covers.

#include <cstdint>
#include <span>
#include <vector>

#include "Loader/LDR/LogObjHdrT.h"
#include "platform/File.h"

namespace LDR {

class LoaderManagerC;

class FileLoadC {
public:
    FileLoadC() = default;
    ~FileLoadC();
    FileLoadC(const FileLoadC&) = delete;
    FileLoadC& operator=(const FileLoadC&) = delete;

    // Opens the file (a device path of at most 255 characters) and reads and parses its headers.
    // Returns 0, 1 (cannot be opened, or the name is too long) or readLogObjHeaders' code; the
    // file is closed on failure.
    [[nodiscard]] int setSource(const char* pszName);
    // Opens the file for reading without reading it: true when it opened.
    [[nodiscard]] bool open(const char* pszName);
    // Reads the raw logical header and the raw physical headers. Returns 0, or 2 when a header
    // cannot be read or is malformed.
    [[nodiscard]] int readLogObjHeaders();
    // Parses the raw physical headers into the parsed array. Returns 0.
    int setPhysicalObjectInfo();
    // The logical header's CRC (3), the ranges it covers and its data CRC (4). Returns 0, 3 or 4.
    [[nodiscard]] int checkCrc();
    // Copies the logical header. Returns 0.
    int getLogObjHeader(LogObjHdrT& oHdr) const;
    // Parses raw physical header nIndex. Returns 0, or 27 when nIndex is not below the count.
    [[nodiscard]] int getPhyObjHeader(uint32_t nIndex, CommonPhyHdrT& oHdr) const;
    // Frees the headers and closes the file.
    void close();
    // setSource, then the upload of every object through oManager (2 tries). Returns 0 or the
    // code that ended it.
    [[nodiscard]] int startUpload(const char* pszName, LoaderManagerC& oManager);

private:
    [[nodiscard]] bool readAt(uint64_t nOffset, std::span<uint8_t> aBuffer);
    [[nodiscard]] int runUpload(LoaderManagerC& oManager);
    [[nodiscard]] int streamObject(LoaderManagerC& oManager, const CommonPhyHdrT& oHdr, uint32_t& nBlock);
    [[nodiscard]] bool rangesInsideCheckedData() const;

    LogObjHdrT m_oLogHdr;
    std::vector<uint8_t> m_vRawLogHdr;
    std::vector<std::vector<uint8_t>> m_vRawPhyHdrs;
    uint16_t m_usRawCount = 0;
    std::vector<CommonPhyHdrT> m_vPhyHdrs;
    platform::File m_oStream;
    char m_acFileName[256] = {};
};

}  // namespace LDR
