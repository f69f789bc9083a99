#pragma once
// The GNSS board's firmware upgrade from a Motorola S-record file on the memory card, by the
// board's ASCII SoftLoad commands over its command port "TTY2:". openFile prepares it (ends
// static recording, powers the radios off, halts both board readers); run loads the file:
// SOFTLOADRESET, one SOFTLOADSETUP per S0 record, the S3 data merged into SOFTLOADDATA commands,
// SOFTLOADSREC for S5/S7, then SOFTLOADCOMMIT and the wait for COMPLETE. The outcome is beeped
// and reported as a status message; the caller restarts the device afterwards.
//
// Threads: the command consumer that handles the upgrade setting calls openFile and run; with
// both readers halted it is the only reader of the port. The loader's upload lock is held from
// openFile to the end of run, so an upload-file road never drives the board at the same time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/File.h"

// The board's port as the upgrade uses it.
class UpgradePortC {
public:
    virtual ~UpgradePortC() = default;
    // Empties the port's input, then writes the command; true when written.
    [[nodiscard]] virtual bool writeCommand(std::string_view sCommand) = 0;
    // One read: the bytes that came (0 when none).
    [[nodiscard]] virtual uint32_t readSome(std::span<uint8_t> aOut) = 0;
};

class OemUpgradeC {
public:
    // Reply codes: the SOFTLOADSTATUSA status words and the reply reader's own.
    enum SOFTLOAD_STATUS {
        SL_OK = 0,
        SL_READY_FOR_SETUP = 2,
        SL_READY_FOR_DATA = 3,
        SL_COMPLETE = 8,
        SL_WROTE_TRANSACTION_TABLE = 11,
        SL_ERROR = 16,
        SL_RESET_ERROR = 17,
        SL_NOT_READY_FOR_DATA = 25,
        SL_INCOMPATIBLE_FLASH = 35,
        SL_TIMEOUT = 34,
        SL_REPLY_FULL = 36,
        SL_MORE_NEEDED = 40,
    };
    static constexpr size_t kLineSize = 300;
    static constexpr size_t kCommandSize = 4096;
    static constexpr size_t kReplySize = 1024;

    // The singleton on the board's command link, created on first use; it lives until the
    // process ends.
    static OemUpgradeC* getInstance();
    // An upgrade on another port (tests, fuzzing).
    explicit OemUpgradeC(UpgradePortC& oPort);
    OemUpgradeC(const OemUpgradeC&) = delete;
    OemUpgradeC& operator=(const OemUpgradeC&) = delete;

    // Opens pszName in "\Storage Card\System" (subfolders allowed; a name that is absolute,
    // holds ':' or a ".." component is refused), takes the loader's upload lock and prepares the
    // board. Returns 0 ready (the lock is held until run ends), 9 the file cannot be opened
    // (nothing else done), 13 the upload lock is held (the file is closed, nothing else done) or
    // ending static recording or powering a radio off failed (the file is closed, the lock
    // released; the readers stay halted).
    [[nodiscard]] int openFile(const char* pszName);
    // True when the last openFile prepared the board: it unlogged the board's logs and halted its
    // readers, which only a restart brings back.
    [[nodiscard]] bool prepared() const { return m_bPrepared; }
    // Sets gbUpgrading and loads the file openFile opened, then releases the upload lock.
    // Returns 1 success, 0 failure (also without an opened file).
    [[nodiscard]] int run();

    // One line of the file, without its CR LF. False ends the upgrade.
    [[nodiscard]] bool SendSHEX(std::string_view sLine);
    // Sends the pending data at the end of the file; false when its command failed.
    [[nodiscard]] bool flushData();
    // True once after a command whose reply is to be read.
    [[nodiscard]] bool takeAwaitingReply();
    [[nodiscard]] uint16_t dataCommands() const { return m_upgradeCount; }
    // Reads the board's reply for up to nTimeoutMs on the clock. Returns a reply code.
    [[nodiscard]] int readReply(uint32_t nTimeoutMs);

    // Interprets nLength bytes of reply text; on 40 the bytes not consumed yet are kept at the
    // start and nLength is their count. Returns a reply code.
    [[nodiscard]] static int parseReply(char* pReply, uint16_t& nLength);
    // The code of a SOFTLOADSTATUSA status word, 0 for a word not known.
    [[nodiscard]] static int getStatusCode(std::string_view sWord);
    // True for a file name that stays inside the folder it is appended to.
    [[nodiscard]] static bool isSafeName(std::string_view sName);

private:
    int upgradeOemBoard();
    bool SendLoadReset();
    // 1 a line in m_sLine, 0 the end of the file, -1 a line too long for the line buffer.
    int readLine();
    // Reads past blank lines to the end of the file: 0 only blank lines followed, 1 a line with
    // text came, -1 a line too long.
    int skipBlankLines();
    bool mergeS3Data(std::string_view sLine);
    bool SendLoadData();
    bool SendLoadCommit();
    bool waitComplete();
    bool write(std::string_view sCommand) { return m_oPort.writeCommand(sCommand); }
    int finish(bool bSuccess);

    UpgradePortC& m_oPort;
    uint16_t m_upgradeCount = 0;
    platform::File m_oFile;
    std::string m_sCommand;          // the command being built
    char m_acReply[kReplySize] = {};
    uint16_t m_nReplyLength = 0;
    uint32_t m_nDataAddress = 0;
    uint32_t m_nDataLength = 0;      // hexadecimal characters pending
    std::string m_sData;             // the pending hexadecimal characters
    int m_nLastType = 0;
    uint8_t m_bAwaitingReply = 0;
    std::string m_sLine;             // the line read last
    std::string m_sPending;          // bytes read from the file after the line
    bool m_bFileEnd = false;
    bool m_bPrepared = false;
};
