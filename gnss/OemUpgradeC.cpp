#include "gnss/OemUpgradeC.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Loader/LDR/UploadManagerC.h"
#include "common/ClientPath.h"
#include "common/SerialPortC.h"
#include "common/StringC.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSDataComC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"
#include "remote/StaticHandlerC.h"
#include "system/BuzzerMgr.h"
#include "system/DisplayMgr.h"
#include "system/SwitchC.h"

namespace {

constexpr const wchar_t* kFolder = L"\\Storage Card\\System\\";
constexpr uint32_t kPrepareMs = 3000;
constexpr uint32_t kResetReplyMs = 20000;
constexpr uint32_t kLineReplyMs = 5000;
constexpr uint32_t kCommitReplyMs = 20000;
constexpr uint32_t kCompleteReplyMs = 1000;
// With kCompleteReplyMs per pass, the wait for completion lasts about 300 * 1 s, or five minutes,
// when the board stays silent.
constexpr int kCompletePasses = 300;
constexpr int kCommitRounds = 10;
constexpr uint32_t kReplyPauseMs = 5;
constexpr size_t kReadChunk = 100;
// Keeps a data command within kCommandSize: a head of at most 33 characters (a ten-digit address),
// 4060 digits and CR LF make 4095, which leaves one byte for a terminator.
constexpr size_t kMaxDataHex = 4060;
constexpr uint16_t kMinDataCommands = 10;
constexpr size_t kMaxStatusText = 49;
constexpr uint32_t kSdCardMode = 5;
constexpr int kSuccessBeep = 4;
constexpr int kFailureBeep = 2;
constexpr const char* kStatusLog = "log softloadstatusa onchanged\r\n";

// The status words in the board's numbering.
constexpr struct {
    const char* pszWord;
    int nCode;
} kStatusWords[] = {
    {"READY_FOR_SETUP", 2},         {"READY_FOR_DATA", 3},         {"DATA_VERIFIED", 4},
    {"WRITING_FLASH", 5},           {"WROTE_FLASH", 6},            {"WROTE_AUTHCODE", 7},
    {"COMPLETE", 8},                {"VERIFYING_DATA", 9},         {"COPIED_SIGNATURE_AUTH", 10},
    {"WROTE_TRANSACTION_TABLE", 11}, {"ERROR", 16},                {"RESET_ERROR", 17},
    {"BAD_SRECORD", 18},            {"BAD_PLATFORM", 19},          {"BAD_MODULE", 20},
    {"BAD_AUTHCODE", 21},           {"NOT_READY_FOR_SETUP", 22},   {"NO_MODULE", 23},
    {"NO_PLATFORM", 24},            {"NOT_READY_FOR_DATA", 25},    {"MODULE_MISMATCH", 26},
    {"OUT_OF_MEMORY", 27},          {"DATA_OVERLAP", 28},          {"BAD_IMAGE_CRC", 29},
    {"IMAGE_OVERSIZE", 30},         {"AUTHCODE_WRITE_ERROR", 31},  {"BAD_FLASH_ERASE", 32},
    {"BAD_FLASH_WRITE", 33},        {"TIMEOUT", 34},               {"INCOMPATIBLE_FLASH", 35},
};

bool Holds(std::string_view s, std::string_view sPart) { return s.find(sPart) != std::string_view::npos; }

bool IsHex(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Callers test the digits with IsHex first and pass two or eight of them, so the result fits 32
// bits. "15" gives 1 * 16 + 5 = 21.
uint32_t HexValue(std::string_view s) {
    uint32_t n = 0;
    for (const char c : s) {
        n = n * 16 + HexDigitToNibble(c);
    }
    return n;
}

// A board error word that a completion will not follow.
bool IsBoardFailure(int nCode) { return nCode > OemUpgradeC::SL_ERROR && nCode <= OemUpgradeC::SL_INCOMPATIBLE_FLASH && nCode != OemUpgradeC::SL_TIMEOUT; }

class BoardUpgradePortC final : public UpgradePortC {
public:
    bool writeCommand(std::string_view sCommand) override {
        return GPSDataComC::GetInstance()->writeUploadCommand(sCommand.data(), static_cast<int>(sCommand.size())) == 1;
    }
    uint32_t readSome(std::span<uint8_t> aOut) override {
        // Starts at 0 so that a read which delivers nothing counts as no bytes; the call's own
        // result is not used.
        uint32_t nCount = 0;
        (void)GPSDataComC::GetInstance()->readUploadReply(aOut, nCount);
        return nCount;
    }
};

}  // namespace

OemUpgradeC* OemUpgradeC::getInstance() {
    // The port is created before the upgrade object, which keeps a reference to it. Neither is
    // deleted, so that reference stays valid until the process ends.
    static BoardUpgradePortC* const s_pPort = new BoardUpgradePortC();
    static OemUpgradeC* const s_pInstance = new OemUpgradeC(*s_pPort);
    return s_pInstance;
}

OemUpgradeC::OemUpgradeC(UpgradePortC& oPort) : m_oPort(oPort) {}

bool OemUpgradeC::isSafeName(std::string_view sName) { return IsNameInsideFolder(sName); }

int OemUpgradeC::openFile(const char* pszName) {
    m_bPrepared = false;
    const std::string_view sName = pszName != nullptr ? pszName : "";
    if (!isSafeName(sName)) {
        return 9;
    }
    m_oFile.Close();
    std::wstring sPath = kFolder;
    sPath.append(sName.begin(), sName.end());
    if (!m_oFile.Open(sPath, platform::File::Mode::kRead)) {
        return 9;
    }
    // The upload road drives the same board: while it runs nothing is prepared.
    if (!LDR::UploadManagerC::getInstance(true)->tryLockUpload()) {
        platform::DebugWrite("OemUpgradeC::openFile: an upload is running\r\n");
        m_oFile.Close();
        return 13;
    }
    m_bPrepared = true;
    (void)CmdMsgHandler::getInstance()->sendGPSCommand("unlogall\r\n", -1);
    const bool bRecord = StaticHandlerC::GetInstance()->StopRecord() == 1;
    SwitchC* poSwitch = SwitchC::getInstance();
    const bool bUhf = poSwitch->switchOFFUHF();
    const bool bGsm = poSwitch->switchOFFGSM();
    GPSDataComC::GetInstance()->SetStopFlag();
    gbGPSDataCom2Halt.store(1);
    if (!bRecord || !bUhf || !bGsm) {
        m_oFile.Close();
        LDR::UploadManagerC::getInstance(true)->unlockUpload();
        return 13;
    }
    platform::Sleep(kPrepareMs);
    return 0;
}

int OemUpgradeC::run() {
    gbUpgrading.store(1);
    if (!m_oFile.IsOpen()) {
        return finish(false);
    }
    // openFile set the reader's stop flag and it has ended since; joining it hands its receive
    // buffer to this thread.
    (void)GPSDataComC::GetInstance()->Stop();
    const int nResult = upgradeOemBoard();
    m_oFile.Close();
    // Taken by openFile together with the file.
    LDR::UploadManagerC::getInstance(true)->unlockUpload();
    return nResult;
}

int OemUpgradeC::finish(bool bSuccess) {
    BuzzerMgr* poBuzzer = BuzzerMgr::getInstance();
    for (int i = 0; i < 3; ++i) {
        (void)poBuzzer->Beep(bSuccess ? kSuccessBeep : kFailureBeep);
        // Pauses between the three beeps but not after the last one.
        if (i < 2) {
            platform::Sleep(1000);
        }
    }
    (void)CmdMsgHandler::getInstance()->sendMSG(bSuccess ? "302-OEM board upgrade success" : "301-OEM board upgrade failure");
    return bSuccess ? 1 : 0;
}

int OemUpgradeC::upgradeOemBoard() {
    m_upgradeCount = 0;
    m_sCommand.clear();
    m_sData.clear();
    m_sLine.clear();
    m_sPending.clear();
    m_bFileEnd = false;
    m_nDataAddress = 0;
    m_nDataLength = 0;
    m_nLastType = 0;
    m_bAwaitingReply = 0;
    m_nReplyLength = 0;
    if (!SendLoadReset()) {
        return finish(false);
    }
    for (;;) {
        int nLine = readLine();
        if (nLine < 0) {
            platform::DebugWrite("OEM upgrade failure: line too long.\r\n");
            return finish(false);
        }
        // A line of length 0 ends the file; a record after it would be left out of the image.
        if (nLine > 0 && m_sLine.empty()) {
            const int nRest = skipBlankLines();
            if (nRest != 0) {
                platform::DebugWrite(nRest < 0 ? "OEM upgrade failure: line too long.\r\n"
                                               : "OEM upgrade failure: record after a blank line.\r\n");
                return finish(false);
            }
            nLine = 0;
        }
        // The end of the file sends the data still pending (a file without S5/S7 has it) and
        // reads its reply.
        const uint16_t nSentBefore = m_upgradeCount;
        const bool bSent = nLine == 0 ? flushData() : SendSHEX(m_sLine);
        if (nLine == 0 && m_upgradeCount != nSentBefore) {
            m_bAwaitingReply = 1;
        }
        if (!bSent) {
            platform::DebugWrite("OEM upgrade failure: SendSHEX.\r\n");
            return finish(false);
        }
        if (takeAwaitingReply()) {
            platform::Sleep(10);
            if (readReply(kLineReplyMs) == SL_TIMEOUT) {
                platform::DebugWrite("~~~~~~receive time out!\r\n");
                platform::DebugPrintf("m_upgradeCount:%d, flag:%d\r\n", m_upgradeCount, 0);
                platform::DebugWrite("OEM upgrade failure: count.\r\n");
                return finish(false);
            }
        }
        if (nLine == 0) {
            break;
        }
    }
    platform::DebugWrite("LenCmd = 0\r\n");
    platform::DebugPrintf("m_upgradeCount:%d, flag:%d\r\n", m_upgradeCount, 1);
    if (m_upgradeCount < kMinDataCommands) {
        platform::DebugWrite("OEM upgrade failure: count.\r\n");
        return finish(false);
    }
    gbDumpSerialRead.store(1);
    if (!SendLoadCommit()) {
        platform::DebugWrite("OEM upgrade failure: SendLoadCommit.\r\n");
        return finish(false);
    }
    if (!waitComplete()) {
        platform::DebugWrite("OEM  upgrade failure: waitComplete.\r\n");
        return finish(false);
    }
    platform::DebugWrite("OEM  upgrade success.\r\n");
    return finish(true);
}

// SL_OK is the one accepted answer, so a timeout or another reply code fails the upgrade before
// the file is read.
bool OemUpgradeC::SendLoadReset() { return write("SOFTLOADRESET\r\n") && readReply(kResetReplyMs) == SL_OK; }

int OemUpgradeC::readLine() {
    for (;;) {
        // Looks in the bytes already held before reading more, since one chunk of 100 bytes can
        // contain several short lines.
        const size_t nEnd = m_sPending.find("\r\n");
        if (nEnd != std::string::npos && nEnd < kLineSize) {
            m_sLine.assign(m_sPending, 0, nEnd);
            m_sPending.erase(0, nEnd + 2);
            return 1;
        }
        // Reached when no line end was found or it lies too far in. A line may have 299
        // characters; from 300 pending bytes on, the file is refused, which also bounds the
        // buffer.
        if (m_sPending.size() >= kLineSize) {
            return -1;
        }
        if (m_bFileEnd) {
            return 0;
        }
        uint8_t ab[kReadChunk];
        size_t nRead = 0;
        // A failed read is treated like the end of the file. The flag is set instead of returning
        // at once, so that the loop searches the pending bytes once more.
        if (!m_oFile.Read(ab, nRead) || nRead == 0) {
            m_bFileEnd = true;
        }
        m_sPending.append(reinterpret_cast<const char*>(ab), nRead);
    }
}

int OemUpgradeC::skipBlankLines() {
    for (;;) {
        const int nLine = readLine();
        if (nLine <= 0) {
            return nLine;
        }
        if (!m_sLine.empty()) {
            return 1;
        }
    }
}

bool OemUpgradeC::SendSHEX(std::string_view sLine) {
    if (sLine.empty() || sLine[0] != 'S') {
        return false;
    }
    // A missing or non-digit second character gives type 0 and is handled as a setup record.
    const int nType = sLine.size() > 1 && std::isdigit(static_cast<unsigned char>(sLine[1])) != 0 ? sLine[1] - '0' : 0;
    if (nType == 0) {
        m_nLastType = 0;
        m_sCommand.clear();
        // The fourth character selects the setup kind and the text starts at the sixth: "S0xPyABC"
        // becomes SOFTLOADSETUP PLATFORM "ABC". The std::min below keeps substr in range for a
        // line of four characters, which gives an empty text.
        const char cKind = sLine.size() > 3 ? sLine[3] : '\0';
        const char* pszSetup = cKind == 'P' ? "PLATFORM" : cKind == 'V' ? "VERSION" : cKind == 'T' ? "DATATYPE" : nullptr;
        if (pszSetup == nullptr) {
            return false;
        }
        m_sCommand = std::string("SOFTLOADSETUP ") + pszSetup + " \"" + std::string(sLine.substr(std::min<size_t>(5, sLine.size()))) + "\"\r\n";
        if (!write(m_sCommand)) {
            return false;
        }
        m_bAwaitingReply = 1;
        return true;
    }
    // Usually sends nothing: the data is merged, and a command goes out only when this record does
    // not fit the pending block.
    if (nType == 3) {
        m_nLastType = 3;
        return mergeS3Data(sLine);
    }
    if (nType == 5 || nType == 7) {
        // The gathered data has to reach the board before the record that closes it.
        if (!flushData()) {
            return false;
        }
        m_nLastType = nType;
        m_sCommand = "SOFTLOADSREC \"" + std::string(sLine) + "\"\r\n";
        if (!write(m_sCommand)) {
            return false;
        }
        m_bAwaitingReply = 1;
        return true;
    }
    // The remaining types, S1, S2, S4, S6, S8 and S9, are refused, and that ends the upgrade.
    return false;
}

bool OemUpgradeC::flushData() {
    // After an S5 or S7 record the last type is no longer 3, so the flush at the end of the file
    // sends nothing a second time.
    if (m_nLastType != 3 || m_nDataLength == 0) {
        return true;
    }
    if (!SendLoadData()) {
        return false;
    }
    m_sCommand.clear();
    m_sData.clear();
    m_nDataAddress = 0;
    m_nDataLength = 0;
    return true;
}

bool OemUpgradeC::takeAwaitingReply() {
    const bool b = m_bAwaitingReply != 0;
    // Reading the flag also clears it, so one raised flag leads to one wait for a reply.
    m_bAwaitingReply = 0;
    return b;
}

bool OemUpgradeC::mergeS3Data(std::string_view sLine) {
    // S3, count, 8 address digits, the data, the checksum (which is not tested here).
    if (sLine.size() < 12 || !IsHex(sLine.substr(2, 10))) {
        return false;
    }
    const uint32_t nCount = HexValue(sLine.substr(2, 2));
    // The count covers four address bytes, the data and one checksum byte, so 5 means no data. A
    // count of hex 15 is 21, which leaves 16 data bytes or 32 digits, and the line needs at least
    // 12 + 32 characters.
    if (nCount < 5 || sLine.size() < 12 + (nCount - 5) * 2) {
        return false;
    }
    const size_t nHex = (nCount - 5) * 2;
    const std::string_view sData = sLine.substr(12, nHex);
    if (nHex > 0 && !IsHex(sData)) {
        return false;
    }
    const uint32_t nAddress = HexValue(sLine.substr(4, 8));
    // Merges only data that continues the pending block without a gap. With 32 digits pending at
    // hex 1000, the next address must be hex 1010. Records of 32 digits merge up to 126 times
    // (4032 digits); the next would make 4064, above the limit, and starts a new block.
    if (m_nDataLength > 0 && nAddress == m_nDataAddress + m_nDataLength / 2 && m_nDataLength + nHex <= kMaxDataHex) {
        m_sData.append(sData);
        m_nDataLength += static_cast<uint32_t>(nHex);
        return true;
    }
    // The old block goes out first, because its address and digits are overwritten below by those
    // of this record.
    if (m_nDataLength > 0) {
        if (!SendLoadData()) {
            return false;
        }
        m_bAwaitingReply = 1;
    }
    m_sCommand.clear();
    m_sData.assign(sData);
    m_nDataAddress = nAddress;
    m_nDataLength = static_cast<uint32_t>(nHex);
    return true;
}

bool OemUpgradeC::SendLoadData() {
    char acHead[40];
    // Address and length are written in decimal and the length counts bytes, two digits each:
    // address hex 1000 with 32 digits gives "SOFTLOADDATA 00004096 00000016 ".
    std::snprintf(acHead, sizeof(acHead), "SOFTLOADDATA %08u %08u ", m_nDataAddress, m_nDataLength / 2);
    m_sCommand = acHead + m_sData + "\r\n";
    // Counted before the write, so a command that fails to go out is included.
    ++m_upgradeCount;
    DisplayMgr::getInstance()->SetState(DISPLAY_LED_SDCARD, kSdCardMode);
    if (!write(m_sCommand)) {
        // Drops the block after a failed write, so a later flush cannot send it again.
        m_nDataAddress = 0;
        m_nDataLength = 0;
        m_sData.clear();
        return false;
    }
    return true;
}

int OemUpgradeC::readReply(uint32_t nTimeoutMs) {
    int nResult = SL_TIMEOUT;
    // Counted on the clock: an empty read has waited the port's read time-out already.
    const uint64_t nEnd = platform::NowMs() + nTimeoutMs;
    uint8_t ab[150];
    for (;;) {
        const uint32_t nCount = m_oPort.readSome(ab);
        if (nCount > 0) {
            if (m_nReplyLength + nCount >= kReplySize) {
                nResult = SL_REPLY_FULL;
                break;
            }
            std::memcpy(m_acReply + m_nReplyLength, ab, nCount);
            m_nReplyLength = static_cast<uint16_t>(m_nReplyLength + nCount);
            if (std::memchr(m_acReply, '\n', m_nReplyLength) != nullptr) {
                nResult = parseReply(m_acReply, m_nReplyLength);
                if (nResult != SL_MORE_NEEDED) {
                    break;
                }
            }
        }
        const uint64_t nNow = platform::NowMs();
        if (nNow >= nEnd) {
            break;
        }
        if (nCount == 0) {
            platform::Sleep(static_cast<uint32_t>(std::min<uint64_t>(kReplyPauseMs, nEnd - nNow)));
        }
    }
    // A full buffer is emptied too, or no later reply could be read.
    m_nReplyLength = 0;
    return nResult;
}

int OemUpgradeC::getStatusCode(std::string_view sWord) {
    for (const auto& st : kStatusWords) {
        if (sWord == st.pszWord) {
            return st.nCode;
        }
    }
    // An unknown word gives 0, which SendLoadCommit takes as neither ready nor failed, so it asks
    // again.
    return SL_OK;
}

int OemUpgradeC::parseReply(char* pReply, uint16_t& nLength) {
    // The text after the first run of zero bytes joins the text before it.
    char* pZero = static_cast<char*>(std::memchr(pReply, '\0', nLength));
    if (pZero != nullptr) {
        char* pEnd = pReply + nLength;
        char* pAfter = std::find_if(pZero, pEnd, [](char c) { return c != '\0'; });
        // "AB", two zero bytes and "CD" become "ABCD", and the length drops from 6 to 4. When only
        // zeros follow, they are cut off. This must come before the view below is made, since it
        // changes the bytes and the length.
        std::memmove(pZero, pAfter, static_cast<size_t>(pEnd - pAfter));
        nLength = static_cast<uint16_t>(nLength - (pAfter - pZero));
    }
    const std::string_view sReply(pReply, nLength);
    // The two finishing words are searched for in the whole text before any line is split, so they
    // win over other status lines in the same reply.
    if (Holds(sReply, "COMPLETE")) {
        return SL_COMPLETE;
    }
    if (Holds(sReply, "WROTE_TRANSACTION_TABLE")) {
        return SL_WROTE_TRANSACTION_TABLE;
    }
    constexpr std::string_view kStatusHead = "#SOFTLOADSTATUSA";
    if (Holds(sReply, kStatusHead)) {
        size_t nPos = 0;
        int nCode = SL_MORE_NEEDED;
        // Walks through all status lines in the buffer, and the last whole one decides the code,
        // so an older state does not hide a newer one.
        for (;;) {
            const size_t nHead = sReply.find(kStatusHead, nPos);
            if (nHead == std::string_view::npos) {
                return nCode;
            }
            const size_t nSemi = sReply.find(';', nHead);
            // A missing semicolon is passed on as npos, so one test below catches both missing
            // marks.
            const size_t nStar = nSemi == std::string_view::npos ? nSemi : sReply.find('*', nSemi);
            if (nStar == std::string_view::npos) {
                // Keep what is not consumed: the rest of the line comes with the next read.
                const size_t nKeep = nLength - nPos;
                std::memmove(pReply, pReply + nPos, nKeep);
                nLength = static_cast<uint16_t>(nKeep);
                return SL_MORE_NEEDED;
            }
            // The status word lies between the semicolon and the star: ";READY_FOR_DATA*" gives
            // READY_FOR_DATA and code 3.
            const std::string_view sWord = sReply.substr(nSemi + 1, nStar - nSemi - 1);
            nCode = sWord.size() > kMaxStatusText ? SL_ERROR : getStatusCode(sWord);
            const size_t nLineEnd = sReply.find("\r\n", nStar);
            // Without a line end after the star, the rest of the text counts as consumed.
            nPos = nLineEnd == std::string_view::npos ? sReply.size() : nLineEnd + 2;
        }
    }
    if (Holds(sReply, "#RXSTATUSEVENTA")) {
        const size_t nOpen = sReply.find('"');
        const size_t nClose = nOpen == std::string_view::npos ? nOpen : sReply.find('"', nOpen + 1);
        // The npos test comes first, so the length is calculated only when both quotes were found.
        if (nClose == std::string_view::npos || nClose - nOpen - 1 > kMaxStatusText) {
            return SL_ERROR;
        }
        return Holds(sReply.substr(nOpen + 1, nClose - nOpen - 1), "SoftLoad In Progress") ? SL_OK : SL_ERROR;
    }
    if (Holds(sReply, "<OK\r\n")) {
        return SL_OK;
    }
    // A lone CR LF is no answer yet; it stays in the buffer and the text of the next read joins
    // it.
    if (sReply == "\r\n") {
        return SL_MORE_NEEDED;
    }
    return SL_ERROR;
}

bool OemUpgradeC::SendLoadCommit() {
    bool bReady = false;
    for (int nRound = 0; nRound < kCommitRounds && !bReady; ++nRound) {
        if (!write(kStatusLog)) {
            return false;
        }
        platform::Sleep(500);
        const int nCode = readReply(kCommitReplyMs);
        platform::DebugPrintf("~~~SendLoadCommit:%d\r\n", nCode);
        // This range also takes in SL_TIMEOUT, SL_REPLY_FULL and SL_MORE_NEEDED, so a silent board
        // or an unfinished reply ends the commit. Lower codes other than SL_READY_FOR_DATA lead to
        // another round, up to ten.
        if (nCode >= SL_ERROR) {
            return false;
        }
        bReady = nCode == SL_READY_FOR_DATA;
        if (!bReady) {
            platform::Sleep(10);
        }
    }
    if (!bReady) {
        return false;
    }
    platform::DebugWrite("~~~send SOFTLOADCOMMIT\r\n");
    if (!write("SOFTLOADCOMMIT\r\n")) {
        return false;
    }
    platform::Sleep(100);
    // Requests the status log again after the commit, so that waitComplete has status changes to
    // read.
    return write(kStatusLog);
}

bool OemUpgradeC::waitComplete() {
    platform::DebugPrintf("Waiting to complete! start:%d\r\n", static_cast<int>(platform::TickCount()));
    for (int nPass = 0; nPass < kCompletePasses; ++nPass) {
        const int nCode = readReply(kCompleteReplyMs);
        platform::DebugPrintf("eStatus:%d\r\n", nCode);
        // The written transaction table counts as success too, so the wait does not depend on
        // seeing COMPLETE.
        if (nCode == SL_COMPLETE || nCode == SL_WROTE_TRANSACTION_TABLE) {
            platform::DebugPrintf("Waiting to complete! end:%d, %d, %d\r\n", static_cast<int>(platform::TickCount()), nCode, 1);
            return true;
        }
        // Gives up on codes 17 to 35 except SL_TIMEOUT. Silence, SL_ERROR for unrecognised text,
        // SL_REPLY_FULL and SL_MORE_NEEDED just use up a pass.
        if (IsBoardFailure(nCode)) {
            return false;
        }
    }
    return false;
}
