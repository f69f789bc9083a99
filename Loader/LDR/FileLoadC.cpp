/*
 * Takes a logical-object file from its name to loaded objects. startUpload opens it and parses the
 * headers, runUpload checks the object type and both CRCs before it starts the manager, and
 * streamObject feeds blocks to a loader that is not complete after its start. Raw headers are kept
 * beside the parsed ones because the manager is handed the raw bytes. A failure during an upload
 * closes the file, and once the manager has accepted the upload it resets the manager too.
 */
#include "Loader/LDR/FileLoadC.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Loader/LDR/Crc16.h"
#include "Loader/LDR/FileRead.h"
#include "Loader/LDR/HeaderParser.h"
#include "Loader/LDR/LdrResult.h"
#include "Loader/LDR/LoaderManagerC.h"
#include "platform/Debug.h"
#include "platform/Text.h"

namespace LDR {

namespace {
constexpr uint32_t kCrcBlock = 4 * 1024 * 1024;  // the data CRC reads at most this much at a time
constexpr uint32_t kStreamBlock = 2048;          // data handed to a streaming loader per block
constexpr int8_t kUploadTries = 2;

bool OpenByName(platform::File& oFile, const char* pszName) {
    return oFile.Open(platform::Utf8ToWide(pszName), platform::File::Mode::kRead);
}
}  // namespace

FileLoadC::~FileLoadC() { close(); }

void FileLoadC::close() {
    m_vRawLogHdr.clear();
    m_vRawPhyHdrs.clear();
    m_vPhyHdrs.clear();
    m_usRawCount = 0;
    m_oStream.Close();
}

bool FileLoadC::open(const char* pszName) {
    close();
    const size_t nLength = pszName != nullptr ? std::strlen(pszName) : 0;
    if (pszName == nullptr || nLength >= sizeof(m_acFileName)) {
        return false;
    }
    // The name is kept because checkCrc opens the file a second time; nLength + 1 takes the
    // terminator along.
    std::memcpy(m_acFileName, pszName, nLength + 1);
    return OpenByName(m_oStream, m_acFileName);
}

int FileLoadC::setSource(const char* pszName) {
    platform::DebugPrintf("Loading logical object: %s", pszName != nullptr ? pszName : "");
    if (!open(pszName)) {
        platform::DebugPrintf("FileLoadC::setSource / OPEN_LOG_OBJ_FAIL nFail:%d", 1);
        close();
        return LDR_OPEN_FAILED;
    }
    const int nCode = readLogObjHeaders();
    if (nCode != LDR_OK) {
        platform::DebugPrintf("FileLoadC::setSource / readLogObjHeaders lError:%d)", nCode);
        close();
        return nCode;
    }
    (void)setPhysicalObjectInfo();
    return LDR_OK;
}

// Seeks before each read, so callers need not care where an earlier read left the stream.
bool FileLoadC::readAt(uint64_t nOffset, std::span<uint8_t> aBuffer) {
    return m_oStream.Seek(nOffset) && ReadFull(m_oStream, aBuffer);
}

int FileLoadC::readLogObjHeaders() {
    m_vRawLogHdr.clear();
    m_vRawPhyHdrs.clear();
    m_usRawCount = 0;
    uint8_t aucLength[2];
    if (!readAt(0, aucLength)) {
        return LDR_READ_FAILED;
    }
    // The first two bytes give the length of the whole header, themselves included, which is why
    // the next read starts at 0 again. A length of 0 gives an empty vector, which
    // ParseCommonHeader refuses.
    m_vRawLogHdr.resize(GetLe16(aucLength));
    if (!readAt(0, m_vRawLogHdr)) {
        return LDR_READ_FAILED;
    }
    size_t nParsed = 0;
    // LOGICAL_HEADER_EXTRA makes the parser demand that many bytes behind the common fields, where
    // the two reads below begin at nParsed.
    if (ParseCommonHeader(m_vRawLogHdr, LOGICAL_HEADER_EXTRA, m_oLogHdr, nParsed) != LDR_OK) {
        return LDR_READ_FAILED;
    }
    m_oLogHdr.ulLogReserved = GetLe32(m_vRawLogHdr.data() + nParsed);
    m_oLogHdr.usNumPhyObjects = GetLe16(m_vRawLogHdr.data() + nParsed + 4);
    uint64_t nOffset = m_vRawLogHdr.size();
    m_vRawPhyHdrs.reserve(m_oLogHdr.usNumPhyObjects);
    // Each header's length leads to the next one: with a logical header of 60 bytes and physical
    // headers of 50 and 48, the reads start at 60 and 110. A zero length fails the parse, so
    // nOffset advances on every round that continues.
    for (uint32_t i = 0; i < m_oLogHdr.usNumPhyObjects; ++i) {
        if (!readAt(nOffset, aucLength)) {
            return LDR_READ_FAILED;
        }
        std::vector<uint8_t> vRaw(GetLe16(aucLength));
        CommonPhyHdrT oCheck;
        if (!readAt(nOffset, vRaw) || ParseCommonHeader(vRaw, 0, oCheck, nParsed) != LDR_OK) {
            return LDR_READ_FAILED;
        }
        nOffset += vRaw.size();
        m_vRawPhyHdrs.push_back(std::move(vRaw));
        ++m_usRawCount;
    }
    return LDR_OK;
}

// Parse results are dropped because readLogObjHeaders accepted these same bytes before. The parsed
// array matches the raw one index for index, and runUpload relies on that.
int FileLoadC::setPhysicalObjectInfo() {
    m_vPhyHdrs.assign(m_vRawPhyHdrs.size(), CommonPhyHdrT{});
    for (size_t i = 0; i < m_vRawPhyHdrs.size(); ++i) {
        size_t nParsed = 0;
        (void)ParseCommonHeader(m_vRawPhyHdrs[i], 0, m_vPhyHdrs[i], nParsed);
    }
    return LDR_OK;
}

// The covered range starts right after the logical header and runs for its ulDataLength. With a
// 60-byte header and 1000 bytes of data it is 60 to 1060: an object at 1000 may have 60 bytes, but
// not 61. Sums are 64-bit so that a large offset plus length cannot wrap around and pass.
bool FileLoadC::rangesInsideCheckedData() const {
    const uint64_t nStart = m_vRawLogHdr.size();
    const uint64_t nEnd = nStart + m_oLogHdr.ulDataLength;
    uint64_t nHeadersEnd = nStart;
    for (const std::vector<uint8_t>& v : m_vRawPhyHdrs) {
        nHeadersEnd += v.size();
    }
    if (nHeadersEnd > nEnd) {
        return false;
    }
    return std::all_of(m_vPhyHdrs.begin(), m_vPhyHdrs.end(), [&](const CommonPhyHdrT& o) {
        return o.ulDataOffset >= nStart && static_cast<uint64_t>(o.ulDataOffset) + o.ulDataLength <= nEnd;
    });
}

// Needs the headers from setSource. The header CRC comes first because the data length and data
// CRC used afterwards are taken from that header. The range check then ties every object to the
// bytes that the data CRC covers.
int FileLoadC::checkCrc() {
    if (!m_oStream.IsOpen() || m_vRawLogHdr.empty()) {
        return LDR_OPEN_FAILED;
    }
    std::vector<uint8_t> vHeader(m_vRawLogHdr.size());
    if (!readAt(0, vHeader)) {
        return LDR_HEADER_INVALID;
    }
    // The header CRC was computed with its own field as zero. The field lies 12 bytes behind the 9
    // fixed bytes and the name, so a name of 4 characters puts it at offset 25.
    const size_t nCrcAt = static_cast<size_t>(m_oLogHdr.ucNameLength) + 21;
    vHeader[nCrcAt] = 0;
    vHeader[nCrcAt + 1] = 0;
    if (Crc16Update(0, vHeader.data(), vHeader.size()) != m_oLogHdr.usHeaderCrc) {
        return LDR_HEADER_INVALID;
    }
    if (!rangesInsideCheckedData()) {
        platform::DebugPrintf("Fail:%s, %d\n", __FILE_NAME__, __LINE__);
        return LDR_DATA_INVALID;
    }
    platform::File oData;
    if (!OpenByName(oData, m_acFileName) || !oData.Seek(vHeader.size())) {
        return LDR_DATA_INVALID;
    }
    // With no data the block is empty, the loop does not run, and the stored data CRC must be 0.
    std::vector<uint8_t> vBlock(std::min(kCrcBlock, m_oLogHdr.ulDataLength));
    uint16_t usCrc = 0;
    for (uint32_t nLeft = m_oLogHdr.ulDataLength; nLeft > 0;) {
        const uint32_t n = std::min<uint32_t>(nLeft, static_cast<uint32_t>(vBlock.size()));
        if (!ReadFull(oData, std::span<uint8_t>(vBlock.data(), n))) {
            return LDR_DATA_INVALID;
        }
        usCrc = Crc16Update(usCrc, vBlock.data(), n);
        nLeft -= n;
    }
    return usCrc == m_oLogHdr.usDataCrc ? LDR_OK : LDR_DATA_INVALID;
}

int FileLoadC::getLogObjHeader(LogObjHdrT& oHdr) const {
    oHdr = m_oLogHdr;
    return LDR_OK;
}

int FileLoadC::getPhyObjHeader(uint32_t nIndex, CommonPhyHdrT& oHdr) const {
    // Both limits matter: close empties the raw headers but leaves the count in m_oLogHdr, and a
    // read that stopped early holds fewer headers than the count says.
    if (nIndex >= m_oLogHdr.usNumPhyObjects || nIndex >= m_vRawPhyHdrs.size()) {
        return LDR_FILE_STEP_FAILED;
    }
    size_t nParsed = 0;
    return ParseCommonHeader(m_vRawPhyHdrs[nIndex], 0, oHdr, nParsed);
}

// After success the file and headers stay held until close, the next open or the destructor.
int FileLoadC::startUpload(const char* pszName, LoaderManagerC& oManager) {
    int nCode = setSource(pszName);
    if (nCode != LDR_OK) {
        platform::DebugPrintf("LDR::FileLoadC::startUpload / setSource lError:%d", nCode);
        close();
        return nCode;
    }
    nCode = runUpload(oManager);
    if (nCode != LDR_OK) {
        platform::DebugPrintf("LDR::FileLoadC::startUpload / startUpload lError:%d", nCode);
    }
    return nCode;
}

int FileLoadC::runUpload(LoaderManagerC& oManager) {
    if (m_oLogHdr.usObjectType != POT_LOGICAL) {
        platform::DebugWrite("Error on check of logical object type!");
        close();
        return LDR_HEADER_INVALID;
    }
    platform::DebugWrite("Start CRC check of logical object file");
    // Both checks finish before the manager is started, so a damaged file hands no object to a
    // loader.
    int nCode = checkCrc();
    if (nCode != LDR_OK) {
        platform::DebugWrite("Error on CRC check of logical object file!");
        close();
        return nCode;
    }
    platform::DebugWrite("Finished CRC check of logical object file successful");
    nCode = oManager.startUpload(kUploadTries);
    if (nCode != LDR_OK) {
        close();
        platform::DebugPrintf("Error in startUpload() = %d", nCode);
        return nCode;
    }
    // Block numbers run on across objects. If the first streamed object has 5000 bytes it uses
    // blocks 1 to 3, and the next streamed object begins with 4.
    uint32_t nBlock = 1;
    for (size_t i = 0; i < m_vRawPhyHdrs.size(); ++i) {
        const CommonPhyHdrT& oHdr = m_vPhyHdrs[i];
        platform::DebugPrintf("Loading physical object type: %ld\n", static_cast<long>(oHdr.usObjectType));
        nCode = oManager.startLoader(m_vRawPhyHdrs[i]);
        // This code and the two below skip just the one object. The loop goes on, and an upload
        // whose objects were all skipped can still return 0.
        if (nCode == LDR_SAME_VERSION) {
            platform::DebugWrite("Object is already loaded!\n");
            continue;
        }
        if (nCode == LDR_UNKNOWN_OBJECT) {
            platform::DebugWrite("Unknown object!\n");
            continue;
        }
        if (nCode == LDR_ABORTED) {
            platform::DebugWrite("Aborted!\n");
            continue;
        }
        if (nCode != LDR_OK) {
            oManager.reset();
            close();
            platform::DebugPrintf("Error in startLoader() = %d", nCode);
            return nCode;
        }
        // A complete loader gets neither data blocks nor finishPhyObjLoad from here.
        if (oManager.isLoaderComplete()) {
            continue;
        }
        nCode = streamObject(oManager, oHdr, nBlock);
        if (nCode != LDR_OK) {
            return nCode;
        }
    }
    nCode = oManager.finishUpload();
    if (nCode != LDR_OK) {
        oManager.reset();
        close();
        platform::DebugPrintf("Error in finishUpload() = %d", nCode);
        return nCode;
    }
    platform::DebugWrite("Load of logical object completed\n");
    return LDR_OK;
}

int FileLoadC::streamObject(LoaderManagerC& oManager, const CommonPhyHdrT& oHdr, uint32_t& nBlock) {
    platform::DebugPrintf("Loading physical object: %s", oHdr.acName);
    if (!m_oStream.Seek(oHdr.ulDataOffset)) {
        oManager.reset();
        close();
        return LDR_READ_FAILED;
    }
    std::vector<uint8_t> vBlock(kStreamBlock);
    uint32_t nDone = 0;
    uint32_t nTenths = 0;
    // The last block may be short: 5000 bytes go out as 2048, 2048 and 904. An object without data
    // goes straight to finishPhyObjLoad.
    while (nDone < oHdr.ulDataLength) {
        const uint32_t n = std::min(kStreamBlock, oHdr.ulDataLength - nDone);
        if (!ReadFull(m_oStream, std::span<uint8_t>(vBlock.data(), n))) {
            oManager.reset();
            close();
            return LDR_READ_FAILED;
        }
        const int nCode = oManager.loadData(vBlock.data(), n, nBlock++);
        if (nCode != LDR_OK) {
            oManager.reset();
            close();
            return nCode;
        }
        nDone += n;
        // Prints one mark for each full tenth reached, comparing products to avoid rounding. For
        // 5000 bytes the marks total 4 after 2048 bytes, 8 after 4096 and 10 at the end.
        for (; (static_cast<uint64_t>(nTenths) + 1) * oHdr.ulDataLength <= static_cast<uint64_t>(nDone) * 10 && nTenths < 10;
             ++nTenths) {
            platform::DebugWrite("#");
        }
    }
    const int nCode = oManager.finishPhyObjLoad();
    if (nCode != LDR_OK) {
        oManager.reset();
        close();
        platform::DebugPrintf("Error in finishPhyObjLoad() = %d", nCode);
        return nCode;
    }
    platform::DebugPrintf("Load of physical object completed: %s", oHdr.acName);
    return LDR_OK;
}

}  // namespace LDR
