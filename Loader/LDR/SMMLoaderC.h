#pragma once
// Installs the GNSS board's firmware from an object of type 714 whose data is an S-record text
// file, by the board's SOFTLOAD procedure: the board reports its SOFTLOAD status and resets its
// loader, the other links stop reading the board's port, the S3 records are merged into binary
// SOFTLOADDATA messages of up to 4056 data bytes (each also written to
// "\Internal Memory\BinFile.txt"), every other record goes as a "softloadsrec" command, and
// SOFTLOADCOMMIT ends it with a wait for "COMPLETE". After it ran, the board's and the remote
// links' readers stay stopped until the device restarts.
//
// Runs on the uploading thread; one upload at a time (the upload lock).

#include <cstdint>
#include <span>
#include <string_view>

#include "Loader/LDR/AbstractLoaderC.h"

namespace LDR::SUB {

// The value of up to nDigits (at most 8) hex digits, stopping at the first other character.
[[nodiscard]] uint32_t hexToInt(std::string_view sText, int nDigits);
// The NovAtel CRC-32 (reflected 0xEDB88320, initial 0, no final inversion).
[[nodiscard]] uint32_t crc32OfBlock(uint32_t nLength, const uint8_t* pBytes);

// The board's command link as the loader uses it (GPSDataComC's upload exchanges).
class SoftloadBoardC {
public:
    virtual ~SoftloadBoardC() = default;
    // One record: text (0, waiting for "OK") or binary (1, waiting for response id 1); 1 on success.
    [[nodiscard]] virtual int writeUploadData(const char* pData, int nLength, int bBinary) = 0;
    // 1 when "COMPLETE" came within the wait.
    [[nodiscard]] virtual int waitUploadComplete() = 0;
};

class SMMLoaderC final : public OneShotLoaderC {
public:
    // On the GNSS board's command link.
    SMMLoaderC();
    // On another link (fuzzing).
    explicit SMMLoaderC(SoftloadBoardC& oBoard) : m_oBoard(oBoard) {}

    static constexpr uint32_t kMaxData = 4056;
    static constexpr uint32_t kMaxRecordData = 28;
    static constexpr size_t kMaxLine = 79;

    // Returns 0 once the board committed and reported completion; 17 same version loaded; 27
    // the object file does not reopen; 26 a refused reset, record, data message or commit, a bad
    // S3 record, a line over 79 characters, or no completion.
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;

    // "LOG SOFTLOADSTATUSA ONCHANGED" and "SOFTLOADRESET", each acknowledged: 0, else 26.
    [[nodiscard]] int resetSoftload();
    // One line without its line end: an S3 record is buffered, any other goes as a
    // "softloadsrec" command after the buffered data. 0 or 26.
    [[nodiscard]] int sendSRecordLine(std::string_view sLine);
    [[nodiscard]] int bufferS3Record(std::string_view sLine);
    // Sends the buffered data as one message; non-zero on success (also when nothing is buffered).
    [[nodiscard]] int sendS3Data();
    // SOFTLOADCOMMIT and the wait for completion: 0, else 26.
    [[nodiscard]] int commitSoftload();

    // A fresh header template, next expected address 0, nothing buffered.
    void initSoftloadHeader();

private:
    // Reads the object's lines up to the end of its data; 0 or 26.
    int sendObjectLines();

    SoftloadBoardC& m_oBoard;
    uint8_t m_aucMessage[36 + kMaxData + 4] = {};  // header, start address, length, data, CRC
    uint32_t m_nBuffered = 0;
    uint32_t m_nNextAddress = 0;
    platform::File m_oBinFile;
};

}  // namespace LDR::SUB
