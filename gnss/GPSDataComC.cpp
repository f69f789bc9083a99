/*
 * Moves bytes between the board's command port and the rest of the system through one receive
 * buffer. Init must open the port before Start can create the reader thread, which adds reads to
 * the buffer until a block is complete, then hands the block to the response packager and empties
 * the buffer. The firmware-loading methods use the same buffer without a lock, so Stop must have
 * returned true before they are called. Reads are judged by the byte count they deliver, and a
 * byte belongs to the fill only after AddRecvFill. Write reports success as 0, while the methods
 * here report it as 1 or true.
 */
#include "gnss/GPSDataComC.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/SerialPortC.h"
#include "gnss/BoardLinkState.h"
#include "gnss/GPSResponsePackagerC.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "remote/CmdMsgHandler.h"

namespace {

constexpr uint32_t kBoardBaud = 115200;
constexpr uint32_t kCheckBaud = 9600;
constexpr uint32_t kReadTimeoutMs = 20;
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kDrainBytes = 4096;
constexpr uint32_t kReplyBytes = 150;
constexpr uint32_t kRecordDrainBytes = 1024;
constexpr int kUploadTries = 4;
constexpr int kUploadPolls = 50;
constexpr uint32_t kPollPauseMs = 10;
constexpr int kCompletePasses = 3000;
constexpr uint32_t kCompletePauseMs = 1000;
// "COMPLETE" has 8 characters, so at most 7 of them can already be in the buffer without the word
// having been found.
constexpr size_t kCompleteKeep = 7;   // bytes kept of a full buffer: "COMPLETE" may straddle them
constexpr int kQuietReplyBytes = 38;  // the board's plain binary OK reply, not dumped byte by byte
constexpr uint8_t kSync[] = {0xAA, 0x44, 0x12};
// The message length ends at offset 9 of the header, so 10 bytes must be there before it can be
// read.
constexpr size_t kMinHeader = 10;
constexpr uint32_t kResponseOk = 1;

// The search is bounded by nLength and not by a terminator, so zero bytes inside binary data do
// not end it.
bool Holds(const uint8_t* pData, size_t nLength, std::string_view sPart) {
    return std::string_view(reinterpret_cast<const char*>(pData), nLength).find(sPart) != std::string_view::npos;
}

}  // namespace

GPSDataComC* GPSDataComC::GetInstance() {
    static GPSDataComC* const s_pInstance = new GPSDataComC();
    return s_pInstance;
}

GPSDataComC::GPSDataComC() : m_hNvtStartAck(platform::Event::OpenNamed(NVT_START_ACK_EVENT, true, false)) {}

bool GPSDataComC::Init() {
    m_bOpened = 0;
    CmdMsgHandler* pHandler = CmdMsgHandler::getInstance();
    // The link is registered before the port is opened, so the handler knows it even when the open
    // fails and Init returns false.
    pHandler->setCommGPS(this);
    // A repeated Init makes a new port object but keeps the packager that already runs.
    if (m_pPackager == nullptr) {
        m_pPackager = GPSResponsePackagerC::GetInstance();
        (void)m_pPackager->Start(pHandler->getBoardOutputSink());
    }
    OnInit();
    SerialSettingsT stSettings;
    stSettings.nBaudRate = kBoardBaud;
    platform::SerialTimeoutsT stTimeouts;
    stTimeouts.nReadTotalConstantMs = kReadTimeoutMs;
    m_pCommPort = std::make_unique<SerialPortC>(L"TTY2:", stSettings, stTimeouts);
    m_bOpened = m_pCommPort->Open() == 1 ? 1 : 0;
    return m_bOpened != 0;
}

bool GPSDataComC::Start() {
    if (m_hThread == nullptr && m_bOpened != 0) {
        // A flag left at 1 by an earlier Stop would end the new reader's loop on its first check,
        // so it is reset before the thread starts.
        m_bStopThread.store(0);
        auto pThread = std::make_unique<platform::Thread>();
        if (pThread->Start([this] { GPSDataComProc(); })) {
            m_hThread = std::move(pThread);
            platform::DebugPrintf("GPSDataCom::m_hThread=%d\n", static_cast<int>(m_hThread->Id()));
        }
    }
    return m_hThread != nullptr;
}

bool GPSDataComC::Stop() {
    if (m_hThread == nullptr) {
        return true;
    }
    m_bStopThread.store(1);
    // On a time-out the thread object and the stop flag both stay: the reader still ends at its
    // next check of the flag, Start creates no second reader on the same buffer, and a later Stop
    // can join again.
    if (!m_hThread->Join(kStopWaitMs)) {
        return false;
    }
    m_hThread.reset();
    // Emptying the buffer first gives the drain read the whole buffer as space; the bytes it
    // brings are never added to the fill.
    ClearRecvBuffer();
    uint32_t nRead = 0;
    (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
    ClearRecvBuffer();
    return true;
}

void GPSDataComC::GPSDataComProc() {
    platform::DebugPrintf("GPSDataComProc is started.\n");
    ClearRecvBuffer();
    while (m_bStopThread.load() == 0) {
        uint32_t nRead = 0;
        (void)ReadPort(RecvWritePos(), RecvFreeSpace(), &nRead);
        // An empty read comes back after the port's read time-out, so a silent board does not keep
        // the loop from checking the stop flag.
        if (nRead == 0) {
            continue;
        }
        AddRecvFill(nRead);
        const uint8_t* pData = m_vRecvBuffer.data();
        const size_t nFill = m_nRecvFill;
        if (gbNvtEcho.load() == 1) {
            platform::DebugPrintf("'%s'\r\n", reinterpret_cast<const char*>(pData));
        }
        // Tested before the completeness check, so an "<OK" counts even when its line end has not
        // arrived yet.
        if (gbWaitStartAck.load() == 1 && Holds(pData, nFill, "<OK")) {
            m_hNvtStartAck->Set();
            ClearRecvBuffer();
            continue;
        }
        // The marker may stand anywhere in the fill, so a block can carry the start of the next
        // line behind its last CR LF; the packager keeps that rest until the next block.
        const bool bComplete = Holds(pData, nFill, "\r\n") ||
                               Holds(pData, nFill, std::string_view(reinterpret_cast<const char*>(kSync), 3)) ||
                               (nFill >= 6 && Holds(pData, nFill, "[COM3]"));
        if (!bComplete) {
            // With no space left the next read could bring nothing and no marker could ever
            // complete the block, so the junk is dropped.
            if (RecvFreeSpace() == 0) {
                ClearRecvBuffer();
                platform::DebugPrintf("GPSDataCom buffer overloaded\r\n");
            }
            continue;
        }
        bReceivedData.store(1);
        if (m_pPackager == nullptr) {
            ClearRecvBuffer();
            continue;
        }
        if (gszNvtVer.empty()) {
            const std::string_view sBlock(reinterpret_cast<const char*>(pData), nFill);
            const size_t nStart = sBlock.find("#VERSIONA,COM");
            const size_t nEnd = nStart == std::string_view::npos ? nStart : sBlock.find("\r\n", nStart);
            // The length includes the CR LF: a line starting at 10 with its CR at 110 gives 110 +
            // 2 - 10 = 102 characters. A version line whose end is not in this block is not
            // captured here.
            if (nEnd != std::string_view::npos && gszNvtVer.capture(sBlock.substr(nStart, nEnd + 2 - nStart))) {
                platform::DebugPrintf("GPSDataComC::GPSDataComProc:%s", gszNvtVer.get().c_str());
            }
        }
        (void)m_pPackager->parseRawData(pData, nFill);
        ClearRecvBuffer();
    }
    ClearRecvBuffer();
}

int GPSDataComC::checkBaudRate(int /*nUnused*/) {
    SerialPortC* pPort = dynamic_cast<SerialPortC*>(m_pCommPort.get());
    if (pPort == nullptr) {
        return 0;
    }
    SerialSettingsT stSettings;
    stSettings.nBaudRate = kCheckBaud;
    int nOk9600 = 0;
    // With a closed port nOk9600 stays 0, so the method cannot return 1.
    if (pPort->IsOpen() != 0) {
        nOk9600 = pPort->SetLineSettings(stSettings);
        platform::DebugPrintf("check 9600!\r\n");
    }
    stSettings.nBaudRate = kBoardBaud;
    // Tells the board's three ports to run at 115200; false after a failed write.
    auto fnTellBoard = [this]() {
        for (int n = 1; n <= 3; ++n) {
            const std::string sCommand = "serialconfig com" + std::to_string(n) + " 115200 n 8 1 n off\r\n";
            if (Write(sCommand.c_str(), static_cast<int>(sCommand.size())) != 0) {
                platform::DebugPrintf("checkBaudRate: write %s failed\n", sCommand.c_str());
                return false;
            }
            platform::Sleep(20);
        }
        return true;
    };
    // The first round goes out at 9600 for a board listening at that rate, the second below at
    // 115200. A write failing here still puts the local port back to 115200 before returning.
    if (!fnTellBoard()) {
        (void)pPort->SetLineSettings(stSettings);
        return 0;
    }
    // The port goes back to the board's rate whatever happened at 9600.
    const int nOk = pPort->SetLineSettings(stSettings) != 0 && nOk9600 != 0 ? 1 : 0;
    if (!fnTellBoard()) {
        return 0;
    }
    platform::DebugPrintf("back to 115200\r\n");
    return nOk;
}

void GPSDataComC::drainInput() {
    uint8_t aDrain[kDrainBytes];
    uint32_t nRead = 0;
    do {
        nRead = 0;
        (void)ReadPort(aDrain, sizeof(aDrain), &nRead);
    } while (nRead != 0);
}

int GPSDataComC::writeUploadCommand(const char* pData, int nLength) {
    if (pData == nullptr || nLength < 1) {
        return 0;
    }
    uint32_t nRead = 0;
    (void)ReadPort(RecvWritePos(), std::min(kDrainBytes, RecvFreeSpace()), &nRead);
    ClearRecvBuffer();
    return Write(pData, nLength) == 0 ? 1 : 0;
}

int GPSDataComC::readUploadReply(std::span<uint8_t> aOut, uint32_t& nCount) {
    nCount = 0;
    uint32_t nRead = 0;
    // The smallest of three limits keeps both the read and the copy in bounds: an aOut of 100
    // bytes asks for 100, not 150.
    const uint32_t nAsk = std::min({kReplyBytes, RecvFreeSpace(), static_cast<uint32_t>(aOut.size())});
    (void)ReadPort(RecvWritePos(), nAsk, &nRead);
    if (nRead > 0) {
        // The fill was not advanced after the read, so RecvWritePos still points at the first byte
        // just read.
        std::memcpy(aOut.data(), RecvWritePos(), nRead);
        nCount = nRead;
        ClearRecvBuffer();
    }
    return 1;
}

// Works on everything gathered since the last clear, so a reply split over several reads is judged
// again as it grows. The verdict -1 lets the caller poll on; 0 and 1 are final.
int GPSDataComC::judgeUploadReply(bool bBinary, int nLengthSent) {
    const uint8_t* pData = m_vRecvBuffer.data();
    const int nFill = static_cast<int>(m_nRecvFill);
    if (!bBinary) {
        if (!Holds(pData, m_nRecvFill, "OK")) {
            return -1;
        }
        dumpUploadReply(pData, nFill, true, nLengthSent);
        return 1;
    }
    // The response frame may follow ASCII logs (the status log runs during an upload).
    const std::string_view sFill(reinterpret_cast<const char*>(pData), m_nRecvFill);
    const size_t nSync = sFill.find(std::string_view(reinterpret_cast<const char*>(kSync), std::size(kSync)));
    if (nSync == std::string_view::npos || m_nRecvFill - nSync < kMinHeader) {
        return -1;
    }
    // A response frame: header, a 4-byte response id (1 is OK), its text, the CRC.
    const uint8_t* pFrame = pData + nSync;
    const size_t nHeader = pFrame[3];
    // Header, message and 4 CRC bytes: a 28-byte header with a 6-byte message gives 28 + 6 + 4 =
    // 38.
    const size_t nFrame = nHeader + static_cast<size_t>(pFrame[8] | (pFrame[9] << 8)) + 4;
    if (m_nRecvFill - nSync < nFrame) {
        return -1;
    }
    // A message shorter than 4 bytes has no room for an id. With a header of 28 and a message of 2
    // the frame is 34 bytes, 32 <= 30 fails, and the id becomes 0, which counts as a failure
    // instead of taking CRC bytes for an id.
    const bool bIdFits = nHeader + 4 <= nFrame - 4;
    const uint32_t nId = bIdFits ? static_cast<uint32_t>(pFrame[nHeader]) |
                                       (static_cast<uint32_t>(pFrame[nHeader + 1]) << 8) |
                                       (static_cast<uint32_t>(pFrame[nHeader + 2]) << 16) |
                                       (static_cast<uint32_t>(pFrame[nHeader + 3]) << 24)
                                 : 0;
    dumpUploadReply(pData, nFill, nId == kResponseOk, nLengthSent);
    return nId == kResponseOk ? 1 : 0;
}

int GPSDataComC::writeUploadData(const char* pData, int nLength, int bBinary) {
    if (pData == nullptr) {
        return 0;
    }
    const int nSend = nLength < 0 ? static_cast<int>(std::strlen(pData)) : nLength;
    // Only silence or an unfinished reply leads to another try, which sends the same record again;
    // a failed write or a definite verdict returns at once.
    for (int nTry = 0; nTry < kUploadTries; ++nTry) {
        uint32_t nRead = 0;
        (void)ReadPort(RecvWritePos(), std::min(kRecordDrainBytes, RecvFreeSpace()), &nRead);
        // Bytes that came before this write are discarded, so they cannot be judged as the reply
        // to it.
        ClearRecvBuffer();
        if (Write(pData, nSend) != 0) {
            return 0;
        }
        // The polls' time on the clock: an empty read has waited the port's read time-out.
        const uint64_t nEnd = platform::NowMs() + static_cast<uint64_t>(kUploadPolls) * kPollPauseMs;
        for (;;) {
            nRead = 0;
            (void)ReadPort(RecvWritePos(), std::min(kReplyBytes, RecvFreeSpace()), &nRead);
            AddRecvFill(nRead);
            const int nVerdict = judgeUploadReply(bBinary != 0, nSend);
            if (nVerdict >= 0) {
                ClearRecvBuffer();
                return nVerdict;
            }
            const uint64_t nNow = platform::NowMs();
            // The deadline is checked after the read and the verdict, so a reply that arrives in
            // the last poll still counts. It also keeps nEnd - nNow above zero for the sleep
            // below, which is cut to the remainder: with 4 ms left it sleeps 4, not 10.
            if (nNow >= nEnd) {
                break;
            }
            // A binary reply begun but not complete is read on at once.
            if (nRead == 0 || bBinary == 0) {
                platform::Sleep(static_cast<uint32_t>(std::min<uint64_t>(kPollPauseMs, nEnd - nNow)));
            }
        }
        platform::DebugPrintf("false send, retry %d\n", nTry);
        ClearRecvBuffer();
    }
    platform::DebugPrintf("total false send\n");
    return 0;
}

int GPSDataComC::waitUploadComplete() {
    ClearRecvBuffer();
    // Counted on the clock: each read also waits the port's read time-out.
    const uint64_t nEnd = platform::NowMs() + static_cast<uint64_t>(kCompletePasses) * kCompletePauseMs;
    for (uint64_t nNow = platform::NowMs(); nNow < nEnd; nNow = platform::NowMs()) {
        platform::Sleep(static_cast<uint32_t>(std::min<uint64_t>(kCompletePauseMs, nEnd - nNow)));
        // Makes room before the read, which asks for the full 150 bytes without limiting itself to
        // the free space. If the buffer ends in "COMPLET", those 7 bytes move to the front and an
        // "E" read next completes the word.
        if (RecvFreeSpace() < kReplyBytes) {
            std::memmove(m_vRecvBuffer.data(), m_vRecvBuffer.data() + m_nRecvFill - kCompleteKeep, kCompleteKeep);
            std::fill(m_vRecvBuffer.begin() + kCompleteKeep, m_vRecvBuffer.end(), 0);
            m_nRecvFill = kCompleteKeep;
        }
        uint32_t nRead = 0;
        (void)ReadPort(RecvWritePos(), kReplyBytes, &nRead);
        AddRecvFill(nRead);
        // The whole fill is searched on each pass, so a word split between two reads is found.
        if (Holds(m_vRecvBuffer.data(), m_nRecvFill, "COMPLETE")) {
            return 1;
        }
    }
    return 0;
}

void GPSDataComC::dumpUploadReply(const uint8_t* pBytes, int nCount, bool bOk, int nLengthSent) {
    platform::DebugPrintf("[%d]%s [%d]\n", nLengthSent,
                          bOk ? "writeUploadData OK:" : "writeUploadData failed:", nCount);
    // The count is that of the whole receive buffer, so a 38-byte reply that follows other log
    // text is still dumped.
    if (nCount > 0 && nCount != kQuietReplyBytes) {
        std::string sHex;
        // Two hex digits, a space and the terminator.
        char acByte[4];
        for (int i = 0; i < nCount; ++i) {
            std::snprintf(acByte, sizeof(acByte), "%02X ", pBytes[i]);
            sHex += acByte;
        }
        platform::DebugWrite(sHex);
    }
    platform::DebugPrintf("%s\n", bOk ? "writeUploadData OK end" : "writeUploadData failed end");
}
