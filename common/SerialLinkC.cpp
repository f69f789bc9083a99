#include "common/SerialLinkC.h"

#include <algorithm>

#include "common/ResultCodes.h"

namespace {
constexpr uint32_t kRecvBufferBytes = 20482;
constexpr uint32_t kStopWaitMs = 2000;
constexpr int kMaxZeroWrites = 100;

// True when s has at least nMinLength characters and ends in CR LF.
bool EndsInCrLf(const std::string& s, size_t nMinLength) {
    return s.size() >= nMinLength && s.compare(s.size() - 2, 2, "\r\n") == 0;
}
}  // namespace

// The capacity is one byte short of the buffer, so the last byte stays outside the reader's free
// space and remains zero.
SerialLinkC::SerialLinkC() : m_vRecvBuffer(kRecvBufferBytes, 0), m_nRecvCapacity(kRecvBufferBytes - 1) {}

SerialLinkC::~SerialLinkC() = default;

bool SerialLinkC::Init() {
    OnInit();
    return true;
}

bool SerialLinkC::Start() { return false; }

bool SerialLinkC::Stop() {
    if (m_hThread != nullptr) {
        m_bStopThread.store(1);
        (void)m_hThread->JoinOrDetach(kStopWaitMs);
        m_hThread.reset();
    }
    ClosePort();
    return true;
}

void SerialLinkC::ClosePort() {
    if (m_pCommPort != nullptr) {
        // Under the write lock: no writer is inside the port while it closes. A reader that did
        // not end in time holds its own handle of the device, which outlives the close.
        ScopedLockC lock(&m_csWrite);
        (void)m_pCommPort->Close();
    }
}

int SerialLinkC::WriteLine(const char* pszText) { return Write(pszText, -1); }

int SerialLinkC::Write(const char* pData, int nLength) {
    if (nLength < 0) {
        std::string sLine(pData);
        // The minimum of 3 means a text of only "\r\n" still gets a second "\r\n"; SetReply uses 2
        // and takes such a text as ended.
        if (!EndsInCrLf(sLine, 3)) {
            sLine += "\r\n";
        }
        ScopedLockC lock(&m_csWrite);
        return WriteAllLocked(sLine.data(), static_cast<uint32_t>(sLine.size()));
    }
    ScopedLockC lock(&m_csWrite);
    return WriteAllLocked(pData, static_cast<uint32_t>(nLength));
}

int SerialLinkC::WriteAllLocked(const char* pData, uint32_t nLength) {
    if (m_pCommPort == nullptr) {
        return RESULT_READ_FAILED;
    }
    uint32_t nRemaining = nLength;
    const char* pPos = pData;
    int nZeroCount = 0;
    // Each pass sends what the last one left over. A length of 0 skips the loop and counts as
    // success.
    while (nRemaining > 0) {
        uint32_t nWritten = 0;
        if (m_pCommPort->Write(pPos, nRemaining, &nWritten) == 0) {
            return RESULT_READ_FAILED;
        }
        pPos += nWritten;
        nRemaining -= nWritten;
        if (nWritten == 0) {
            if (++nZeroCount >= kMaxZeroWrites) {
                return RESULT_FILE_FAILED;
            }
        } else {
            // Only zero writes in a row count towards the limit; one byte of progress starts the
            // count again.
            nZeroCount = 0;
        }
    }
    return RESULT_SUCCESS;
}

int SerialLinkC::SendReply() {
    // The reply lock is taken before the write lock and held until the text is emptied, so a
    // SetReply from another thread cannot have its new reply wiped by the clear below.
    ScopedLockC lockReply(&m_csReply);
    int nWrote = 0;
    {
        ScopedLockC lockWrite(&m_csWrite);
        uint32_t nWritten = 0;
        nWrote = m_pCommPort->Write(m_sReply.data(), static_cast<uint32_t>(m_sReply.size()), &nWritten);
    }
    // The reply is dropped even when the write failed, so it is not sent again.
    m_sReply.clear();
    return nWrote != 0 ? RESULT_SUCCESS : RESULT_READ_FAILED;
}

void SerialLinkC::SetReply(const char* pszText, int nCode) {
    // Built in a local first, so the reply lock covers only the final move. SetReply("OK", 3)
    // stores "%K3P,0,0:3,OK\r\n".
    std::string sReply = "%K3P,0,0:" + std::to_string(nCode);
    bool bEnded = false;
    if (pszText != nullptr) {
        const std::string sText(pszText);
        sReply += "," + sText;
        bEnded = EndsInCrLf(sText, 2);
    }
    if (!bEnded) {
        sReply += "\r\n";
    }
    ScopedLockC lock(&m_csReply);
    m_sReply = std::move(sReply);
}

int SerialLinkC::ReadPort(void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
    if (m_pCommPort == nullptr) {
        return 0;
    }
    // No write lock here: a read that waits for data must not hold up the writers.
    return m_pCommPort->Read(pBuffer, nSize, pnRead);
}

int SerialLinkC::WritePort(const void* pData, uint32_t nLength, uint32_t* pnWritten) {
    if (m_pCommPort == nullptr) {
        return 0;
    }
    ScopedLockC lock(&m_csWrite);
    return m_pCommPort->Write(pData, nLength, pnWritten);
}

int SerialLinkC::PurgePort() {
    if (m_pCommPort == nullptr) {
        return 0;
    }
    return m_pCommPort->Purge();
}

int SerialLinkC::IsPortOpen() { return m_pCommPort->IsOpen(); }

void SerialLinkC::OnInit() {}

SerialHandlerC* SerialLinkC::FindHandler(const void* pData, uint32_t nLength) {
    for (const auto& pHandler : m_vHandlers) {
        if (pHandler->Accept(pData, nLength)) {
            return pHandler.get();
        }
    }
    return nullptr;
}

int SerialLinkC::SetBaudRate(uint32_t nBaudRate) {
    if (m_pCommPort == nullptr) {
        return 0;
    }
    return m_pCommPort->SetBaudRate(nBaudRate);
}

// The clamp keeps RecvFreeSpace from wrapping below zero: a fill of 20400 plus 200 stops at 20481.
void SerialLinkC::AddRecvFill(uint32_t nCount) { m_nRecvFill = std::min(m_nRecvCapacity, m_nRecvFill + nCount); }

void SerialLinkC::ClearRecvBuffer() {
    // Zeroing the whole buffer, not just the fill count, keeps the rule that a zero byte follows
    // the data when the next block is shorter.
    std::fill(m_vRecvBuffer.begin(), m_vRecvBuffer.end(), 0);
    m_nRecvFill = 0;
}
