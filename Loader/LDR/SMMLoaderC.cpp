/*
 * Sends S-record firmware text to the GNSS board over its command port. startLoader prepares the
 * board, stops the other readers of the port, feeds the object through line by line and finally
 * commits. S3 records are checked, decoded and gathered in m_aucMessage until the address jumps or
 * the message is full; other records go out as text commands. m_nBuffered and m_nNextAddress
 * describe the message being filled, and sendS3Data must empty it before anything else is sent, so
 * that the board receives the data in file order.
 */
#include "Loader/LDR/SMMLoaderC.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Loader/LDR/ImageRegionWriter.h"
#include "Loader/LDR/LdrResult.h"
#include "SystemUtility/SystemUtilityC.h"
#include "common/StringC.h"
#include "gnss/GPSDataCom2C.h"
#include "gnss/GPSDataComC.h"
#include "platform/Debug.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "remote/UARTComm.h"

namespace LDR::SUB {

namespace {

constexpr const wchar_t* kBinFile = L"\\Internal Memory\\BinFile.txt";
constexpr size_t kHeaderLength = 28;
constexpr uint16_t kSoftloadDataId = 1218;
constexpr size_t kReadChunk = 256;

// Writes the lowest byte first whatever the processor's byte order: 1218 (0x04C2) in 2 bytes
// becomes C2 04.
void PutLe(uint8_t* p, uint32_t nValue, int nBytes) {
    for (int i = 0; i < nBytes; ++i) {
        p[i] = static_cast<uint8_t>(nValue >> (8 * i));
    }
}

bool IsHex(std::string_view s) {
    for (const char c : s) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

class BoardLinkC final : public SoftloadBoardC {
public:
    int writeUploadData(const char* pData, int nLength, int bBinary) override {
        return GPSDataComC::GetInstance()->writeUploadData(pData, nLength, bBinary);
    }
    int waitUploadComplete() override { return GPSDataComC::GetInstance()->waitUploadComplete(); }
};

// The local static is built on first use and lasts to the end of the process, so it outlives the
// loaders made with it.
SoftloadBoardC& BoardLink() {
    static BoardLinkC s_oLink;
    return s_oLink;
}

}  // namespace

SMMLoaderC::SMMLoaderC() : m_oBoard(BoardLink()) {}

// Stops quietly at the first character that is no hex digit, so "1G" gives 1; bufferS3Record
// therefore runs IsHex beforehand. The limit of 8 digits keeps the result within 32 bits.
uint32_t hexToInt(std::string_view sText, int nDigits) {
    uint32_t n = 0;
    for (int i = 0; i < nDigits && i < 8 && static_cast<size_t>(i) < sText.size(); ++i) {
        const uint8_t nNibble = HexDigitToNibble(sText[static_cast<size_t>(i)]);
        if (nNibble > 15) {
            break;
        }
        n = n * 16 + nNibble;
    }
    return n;
}

// The reflected CRC-32 polynomial, but starting from 0 and without the final inversion, so the
// result differs from the common CRC-32 of the same bytes.
uint32_t crc32OfBlock(uint32_t nLength, const uint8_t* pBytes) {
    uint32_t ulCrc = 0;
    for (uint32_t i = 0; i < nLength; ++i) {
        ulCrc ^= pBytes[i];
        for (int nBit = 0; nBit < 8; ++nBit) {
            ulCrc = (ulCrc & 1u) != 0 ? (ulCrc >> 1) ^ 0xEDB88320u : ulCrc >> 1;
        }
    }
    return ulCrc;
}

// Sets the parts that stay the same for the whole upload. The message holds 28 header bytes, the
// address at 28, the data length at 32, the data from 36 and the CRC right behind it. sendS3Data
// clears from offset 36 on, so these bytes survive from one message to the next.
void SMMLoaderC::initSoftloadHeader() {
    std::memset(m_aucMessage, 0, sizeof(m_aucMessage));
    m_aucMessage[0] = 0xAA;
    m_aucMessage[1] = 0x44;
    m_aucMessage[2] = 0x12;
    m_aucMessage[3] = kHeaderLength;
    PutLe(m_aucMessage + 4, kSoftloadDataId, 2);
    m_aucMessage[7] = 0xC0;  // port address
    m_aucMessage[13] = 0xFF; // time status
    m_nBuffered = 0;
    m_nNextAddress = 0;
}

int SMMLoaderC::startLoader(std::span<const uint8_t> aRawHeader) {
    int nCode = SubLoaderC::startLoader(aRawHeader);
    if (nCode != LDR_OK) {
        return nCode;
    }
    FwVersionT oStored;
    // A stored version that cannot be read does not count as equal, so the image is then loaded.
    if (SystemUtilityC::getInstance()->GetImageVersion(FW_IMAGE_GNSS, oStored) == 0 &&
        SameVersion(oStored, NewVersionRecord(m_oHeader))) {
        platform::DebugWrite("Loader SMM exited because same version is already loaded!");
        return LDR_SAME_VERSION;
    }
    // Opened before the first board command, so a file that does not open leaves the board and its
    // logs alone.
    if (!openObjectFile()) {
        return LDR_FILE_STEP_FAILED;
    }
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    // "unlogall" first: sent later it would cancel the status log that reports completion.
    (void)pHandler->sendCommandList("unlogall\r\n");
    nCode = resetSoftload();
    if (nCode != LDR_OK) {
        // The board stays as it was: the clients' logs come back.
        pHandler->resendLogCommands();
        m_oFile.Close();
        return nCode;
    }
    // The loader alone reads the board's command port from now on.
    GPSDataCom2C::GetInstance()->SetStopFlag();
    BTComm::getInstance()->SetStopFlag();
    UARTComm::getInstance()->SetStopFlag();
    (void)GPSDataComC::GetInstance()->Stop();
    initSoftloadHeader();
    // The file is a record of the binary messages and not needed for the load: a failed open is
    // logged, and sendS3Data then skips writing to it.
    if (!m_oBinFile.Open(kBinFile, platform::File::Mode::kReadWriteKeep)) {
        platform::DebugWrite("LDR::SUB::SMMLoaderC: BinFile.txt does not open\n");
    }
    nCode = sendObjectLines();
    m_oBinFile.Close();
    if (nCode == LDR_OK) {
        // The last S3 records may still be waiting in the buffer; committing without this call
        // would leave them out. An empty buffer returns 1 and goes on to the commit.
        nCode = sendS3Data() != 0 ? commitSoftload() : LDR_FILE_FAILED;
    }
    m_oFile.Close();
    return nCode;
}

int SMMLoaderC::sendObjectLines() {
    uint32_t nLeft = m_oHeader.ulDataLength;
    std::string sPending;
    uint8_t ab[kReadChunk];
    while (nLeft > 0 || !sPending.empty()) {
        const size_t nEnd = sPending.find('\n');
        // Reads more only while no complete line is waiting, so a line split across two 256-byte
        // chunks is joined before it is used.
        if (nEnd == std::string::npos && nLeft > 0) {
            size_t nRead = 0;
            if (!m_oFile.Read(std::span<uint8_t>(ab, std::min<size_t>(sizeof(ab), nLeft)), nRead) || nRead == 0) {
                nLeft = 0;
            }
            nLeft -= static_cast<uint32_t>(nRead);
            sPending.append(reinterpret_cast<const char*>(ab), nRead);
            continue;
        }
        // A line: up to its LF, or the object's last bytes; without CR and LF.
        std::string sLine = sPending.substr(0, nEnd);
        // Text after the LF stays for the next round: "S0...\r\nS31" yields the line "S0..." and
        // keeps "S31". Without an LF the object is at its end and the rest is taken whole.
        sPending.erase(0, nEnd == std::string::npos ? sPending.size() : nEnd + 1);
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.pop_back();
        }
        if (sLine.size() > kMaxLine) {
            platform::DebugPrintf("S-Record line of %u characters, more than %u\n", static_cast<unsigned>(sLine.size()),
                                  static_cast<unsigned>(kMaxLine));
            return LDR_FILE_FAILED;
        }
        if (!sLine.empty() && sendSRecordLine(sLine) != LDR_OK) {
            return LDR_FILE_FAILED;
        }
    }
    return LDR_OK;
}

// The status log is requested before the reset, so that it is already active for the status
// changes the reset sets off.
int SMMLoaderC::resetSoftload() {
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    if (pHandler->sendCommandList("LOG SOFTLOADSTATUSA ONCHANGED\r\n") != 1) {
        return LDR_FILE_FAILED;
    }
    return pHandler->sendCommandList("SOFTLOADRESET\r\n") == 1 ? LDR_OK : LDR_FILE_FAILED;
}

// The second character tells the record type. Whatever is not an S3 record first pushes out the
// gathered data, which keeps it behind the S3 records that precede it in the file.
int SMMLoaderC::sendSRecordLine(std::string_view sLine) {
    if (sLine.size() > 1 && sLine[1] == '3') {
        GPSDataComC::GetInstance()->SetStopFlag();
        return bufferS3Record(sLine);
    }
    if (sendS3Data() == 0) {
        return LDR_FILE_FAILED;
    }
    // A CR inside the quotes would end the board command early, so the text is cut there; without
    // one the whole line is used.
    const size_t nCr = sLine.find('\r');
    const std::string sCommand = "softloadsrec \"" + std::string(sLine.substr(0, nCr)) + "\"\r\n";
    return m_oBoard.writeUploadData(sCommand.c_str(), static_cast<int>(sCommand.size()), 0) != 0
               ? LDR_OK
               : LDR_FILE_FAILED;
}

int SMMLoaderC::bufferS3Record(std::string_view sLine) {
    // The count byte includes 4 address bytes and 1 checksum byte. A count of "15" is 21, which
    // leaves 16 data bytes; a count below 5 turns negative and is refused.
    const int nData = static_cast<int>(hexToInt(sLine.substr(std::min<size_t>(2, sLine.size())), 2)) - 5;
    if (nData < 0 || nData > static_cast<int>(kMaxRecordData)) {
        platform::DebugPrintf("S3 S-Record has %d bytes, which is more than the maximum of %d", nData,
                              static_cast<int>(kMaxRecordData));
        return LDR_FILE_FAILED;
    }
    // The type, count and address take 2 + 2 + 8 = 12 characters and the checksum 2, so 16 data
    // bytes need 46. This test must come before the decoding, which relies on the digits being
    // present.
    const size_t nTextLength = 12 + static_cast<size_t>(nData) * 2 + 2;
    if (sLine.size() < nTextLength || !IsHex(sLine.substr(2, nTextLength - 2))) {
        platform::DebugWrite("S3 S-Record is cut short or holds other than hex digits\n");
        return LDR_FILE_FAILED;
    }
    const uint32_t nAddress = hexToInt(sLine.substr(4), 8);
    uint8_t aucData[kMaxRecordData];
    // The checksum is the inverted low byte of the sum of count, address and data bytes. For
    // "S30600001000AB3E" that is 0x06 + 0x10 + 0xAB = 0xC1, inverted 0x3E.
    uint32_t nSum = static_cast<uint32_t>(nData + 5) + (nAddress & 0xFF) + ((nAddress >> 8) & 0xFF) +
                    ((nAddress >> 16) & 0xFF) + (nAddress >> 24);
    for (int i = 0; i < nData; ++i) {
        aucData[i] = static_cast<uint8_t>(hexToInt(sLine.substr(12 + static_cast<size_t>(i) * 2), 2));
        nSum += aucData[i];
    }
    const uint32_t nChecksum = hexToInt(sLine.substr(12 + static_cast<size_t>(nData) * 2), 2);
    const uint32_t nComputed = ~nSum & 0xFF;
    if (nChecksum != nComputed) {
        platform::DebugPrintf("Invalid S-Record Checksum 0x%X. Computed 0x%X", nChecksum, nComputed);
        return LDR_FILE_FAILED;
    }
    // A message carries a single start address, so its data must be contiguous. With 16 bytes
    // gathered from 0x1000 the next address is 0x1010; a record at 0x1020 sends the message and
    // starts another. An empty buffer accepts any address.
    if (m_nBuffered > 0 && (nAddress != m_nNextAddress || m_nBuffered + static_cast<uint32_t>(nData) > kMaxData)) {
        if (sendS3Data() == 0) {
            return LDR_FILE_FAILED;
        }
    }
    // Comes after the possible send above, so that a record which starts a new message also sets
    // its address.
    if (m_nBuffered == 0) {
        PutLe(m_aucMessage + kHeaderLength, nAddress, 4);
    }
    std::memcpy(m_aucMessage + 36 + m_nBuffered, aucData, static_cast<size_t>(nData));
    m_nBuffered += static_cast<uint32_t>(nData);
    if (m_nBuffered == kMaxData && sendS3Data() == 0) {
        return LDR_FILE_FAILED;
    }
    m_nNextAddress = nAddress + static_cast<uint32_t>(nData);
    return LDR_OK;
}

// Returns 0 for a failed write alone; having nothing to send counts as success.
int SMMLoaderC::sendS3Data() {
    if (m_nBuffered == 0) {
        return 1;
    }
    // The length at offset 8 covers what follows the header up to the CRC: the address, the data
    // length and the data, so 16 data bytes give 24.
    PutLe(m_aucMessage + 8, m_nBuffered + 8, 2);
    PutLe(m_aucMessage + 32, m_nBuffered, 4);
    const uint32_t nLength = 36 + m_nBuffered;
    // Computed once both lengths are in place, since it covers them. With 16 data bytes it covers
    // 52 bytes, is stored at offset 52, and 56 bytes are sent.
    PutLe(m_aucMessage + nLength, crc32OfBlock(nLength, m_aucMessage), 4);
    if (m_oBinFile.IsOpen()) {
        (void)m_oBinFile.Write(std::span<const uint8_t>(m_aucMessage, nLength + 4));
    }
    const int nSent = m_oBoard.writeUploadData(reinterpret_cast<const char*>(m_aucMessage), static_cast<int>(nLength + 4), 1);
    if (nSent == 0) {
        platform::DebugWrite("sendS3Data() failed\n");
    }
    // Also done after a failed write: the message is dropped and not sent again, and the callers
    // end the load on the 0.
    std::memset(m_aucMessage + 36, 0, m_nBuffered + 4);
    m_nBuffered = 0;
    return nSent;
}

int SMMLoaderC::commitSoftload() {
    if (m_oBoard.writeUploadData("SOFTLOADCOMMIT\r\n", 16, 0) == 0) {
        return LDR_FILE_FAILED;
    }
    // The commit command being written is not yet success; the load counts as done when the wait
    // returns 1.
    if (m_oBoard.waitUploadComplete() != 1) {
        return LDR_FILE_FAILED;
    }
    platform::DebugWrite("upload finished! need to restart!\r\n");
    return LDR_OK;
}

}  // namespace LDR::SUB
